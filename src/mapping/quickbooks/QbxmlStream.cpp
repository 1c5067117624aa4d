// The bounded qbXML token stream: decoding, the guard of the prolog, and the bounds.
#include "mapping/quickbooks/QbxmlStream.h"

#include "core/AppError.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

// Room for the markup around a text or a value of the longest length allowed.
constexpr qint64 kMarkupRoom = 4096;

AppError readError(qint64 line, qint64 column, const QString& why) {
    return AppError(ErrNo::kQuickBooks,
                    QStringLiteral("The answer from QuickBooks could not be read (line %1, column "
                                   "%2): %3")
                        .arg(line)
                        .arg(column)
                        .arg(why));
}

[[noreturn]] void refuse(qint64 line, qint64 column, const QString& why) {
    throw readError(line, column, why);
}

QString byteText(uchar byte) {
    return QStringLiteral("0x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
}

// Line and column over decoded text, counted as the XML reader counts them: "\r\n", "\r"
// and "\n" each end a line. `column` is the number of characters on the line so far.
struct TextPosition {
    qint64 line = 1;
    qint64 column = 0;
    bool afterCr = false;

    void advance(QChar c) {
        if (c == u'\n') {
            if (!afterCr) {
                ++line;
            }
            column = 0;
        } else if (c == u'\r') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        afterCr = c == u'\r';
    }
    void advance(QStringView text) {
        for (const QChar c : text) {
            advance(c);
        }
    }
};

// Windows-1252 for the bytes 0x80 to 0x9F; 0 marks the five bytes it leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the valid UTF-8 at the start of `bytes`; `cut` tells that it ends inside a
// sequence that more bytes may still complete, `multiByte` that it holds a character
// beyond ASCII.
struct Utf8Prefix {
    qsizetype valid = 0;
    bool cut = false;
    bool multiByte = false;
};

Utf8Prefix validUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    Utf8Prefix r;
    qsizetype i = 0;
    while (i < n) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (c == 0xED) {
            length = 3;
            high = 0x9F; // no surrogates
        } else if (c >= 0xE1 && c <= 0xEF) {
            length = 3;
        } else if (c == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            break;
        }
        bool whole = true;
        for (int k = 1; k < length; ++k) {
            if (i + k >= n) {
                r.valid = i;
                r.cut = true;
                return r;
            }
            const uchar b = p[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                whole = false;
                break;
            }
        }
        if (!whole) {
            break;
        }
        i += length;
        r.multiByte = true;
    }
    r.valid = i;
    return r;
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding the XML declaration at the start of `head` names, empty when it names none.
QByteArray declaredEncoding(QByteArrayView head) {
    if (!head.startsWith("<?xml") || head.size() < 6 || !isXmlSpace(head[5])) {
        return {};
    }
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView decl = head.first(end < 0 ? head.size() : end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0) {
        return {};
    }
    at += 8;
    while (at < decl.size() && isXmlSpace(decl[at])) {
        ++at;
    }
    if (at >= decl.size() || decl[at] != '=') {
        return {};
    }
    ++at;
    while (at < decl.size() && isXmlSpace(decl[at])) {
        ++at;
    }
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) {
        return {};
    }
    const char quote = decl[at];
    const qsizetype close = decl.indexOf(quote, at + 1);
    return close < 0 ? QByteArray() : decl.sliced(at + 1, close - at - 1).toByteArray();
}

// The document's bytes as text, a block at a time.
class Decoder {
public:
    Decoder(QIODevice& device, qint64 blockBytes)
        : m_device(device), m_blockBytes(std::max<qint64>(1, blockBytes)) {}

    // The next piece of text (never empty); false at the end of the document. A byte that is
    // not text ends the piece before it and is failure() from then on.
    bool next(QString& out) {
        out.clear();
        if (m_failure) {
            throw *m_failure;
        }
        while (out.isEmpty()) {
            QByteArray block = m_device.read(m_blockBytes);
            bool last = block.isEmpty();
            if (m_mode == Mode::Unknown) {
                // The start of the document decides, once it is all there.
                m_head += block;
                if (!last && !headIsWhole(m_head)) {
                    continue;
                }
                block = std::exchange(m_head, QByteArray());
                if (block.isEmpty()) {
                    return false;
                }
                decide(block);
                last = false;
            }
            if (last && m_carry.isEmpty()) {
                return false;
            }
            decode(block, last, out);
            if (m_failure) {
                if (out.isEmpty()) {
                    throw *m_failure;
                }
                return true;
            }
            if (last) {
                return !out.isEmpty();
            }
        }
        return true;
    }

private:
    enum class Mode { Unknown, NoneNamed, Utf8, Cp1252, Named };

    // Whether the start of the document is long enough to decide its encoding: four bytes
    // for a byte order mark, and all of an XML declaration (up to 1 KiB of it).
    static bool headIsWhole(QByteArrayView head) {
        if (head.size() < 4) {
            return false;
        }
        const QByteArrayView xml("<?xml");
        if (!head.startsWith(xml) && !xml.startsWith(head)) {
            return true;
        }
        return head.contains("?>") || head.size() >= 1024;
    }

    void decide(const QByteArray& head) {
        const QByteArrayView h(head);
        const auto named = [this](QStringConverter::Encoding e) {
            m_mode = Mode::Named;
            m_named = QStringDecoder(e);
            m_name = QString::fromLatin1(QStringConverter::nameForEncoding(e));
        };
        if (h.startsWith("\xEF\xBB\xBF")) {
            m_mode = Mode::Utf8;
            m_skip = 3; // the mark itself
        } else if (h.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4))) {
            named(QStringConverter::Utf32LE);
        } else if (h.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4))) {
            named(QStringConverter::Utf32BE);
        } else if (h.startsWith("\xFF\xFE") ||
                   h.startsWith(QByteArrayView("\x3C\x00\x3F\x00", 4))) {
            named(QStringConverter::Utf16LE);
        } else if (h.startsWith("\xFE\xFF") ||
                   h.startsWith(QByteArrayView("\x00\x3C\x00\x3F", 4))) {
            named(QStringConverter::Utf16BE);
        } else {
            const QByteArray name = declaredEncoding(h);
            const QByteArray lower = name.toLower();
            if (name.isEmpty()) {
                m_mode = Mode::NoneNamed;
            } else if (lower == "utf-8" || lower == "utf8") {
                m_mode = Mode::Utf8;
            } else if (lower == "windows-1252" || lower == "cp1252" || lower == "x-cp1252") {
                m_mode = Mode::Cp1252;
            } else {
                m_named = QStringDecoder(name.constData());
                if (!m_named.isValid()) {
                    refuse(1, h.indexOf(name) + 1,
                           QStringLiteral("the document names the encoding \"%1\", which this "
                                          "program cannot read")
                               .arg(QString::fromLatin1(name)));
                }
                m_mode = Mode::Named;
            }
            m_name = QString::fromLatin1(name);
        }
    }

    void decode(const QByteArray& block, bool last, QString& out) {
        if (m_mode == Mode::Named) {
            const qsizetype from = out.size();
            const QString text = m_named(block);
            out += text;
            if (m_named.hasError()) {
                const qsizetype bad = out.indexOf(QChar(QChar::ReplacementCharacter), from);
                out.truncate(bad < 0 ? out.size() : bad);
                failAt(QStringView(out).sliced(from),
                       QStringLiteral("the text is not %1, the encoding the document names")
                           .arg(m_name));
            }
            m_position.advance(QStringView(out).sliced(from));
            return;
        }
        if (m_mode == Mode::Cp1252) {
            appendCp1252(block, out);
            return;
        }
        QByteArray bytes = m_carry + block.sliced(m_skip);
        m_skip = 0;
        m_carry.clear();
        const Utf8Prefix prefix = validUtf8(bytes);
        if (prefix.valid == bytes.size() || (prefix.cut && !last)) {
            m_carry = bytes.sliced(prefix.valid);
            append(utf8(bytes.first(prefix.valid)), out);
            m_utf8Seen = m_utf8Seen || prefix.multiByte;
            return;
        }
        // A byte that is not UTF-8 (or a sequence the document ends inside).
        if (m_mode == Mode::NoneNamed && !m_utf8Seen && !prefix.multiByte) {
            m_mode = Mode::Cp1252; // only ASCII before: the same text in Windows-1252
            m_name = QStringLiteral("Windows-1252");
            appendCp1252(bytes, out);
            return;
        }
        const QString before = utf8(bytes.first(prefix.valid));
        const QString byte = byteText(static_cast<uchar>(bytes.at(prefix.valid)));
        append(before, out);
        failAt({}, m_mode == Mode::Utf8
                       ? QStringLiteral("the byte %1 is not UTF-8, the encoding of the "
                                        "document")
                             .arg(byte)
                       : QStringLiteral("the byte %1 is not UTF-8, although the document "
                                        "names no encoding and the text before it is UTF-8")
                             .arg(byte));
    }

    // Whole UTF-8 sequences as text; a U+FEFF stays text wherever the piece begins (the
    // document's own byte order mark is skipped before).
    static QString utf8(QByteArrayView bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(bytes);
    }

    void appendCp1252(QByteArrayView bytes, QString& out) {
        QString text(bytes.size(), Qt::Uninitialized);
        QChar* to = text.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<uchar>(bytes[i]);
            char16_t c = b;
            if (b >= 0x80 && b <= 0x9F) {
                c = kCp1252High.at(b - 0x80);
                if (c == 0) {
                    text.truncate(i);
                    append(text, out);
                    failAt({}, QStringLiteral("the byte %1 is not a character of Windows-1252")
                                   .arg(byteText(b)));
                    return;
                }
            }
            to[i] = QChar(c);
        }
        append(text, out);
    }

    void append(const QString& text, QString& out) {
        m_position.advance(text);
        out += text;
    }

public:
    const std::optional<AppError>& failure() const { return m_failure; }

private:
    // The failure at the character after `before`, text decoded but not yet counted.
    void failAt(QStringView before, const QString& why) {
        TextPosition at = m_position;
        at.advance(before);
        m_failure = readError(at.line, at.column + 1, why);
    }

    QIODevice& m_device;
    qint64 m_blockBytes;
    Mode m_mode = Mode::Unknown;
    QString m_name;
    QStringDecoder m_named;
    QByteArray m_head;  // the start of the document, until it decides the encoding
    QByteArray m_carry; // the start of a UTF-8 sequence cut by the end of a block
    qsizetype m_skip = 0;
    bool m_utf8Seen = false;
    TextPosition m_position; // after the text handed out
    std::optional<AppError> m_failure;
};

// Walks the prolog (up to the first element) and refuses a document type definition that
// declares entities before the XML reader reads it. Comments, processing instructions and
// quoted literals are passed over, so their contents never count.
class PrologGuard {
public:
    bool done() const { return m_state == State::Done; }

    // Where in `text` the first refusal was found, or -1.
    qsizetype scan(QStringView text) {
        for (qsizetype i = 0; i < text.size() && m_state != State::Done;) {
            const bool next = step(text[i]);
            if (m_refusal) {
                return i;
            }
            if (next) {
                m_position.advance(text[i]);
                ++i;
            }
        }
        return -1;
    }
    const std::optional<AppError>& refusal() const { return m_refusal; }

private:
    enum class State {
        Top,
        Open,       // after "<"
        Bang,       // after "<!", collecting the keyword
        Comment,    // inside "<!--"
        Pi,         // inside "<?"
        Doctype,    // inside "<!DOCTYPE", outside its internal subset
        Subset,     // inside the internal subset
        SubsetOpen, // after "<" inside the subset, collecting "!--", "?" or "!ENTITY"
        Done        // past the prolog
    };

    static bool isPrefix(const QString& word, QLatin1String of) { return of.startsWith(word); }

    // Returns false when the character must be looked at again in the new state.
    bool step(QChar c) {
        switch (m_state) {
        case State::Top:
            if (c == u'<') {
                m_state = State::Open;
                m_start = m_position;
            }
            return true;
        case State::Open:
            if (c == u'?') {
                m_state = State::Pi;
                m_resume = State::Top;
                m_question = false;
            } else if (c == u'!') {
                m_state = State::Bang;
                m_word.clear();
            } else {
                m_state = State::Done; // the first element (or an error the reader reports)
            }
            return true;
        case State::Bang:
            m_word += c;
            if (m_word == QLatin1String("--")) {
                m_state = State::Comment;
                m_resume = State::Top;
                m_dashes = 0;
            } else if (m_word == QLatin1String("DOCTYPE")) {
                m_state = State::Doctype;
                m_quote = QChar();
            } else if (!isPrefix(m_word, QLatin1String("--")) &&
                       !isPrefix(m_word, QLatin1String("DOCTYPE"))) {
                m_state = State::Done;
            }
            return true;
        case State::Comment:
            if (c == u'>' && m_dashes >= 2) {
                m_state = m_resume;
            }
            m_dashes = c == u'-' ? m_dashes + 1 : 0;
            return true;
        case State::Pi:
            if (c == u'>' && m_question) {
                m_state = m_resume;
            }
            m_question = c == u'?';
            return true;
        case State::Doctype:
        case State::Subset:
            if (!m_quote.isNull()) {
                if (c == m_quote) {
                    m_quote = QChar();
                }
            } else if (c == u'"' || c == u'\'') {
                m_quote = c;
            } else if (m_state == State::Doctype && c == u'[') {
                m_state = State::Subset;
            } else if (m_state == State::Doctype && c == u'>') {
                m_state = State::Top;
            } else if (m_state == State::Subset && c == u']') {
                m_state = State::Doctype;
            } else if (m_state == State::Subset && c == u'<') {
                m_state = State::SubsetOpen;
                m_start = m_position;
                m_word.clear();
            }
            return true;
        case State::SubsetOpen:
            m_word += c;
            if (m_word == QLatin1String("?")) {
                m_state = State::Pi;
                m_resume = State::Subset;
                m_question = false;
            } else if (m_word == QLatin1String("!--")) {
                m_state = State::Comment;
                m_resume = State::Subset;
                m_dashes = 0;
            } else if (m_word == QLatin1String("!ENTITY")) {
                m_refusal = readError(m_start.line, m_start.column + 1,
                                      QStringLiteral("its document type definition declares "
                                                     "entities, which answers from QuickBooks "
                                                     "never hold"));
            } else if (!isPrefix(m_word, QLatin1String("!--")) &&
                       !isPrefix(m_word, QLatin1String("!ENTITY"))) {
                m_state = State::Subset; // another declaration: read on inside the subset
                m_word.clear();
                return false;
            }
            return true;
        case State::Done:
            return true;
        }
        return true;
    }

    State m_state = State::Top;
    State m_resume = State::Top;
    QString m_word;
    QChar m_quote;
    int m_dashes = 0;
    bool m_question = false;
    TextPosition m_position;
    TextPosition m_start; // of the "<" that began the markup looked at
    std::optional<AppError> m_refusal;
};

// Counts the attributes of every start tag before the XML reader parses it: the reader
// compares each attribute with every one before it, so the time a tag costs grows with the
// square of its number of attributes. Comments, processing instructions, CDATA sections and
// quoted values are passed over.
class TagScanner {
public:
    explicit TagScanner(int maxAttributes) : m_maxAttributes(maxAttributes) {}

    // Where in `text` the first refusal was found, or -1.
    qsizetype scan(QStringView text) {
        for (qsizetype i = 0; i < text.size();) {
            const bool next = step(text[i]);
            if (m_refusal) {
                return i;
            }
            if (next) {
                m_position.advance(text[i]);
                ++i;
            }
        }
        return -1;
    }
    const std::optional<AppError>& refusal() const { return m_refusal; }

private:
    enum class State {
        Text,
        Open,    // after "<"
        Bang,    // after "<!", collecting "--" or "[CDATA["
        Comment, // inside "<!--"
        CData,   // inside "<![CDATA["
        Pi,      // inside "<?"
        Markup,  // an end tag or a declaration, up to its ">"
        StartTag
    };

    // Returns false when the character must be looked at again in the new state.
    bool step(QChar c) {
        switch (m_state) {
        case State::Text:
            if (c == u'<') {
                m_state = State::Open;
                m_start = m_position;
            }
            return true;
        case State::Open:
            m_quote = QChar();
            m_run = 0;
            if (c == u'!') {
                m_state = State::Bang;
                m_word.clear();
            } else if (c == u'?') {
                m_state = State::Pi;
            } else if (c == u'/') {
                m_state = State::Markup;
            } else {
                m_state = State::StartTag;
                m_attributes = 0;
                return false;
            }
            return true;
        case State::Bang:
            m_word += c;
            if (m_word == QLatin1String("--")) {
                m_state = State::Comment;
            } else if (m_word == QLatin1String("[CDATA[")) {
                m_state = State::CData;
            } else if (!QLatin1String("--").startsWith(m_word) &&
                       !QLatin1String("[CDATA[").startsWith(m_word)) {
                m_state = State::Markup;
                return false;
            }
            return true;
        case State::Comment:
        case State::CData:
        case State::Pi: {
            // The end: "-->", "]]>" or "?>".
            const QChar mark = m_state == State::Comment ? u'-'
                               : m_state == State::CData ? u']'
                                                         : u'?';
            const int needed = m_state == State::Pi ? 1 : 2;
            if (c == u'>' && m_run >= needed) {
                m_state = State::Text;
            }
            m_run = c == mark ? m_run + 1 : 0;
            return true;
        }
        case State::Markup:
        case State::StartTag:
            if (!m_quote.isNull()) {
                if (c == m_quote) {
                    m_quote = QChar();
                }
            } else if (c == u'"' || c == u'\'') {
                m_quote = c;
            } else if (c == u'>') {
                m_state = State::Text;
            } else if (m_state == State::StartTag && c == u'=' &&
                       ++m_attributes > m_maxAttributes) {
                m_refusal = readError(
                    m_start.line, m_start.column + 1,
                    QStringLiteral("a tag with more than %1 attributes").arg(m_maxAttributes));
            }
            return true;
        }
        return true;
    }

    int m_maxAttributes;
    State m_state = State::Text;
    QString m_word;
    QChar m_quote;
    int m_run = 0; // marks in a row before a possible end
    int m_attributes = 0;
    TextPosition m_position;
    TextPosition m_start; // of the "<" of the markup looked at
    std::optional<AppError> m_refusal;
};

} // namespace

struct QbxmlStream::Impl {
    Impl(QIODevice& device, const QbxmlLimits& l)
        : limits(l), decoder(device, l.blockBytes), tags(l.maxAttributes) {}

    QbxmlLimits limits;
    Decoder decoder;
    PrologGuard guard;
    TagScanner tags;
    QXmlStreamReader xml;
    bool inputDone = false;
    std::optional<AppError> held; // a refusal to throw once the text before it is read
    qint64 fed = 0;               // characters handed to the reader
    // Where the part after the last token begins (a text, tag, comment, ...).
    qint64 partStart = 0;
    qint64 partLine = 1;
    qint64 partColumn = 0;
    // The text read since the last token that was not text, and where it began.
    qint64 textLength = 0;
    qint64 textLine = 1;
    qint64 textColumn = 0;
    int depth = 0;

    [[noreturn]] void refuseAtPart(const QString& why) const {
        refuse(partLine, partColumn + 1, why);
    }

    // Hands the reader the next piece of the document. A refusal found in it is held, and
    // the reader gets only the text before the fault: any error of the reader's own earlier
    // in the document comes first, and the refusal is thrown on the next call, once the
    // reader has read all that came before. So where reading stops never depends on how
    // the bytes arrive.
    void feed() {
        if (held) {
            throw *held;
        }
        // The reader takes a U+FEFF at the start of a piece for a byte order mark until it has
        // been given three bytes at once: its first piece is never shorter than that.
        QString text;
        while (text.size() < (fed == 0 ? 4 : 1) && !decoder.failure()) {
            QString more;
            if (!decoder.next(more)) {
                break;
            }
            text += more;
        }
        if (text.isEmpty()) {
            inputDone = true;
            return;
        }
        held = decoder.failure();
        const auto cut = [&](qsizetype at, const std::optional<AppError>& refusal) {
            if (at >= 0) {
                text.truncate(at);
                held = refusal;
            }
        };
        if (!guard.done()) {
            cut(guard.scan(text), guard.refusal());
        }
        cut(tags.scan(text), tags.refusal());
        fed += text.size();
        xml.addData(text);
    }

    void check(QXmlStreamReader::TokenType token) {
        const QString longer = QStringLiteral("%1 longer than %2 characters");
        const qsizetype maxText = limits.maxTextLength;
        if (token == QXmlStreamReader::Characters) {
            if (textLength == 0) {
                textLine = partLine;
                textColumn = partColumn;
            }
            textLength += xml.text().size();
            if (textLength > maxText) {
                refuse(textLine, textColumn + 1, longer.arg(QStringLiteral("a text")).arg(maxText));
            }
            return;
        }
        textLength = 0;
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > limits.maxDepth) {
                refuseAtPart(QStringLiteral("its elements are nested deeper than %1 levels")
                                 .arg(limits.maxDepth));
            }
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                if (a.value().size() > maxText) {
                    refuseAtPart(longer.arg(QStringLiteral("an attribute value")).arg(maxText));
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) {
            refuseAtPart(QStringLiteral("its document type definition declares entities, "
                                        "which answers from QuickBooks never hold"));
        }
    }
};

QbxmlStream::QbxmlStream(QIODevice& device, const QbxmlLimits& limits)
    : d(std::make_unique<Impl>(device, limits)) {}

QbxmlStream::~QbxmlStream() = default;

QXmlStreamReader::TokenType QbxmlStream::readNext() {
    QXmlStreamReader& xml = d->xml;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || d->inputDone) {
                refuse(xml.lineNumber(), xml.columnNumber(), xml.errorString());
            }
            // The part after the last token is not complete yet: read on, unless it has
            // outgrown every text, tag or declaration an answer holds.
            const qsizetype maxText = d->limits.maxTextLength;
            if (d->fed - d->partStart > maxText + kMarkupRoom) {
                d->refuseAtPart(QStringLiteral("a text, tag or declaration longer than %1 "
                                               "characters")
                                    .arg(maxText));
            }
            d->feed();
            continue;
        }
        d->check(token);
        d->partStart = xml.characterOffset();
        d->partLine = xml.lineNumber();
        d->partColumn = xml.columnNumber();
        if (token == QXmlStreamReader::Characters && !xml.isCDATA() && d->partColumn > 0) {
            // The reader has taken the "<" that ended the text: the next part begins there.
            --d->partStart;
            --d->partColumn;
        }
        return token;
    }
}

bool QbxmlStream::atEnd() const {
    return d->xml.atEnd();
}

const QXmlStreamReader& QbxmlStream::xml() const {
    return d->xml;
}
