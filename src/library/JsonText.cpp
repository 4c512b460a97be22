/*
 * Builds JSON text in one growing buffer and checks JSON that is read back. Keys, values and
 * opening brackets first pass through beforeValue, which uses the stack of open containers and the
 * after-key flag to decide on a comma and a line break. Nesting is left to the caller: each begin
 * call needs its matching end call, and a value inside an object needs a key before it. The free
 * functions carry names that are not UTF-8 through JSON, order keys and answer nothing for input
 * that does not fit.
 */
#include "library/JsonText.h"

#include "platform/LocalPaths.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ripwell {

void JsonWriter::newline()
{
    m_out += '\n';
    for (qsizetype i = 0; i < m_levels.size(); ++i)
        m_out += "  ";
}

void JsonWriter::beforeValue()
{
    // The key has already written the comma and line break for this member, so its value follows
    // on the same line and leaves the level untouched.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.isEmpty())
        return;
    Level &level = m_levels.last();
    if (!level.first)
        m_out += ',';
    level.first = false;
    if (m_pretty)
        newline();
}

void JsonWriter::open(char bracket)
{
    beforeValue();
    m_out += bracket;
    m_levels.append(Level{});
}

void JsonWriter::close(char bracket)
{
    // Needs an open level. It is removed before newline() runs, so the closing bracket is indented
    // like the line that opened the container.
    const bool empty = m_levels.last().first;
    m_levels.removeLast();
    if (m_pretty) {
        // An empty container still gets its blank line, as the platform's encoder writes it.
        if (empty)
            m_out += '\n';
        newline();
    }
    m_out += bracket;
}

void JsonWriter::beginObject()
{
    open('{');
}
void JsonWriter::endObject()
{
    close('}');
}
void JsonWriter::beginArray()
{
    open('[');
}
void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::key(const QString &name)
{
    beforeValue();
    m_out += quoted(name, m_escapeSlashes);
    m_out += m_pretty ? " : " : ":";
    m_afterKey = true;
}

void JsonWriter::value(const QString &text)
{
    beforeValue();
    m_out += quoted(text, m_escapeSlashes);
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
}

void JsonWriter::value(qint64 number)
{
    beforeValue();
    m_out += QByteArray::number(number);
}

void JsonWriter::value(double number)
{
    beforeValue();
    m_out += formatDouble(number);
}

QByteArray JsonWriter::formatDouble(double number)
{
    // Not representable in JSON; the library never stores such a value, so write the neutral one
    // rather than a file nobody can read back.
    if (!std::isfinite(number))
        return "0";
    if (number == 0)
        return std::signbit(number) ? "-0" : "0";

    // Shortest round-trip digits, then laid out like the platform's number description: plain
    // decimals from 1e-4 up to 2^53, exponent notation outside.
    char buffer[64];
    // Scientific form separates digits from magnitude: 215.5 gives "2.155e+02", hence digits
    // "2155" and exponent 2. The shortest form of a double fits well inside the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view sci(buffer, result.ptr - buffer);
    const size_t ePos = sci.find('e');
    std::string_view mantissa = sci.substr(0, ePos);
    const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out = negative ? "-" : "";
    // The upper limit tests the value because the exponent is too coarse: 2^53 and 9.9e15 both
    // have exponent 15, yet the first is written plainly and the second as "9.9e+15".
    if (exponent < -4 || std::fabs(number) > 0x1.0p53) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        // Exponents have at least two digits, as in "1e-05".
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
        return QByteArray::fromStdString(out);
    }
    // For 0.00025 the digits are "25" and the exponent is -4, so three zeros go between the point
    // and the digits.
    if (exponent < 0) {
        out += "0.";
        out += std::string(size_t(-exponent - 1), '0');
        out += digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        // A whole number: 200 has the single digit "2" and exponent 2, so two zeros are appended.
        out += digits;
        out += std::string(size_t(exponent) + 1 - digits.size(), '0');
    } else {
        // The point falls among the digits: "2155" with exponent 2 splits after three digits into
        // "215.5".
        out += digits.substr(0, size_t(exponent) + 1);
        out += '.';
        out += digits.substr(size_t(exponent) + 1);
    }
    return QByteArray::fromStdString(out);
}

QByteArray JsonWriter::quoted(const QString &text, bool escapeSlashes)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (char ch : utf8) {
        // Where char is signed, bytes of multi-byte UTF-8 characters would be negative and pass
        // the c < 0x20 test below; as unsigned values they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            if (escapeSlashes)
                out += "\\/";
            else
                out += '/';
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

QString bytesText(const QString &name)
{
    // Percent-encoding leaves pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(encodedPath(name).toPercentEncoding());
}

std::optional<QString> nameFromBytesText(const QString &bytes, const QString &shown)
{
    const QString name = decodedPath(QByteArray::fromPercentEncoding(bytes.toLatin1()));
    // Both tests must hold: the decoded name really carries non-UTF-8 bytes, and it still displays
    // as the text stored beside it. If that text was changed on its own, the old bytes are
    // refused.
    if (!hasCarriedBytes(name) || shownName(name) != shown)
        return std::nullopt;
    return name;
}

QList<QString> sortedKeys(QList<QString> keys)
{
    // QString's own order compares UTF-16 units and would put U+1F600 before U+FFFD; the UTF-8
    // bytes put it after.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return keys;
}

std::optional<QJsonObject> parseJsonObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for anything that is not a whole 64-bit number; two different
    // defaults tell that case apart from a real value.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // 1.5 answers 0 and then 1 and is refused, while a real 0 answers 0 both times.
    if (a != b)
        return std::nullopt;
    return a;
}

} // namespace ripwell
