#pragma once

#include "engine/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <type_traits>

namespace ripwell {

// A web-service answer that doesn't read as the document expected: malformed JSON, a required
// key missing or null, or a value of the wrong JSON type. Carries the first problem found.
class DecodingError : public Error {
public:
    explicit DecodingError(QString description);
    const QString &description() const noexcept { return m_description; }

private:
    QString m_description;
};

// The deepest nesting of arrays and objects an answer may have; the services' answers nest less
// than a dozen levels.
inline constexpr int kMaxJSONDepth = 64;

// Parses a whole answer body; throws DecodingError when it is not JSON or nests deeper than
// kMaxJSONDepth.
nlohmann::json parseJSONBody(const QByteArray &body);

// Strict reading of one JSON object. A required key must be present, not null and of its type;
// an optional key that is missing or null reads as absent; a present value of another type fails
// the whole document. Keys that are not asked for are ignored.
class JsonObjectReader {
public:
    // Throws DecodingError when `value` is not an object. `path` names it in error descriptions.
    JsonObjectReader(const nlohmann::json &value, QString path);

    QString requiredString(std::string_view key) const;
    std::optional<QString> optionalString(std::string_view key) const;
    std::optional<qint64> optionalInteger(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;

    template <typename Read>
    auto optionalObject(std::string_view key, Read read) const
        -> std::optional<std::invoke_result_t<Read, const JsonObjectReader &>>
    {
        const nlohmann::json *value = find(key);
        if (!value)
            return std::nullopt;
        return read(JsonObjectReader(*value, childPath(key)));
    }

    template <typename Read>
    auto requiredArray(std::string_view key, Read read) const
        -> QList<std::invoke_result_t<Read, const JsonObjectReader &>>
    {
        const nlohmann::json *value = find(key);
        if (!value)
            failMissing(key);
        return readArray(*value, key, read);
    }

    template <typename Read>
    auto optionalArray(std::string_view key, Read read) const
        -> std::optional<QList<std::invoke_result_t<Read, const JsonObjectReader &>>>
    {
        const nlohmann::json *value = find(key);
        if (!value)
            return std::nullopt;
        return readArray(*value, key, read);
    }

private:
    // The value under `key`, or null when the key is missing or holds JSON null.
    const nlohmann::json *find(std::string_view key) const;
    QString childPath(std::string_view key) const;
    [[noreturn]] void failMissing(std::string_view key) const;
    [[noreturn]] void failType(std::string_view key, const char *expected) const;

    template <typename Read>
    auto readArray(const nlohmann::json &value, std::string_view key, Read read) const
        -> QList<std::invoke_result_t<Read, const JsonObjectReader &>>
    {
        if (!value.is_array())
            failType(key, "an array");
        QList<std::invoke_result_t<Read, const JsonObjectReader &>> list;
        list.reserve(qsizetype(value.size()));
        const QString base = childPath(key);
        qsizetype index = 0;
        for (const nlohmann::json &element : value) {
            list.append(read(JsonObjectReader(element, base + u'[' + QString::number(index) + u']')));
            ++index;
        }
        return list;
    }

    const nlohmann::json &m_value;
    QString m_path;
};

} // namespace ripwell
