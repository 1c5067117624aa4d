// A server's address comes from the user (the settings box, the command line, the stored
// settings): telling an address from a file name, finding a password in it, choosing how to
// connect and hiding the password for display must never crash, and nothing of a password
// libpq would read in the address survives in the text that is shown.
#include "core/AppError.h"
#include "store/PgSupport.h"

#include <QString>
#include <QUrl>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// The secrets libpq reads in a text; nullopt when it cannot read the text.
std::optional<QStringList> secrets(const QString& text) {
    if (text.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    PQconninfoOption* options = PQconninfoParse(utf8.constData(), nullptr);
    if (options == nullptr) {
        return std::nullopt;
    }
    QStringList out;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const QByteArray keyword(o->keyword);
        if ((keyword == "password" || keyword == "sslpassword") && o->val != nullptr &&
            o->val[0] != '\0') {
            out << QString::fromUtf8(o->val);
        }
    }
    PQconninfoFree(options);
    return out;
}

// How often `needle` occurs in the text as libpq would decode it, each mark "***" read as a
// NUL (which no secret holds).
qsizetype occurrences(const QString& text, const QString& needle) {
    QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    decoded.replace(QStringLiteral("***"), QString(QChar(u'\0')));
    return decoded.count(needle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses whether the scheme is written for the fuzzer, which then spends
    // its effort on the rest of the address.
    if (size == 0) {
        return 0;
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                     static_cast<qsizetype>(size - 1));
    if ((data[0] & 1) != 0) {
        text.prepend((data[0] & 2) != 0 ? QStringLiteral("postgres://")
                                        : QStringLiteral("postgresql://"));
    }
    if (!store_detail::isServerUri(text)) {
        return 0;
    }
    const QString shown = store_detail::redactUri(text);
    const bool holds = store_detail::serverAddressHoldsPassword(text);
    try {
        store_detail::serverConnectOptions(text);
        if (holds) {
            std::abort(); // an address holding a password is never used
        }
    } catch (const AppError& e) {
        if (e.description.isEmpty()) {
            std::abort();
        }
    }
    // libpq reads the address trimmed and with its scheme in lower case.
    QString address = text.trimmed();
    address.replace(0, address.indexOf(u':'), address.first(address.indexOf(u':')).toLower());
    const std::optional<QStringList> read = secrets(address);
    if (!read) {
        return 0;
    }
    if (holds != !read->isEmpty()) {
        std::abort();
    }
    // What libpq reads in the shown text holds no secret but the mark.
    if (const std::optional<QStringList> again = secrets(shown)) {
        for (const QString& s : *again) {
            if (s != u"***") {
                std::abort();
            }
        }
    }
    // Each secret occurs fewer times in the shown text than in the address: its own place
    // in the address is hidden (it may occur elsewhere, as a host's name for one).
    for (const QString& s : *read) {
        const qsizetype before = occurrences(address, s);
        if (before > 0 && occurrences(shown, s) >= before) {
            std::abort();
        }
    }
    return 0;
}
