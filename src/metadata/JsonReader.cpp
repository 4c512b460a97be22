/*
 * Turns an answer body into checked values in two steps. parseJSONBody() builds the whole JSON
 * tree, and a JsonObjectReader laid over each object hands out its members by key and type.
 * Readers borrow the tree and carry a text path, so a failure deep in an answer names the place
 * where it happened. Every lookup goes through find(), which makes a missing key and a JSON null
 * look alike, and every failure leaves as a DecodingError.
 */
#include "metadata/JsonReader.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>

#include <limits>

namespace ripwell {

// The base class is initialised before the member, so the message is built from `description`
// before it is moved away.
DecodingError::DecodingError(QString description)
    : Error(RipwellText::tr("The answer from the server couldn’t be read (%1).").arg(description)),
      m_description(std::move(description))
{
}

nlohmann::json parseJSONBody(const QByteArray &body)
{
    // Refused as soon as it opens too deep, before the rest of the body costs time and memory.
    const nlohmann::json::parser_callback_t limitNesting = [](int depth, nlohmann::json::parse_event_t event,
                                                              nlohmann::json &) {
        const bool opens =
            event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        // The outermost value opens at depth 0, so depths 0 to 63 pass and the 65th nested
        // opening, reported with depth 64, is refused. This DecodingError is not an nlohmann
        // exception, so the handler below lets it through unwrapped.
        if (opens && depth >= kMaxJSONDepth)
            throw DecodingError(QStringLiteral("nested deeper than %1 levels").arg(kMaxJSONDepth));
        return true;
    };
    try {
        // An empty body is malformed JSON too and ends in the handler below.
        return nlohmann::json::parse(body.cbegin(), body.cend(), limitNesting);
    } catch (const nlohmann::json::exception &error) {
        throw DecodingError(QStringLiteral("malformed JSON: %1").arg(QString::fromUtf8(error.what())));
    }
}

// Keeps a reference, not a copy: the parsed document must outlive the reader.
JsonObjectReader::JsonObjectReader(const nlohmann::json &value, QString path) : m_value(value), m_path(std::move(path))
{
    if (!m_value.is_object()) {
        throw DecodingError(QStringLiteral("expected an object at %1")
                                .arg(m_path.isEmpty() ? QStringLiteral("the top level") : m_path));
    }
}

const nlohmann::json *JsonObjectReader::find(std::string_view key) const
{
    // The constructor has made sure that this is an object, so the search by key is valid.
    const auto it = m_value.find(key);
    if (it == m_value.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString JsonObjectReader::childPath(std::string_view key) const
{
    // Inside `releases[2]` the key `media` becomes `releases[2].media`; at the top level the key
    // stands alone.
    const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
    return m_path.isEmpty() ? name : m_path + u'.' + name;
}

void JsonObjectReader::failMissing(std::string_view key) const
{
    throw DecodingError(QStringLiteral("required key “%1” is missing").arg(childPath(key)));
}

void JsonObjectReader::failType(std::string_view key, const char *expected) const
{
    throw DecodingError(QStringLiteral("“%1” is not %2").arg(childPath(key), QLatin1String(expected)));
}

QString JsonObjectReader::requiredString(std::string_view key) const
{
    std::optional<QString> value = optionalString(key);
    if (!value)
        failMissing(key);
    return *value;
}

std::optional<QString> JsonObjectReader::optionalString(std::string_view key) const
{
    const nlohmann::json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        failType(key, "a string");
    // failType() never returns, so the value is known to be a string here.
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<qint64> JsonObjectReader::optionalInteger(std::string_view key) const
{
    const nlohmann::json *value = find(key);
    if (!value)
        return std::nullopt;
    // Numbers written with a fraction or an exponent are not integers here.
    if (value->is_number_unsigned()) {
        // nlohmann stores non-negative integers as unsigned. They are checked before narrowing,
        // since 9223372036854775808 would otherwise turn into a negative qint64.
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            failType(key, "a 64-bit integer");
        return qint64(number);
    }
    // Only negative integers get past this check. An integer too large for 64 bits is stored as
    // floating point and fails here as well.
    if (!value->is_number_integer())
        failType(key, "an integer");
    return value->get<std::int64_t>();
}

std::optional<bool> JsonObjectReader::optionalBool(std::string_view key) const
{
    const nlohmann::json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        failType(key, "a boolean");
    return value->get<bool>();
}

} // namespace ripwell
