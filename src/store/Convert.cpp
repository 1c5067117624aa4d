// Number conversions from text.
#include "store/Convert.h"

#include "core/AppError.h"
#include "store/IniFile.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

AppError typeMismatch() {
    return AppError(ErrNo::kTypeMismatch, QStringLiteral("Type mismatch"));
}
AppError overflow() {
    return AppError(ErrNo::kOverflow, QStringLiteral("Overflow"));
}

// Other white space is not skipped: "12" followed by a line feed is a type mismatch in toInt16 but
// 12 in valPrefix.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
// ASCII digits alone, since accepted characters are cast to char; QChar::isDigit would also let in
// digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Knows nothing of the radix: the caller must refuse a digit too large for it, such as the 8 in
// &O18.
int radixDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The power of ten of the leading digit of "[-]digits[.digits][e[-]digits]".
long long decimalMagnitude(const std::string& text) {
    // `text` must not be empty. The result is scaled as for 0.ddd: 123 gives 3, 0.05 gives -1 and
    // 1e400 gives 401. Leading zeros do not count.
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    long long intDigits = 0;
    bool leading = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0' || !leading) {
            leading = false;
            ++intDigits;
        }
    }
    long long mag = intDigits;
    if (intDigits == 0 && i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] == '0'; ++i) {
            --mag;
        }
    }
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        std::size_t k = e + 1;
        const bool neg = k < text.size() && text[k] == '-';
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
            ++k;
        }
        long long exp = 0;
        for (; k < text.size(); ++k) {
            // The cap keeps a very long exponent from overflowing the arithmetic.
            exp = std::min<long long>(exp * 10 + (text[k] - '0'), 1000000);
        }
        mag += neg ? -exp : exp;
    }
    return mag;
}

// A validated ASCII number to a double; beyond a double's range an infinity or zero.
double toDouble(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    // std::from_chars does not accept a leading plus sign.
    if (*first == '+') {
        ++first;
    }
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    // This error covers both too large and too small and leaves `value` unset, so the magnitude
    // decides: 1e400 becomes infinity, 1e-400 becomes 0.
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = text[0] == '-';
        if (decimalMagnitude(text) > 0) {
            const double inf = std::numeric_limits<double>::infinity();
            return negative ? -inf : inf;
        }
        return negative ? -0.0 : 0.0;
    }
    return value;
}

// "&H..." / "&O...": null when malformed.
std::optional<std::int64_t> radixNumber(const QString& text) {
    if (text.size() < 3 || text.at(0) != u'&') {
        return std::nullopt;
    }
    const QChar kind = text.at(1).toUpper();
    const int radix = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
    if (radix == 0) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (qsizetype i = 2; i < text.size(); ++i) {
        const int digit = radixDigit(text.at(i));
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
        if (value > 0xFFFFFFFFULL) {
            throw overflow();
        }
    }
    // The width decides the sign, as for the literals these texts imitate.
    if (value <= 0xFFFF) {
        // &H7FFF is 32767, &H8000 is -32768 and &HFFFF is -1. The value counts, not the digits
        // written, so &H0000FFFF is -1 too.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

double roundHalfEven(double value) {
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff > 0.5) {
        return floor + 1;
    }
    if (diff < 0.5) {
        return floor;
    }
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

} // namespace

std::int16_t roundToInt16(double value) {
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(value)) {
        throw overflow();
    }
    const double rounded = roundHalfEven(value);
    // The range is tested after rounding: 32767.4 still fits, 32767.5 does not.
    if (rounded < -32768.0 || rounded > 32767.0) {
        throw overflow();
    }
    return static_cast<std::int16_t>(rounded);
}

std::int16_t toInt16(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    const QString body = text.mid(begin, end - begin);
    if (body.startsWith(u'&')) {
        const std::optional<std::int64_t> value = radixNumber(body);
        if (!value) {
            throw typeMismatch();
        }
        if (*value < -32768 || *value > 32767) {
            throw overflow();
        }
        return static_cast<std::int16_t>(*value);
    }
    // [sign] digits [. digits] [E|D [sign] digits], at least one mantissa digit.
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(body.size()));
    qsizetype i = 0;
    const qsizetype n = body.size();
    if (i < n && (body.at(i) == u'+' || body.at(i) == u'-')) {
        ascii += body.at(i++) == u'-' ? '-' : '+';
    }
    int mantissaDigits = 0;
    for (; i < n && isDigit(body.at(i)); ++i, ++mantissaDigits) {
        ascii += static_cast<char>(body.at(i).unicode());
    }
    if (i < n && body.at(i) == u'.') {
        ascii += '.';
        for (++i; i < n && isDigit(body.at(i)); ++i, ++mantissaDigits) {
            ascii += static_cast<char>(body.at(i).unicode());
        }
    }
    if (mantissaDigits == 0) {
        throw typeMismatch();
    }
    // D marks an exponent like E, but is written as 'e' because from_chars and decimalMagnitude
    // know no D: 1.25D2 becomes 1.25e2, so 125.
    if (i < n && (body.at(i).toUpper() == u'E' || body.at(i).toUpper() == u'D')) {
        ascii += 'e';
        ++i;
        if (i < n && (body.at(i) == u'+' || body.at(i) == u'-')) {
            ascii += body.at(i++) == u'-' ? '-' : '+';
        }
        int expDigits = 0;
        for (; i < n && isDigit(body.at(i)); ++i, ++expDigits) {
            ascii += static_cast<char>(body.at(i).unicode());
        }
        if (expDigits == 0) {
            throw typeMismatch();
        }
    }
    if (i != n) {
        throw typeMismatch();
    }
    return roundToInt16(toDouble(ascii));
}

double valPrefix(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text.at(i))) {
        ++i;
    }
    std::string ascii;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        ascii += text.at(i++) == u'-' ? '-' : '+';
    }
    bool digits = false;
    bool point = false;
    // Exponents and radix prefixes are not read: "1e3" gives 1, "1.2.3" gives 1.2 and "&H10" gives
    // 0.
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            digits = true;
            ascii += static_cast<char>(c.unicode());
        } else if (c == u'.' && !point) {
            point = true;
            ascii += '.';
        } else {
            break;
        }
    }
    if (!digits) {
        return 0;
    }
    return toDouble(ascii);
}

std::int16_t scanTimeoutFromIni() {
    // "250 ms" gives 250 and text without a leading number gives 0, but 40000 throws an overflow.
    // Negative values pass through.
    return roundToInt16(valPrefix(ReadIniValue(QStringLiteral("Timeout"))));
}
