// A qbXML document read token by token with bounded memory and time, whatever its bytes.
//
// The bytes are decoded here, a block at a time, and handed to QXmlStreamReader as text:
// - a byte order mark, or the encoding the XML declaration names, decides the encoding;
// - a document that names none is UTF-8 as long as its bytes are. From its first byte that
//   is not UTF-8 on it is read as Windows-1252 (the code page QuickBooks' SDK tools save
//   in), provided only ASCII came before; after UTF-8 text such a byte is an error.
// A byte that is not text in the encoding decided fails with its line and column.
//
// Bounds, each failing with the line and column where the offending part begins:
// - a document type definition that declares entities is refused before the XML reader
//   sees it (the reader would expand them, even inside the definition itself);
// - a text or an attribute value longer than kQbxmlMaxTextLength characters, and any one
//   tag, comment or declaration longer than that (plus a little markup);
// - elements nested deeper than kQbxmlMaxDepth;
// - a tag with more than kQbxmlMaxAttributes attributes, refused before the XML reader
//   parses it (the reader's time for a tag grows with the square of that number).
// (The limits given to the constructor; those are the defaults every reading uses.)
// So the reader never holds more than about one such part and one block of input.
#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <memory>

class QIODevice;

constexpr qsizetype kQbxmlMaxTextLength = qsizetype{1} << 20; // 1 MiB of characters
constexpr int kQbxmlMaxDepth = 64;
constexpr int kQbxmlMaxAttributes = 256;

struct QbxmlLimits {
    qsizetype maxTextLength = kQbxmlMaxTextLength;
    int maxDepth = kQbxmlMaxDepth;
    int maxAttributes = kQbxmlMaxAttributes;
    qint64 blockBytes = 64 * 1024; // read from the device at a time
};

class QbxmlStream {
public:
    explicit QbxmlStream(QIODevice& device, const QbxmlLimits& limits = {});
    ~QbxmlStream();
    QbxmlStream(const QbxmlStream&) = delete;
    QbxmlStream& operator=(const QbxmlStream&) = delete;

    // The next token. A document that is not well-formed, cannot be decoded or breaks a
    // bound throws ErrNo::kQuickBooks naming the line and column.
    QXmlStreamReader::TokenType readNext();
    // True after the end of the document.
    bool atEnd() const;
    // The reader standing on the token readNext returned (its name, text, attributes).
    const QXmlStreamReader& xml() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
