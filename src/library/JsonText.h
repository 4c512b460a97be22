#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace ripwell {

// Writes JSON text byte for byte in the form the library's own files use: compact, or pretty with
// two spaces per level and " : " after each key; slashes escaped as \/ unless switched off. Keys
// are written in the order they are given; callers give them sorted where the file wants that.
class JsonWriter {
public:
    JsonWriter(bool pretty, bool escapeSlashes) : m_pretty(pretty), m_escapeSlashes(escapeSlashes) { }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const QString &name);
    void value(const QString &text);
    void value(bool flag);
    void value(qint64 number);
    void value(double number);

    const QByteArray &text() const { return m_out; }

    // The shortest text that reads back as the same double, written the way the platform's JSON
    // encoder does: "215.5", "200" (no ".0"), "1e-05", "1e+16".
    static QByteArray formatDouble(double number);
    // The string with quotes and escapes.
    static QByteArray quoted(const QString &text, bool escapeSlashes);

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void newline();

    struct Level {
        bool first = true;
    };
    QByteArray m_out;
    QList<Level> m_levels;
    bool m_afterKey = false;
    bool m_pretty;
    bool m_escapeSlashes;
};

// Names that are not UTF-8 (carried as in platform/LocalPaths.h) in the library's own JSON files.
// JSON text is Unicode, so such a name is written in its shown form (U+FFFD for each byte that is
// not UTF-8, just what a version that does not carry names writes and reads for it), and its bytes
// beside it, percent-encoded ("Cr%E8me"), under a key that such versions ignore.
QString bytesText(const QString &name);
// The carried name of a bytes text, when it is one whose shown form is `shown`; nothing otherwise
// (a text that was not made for this name).
std::optional<QString> nameFromBytesText(const QString &bytes, const QString &shown);

// Sorts keys the way the writer orders them: by their UTF-8 bytes.
QList<QString> sortedKeys(QList<QString> keys);

// The object a JSON text holds; nothing when the text does not parse or holds something else.
std::optional<QJsonObject> parseJsonObject(const QByteArray &json);

// A JSON number that is a whole number representable as a 64-bit integer.
std::optional<qint64> jsonInteger(const QJsonValue &value);

} // namespace ripwell
