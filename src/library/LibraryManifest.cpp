#include "library/LibraryManifest.h"

#include "library/JsonText.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

namespace ripwell {

QString LibraryManifest::fileName()
{
    return QStringLiteral(".ripwell-library.json");
}

QByteArray LibraryManifest::encode() const
{
    JsonWriter w(true, false);
    w.beginObject();
    // A folder whose name is not UTF-8 stands in "albums" in its shown form, and its bytes under
    // its position in "albumBytes" (bytesText), which versions that do not carry names pass over.
    QList<qsizetype> carried;
    for (qsizetype i = 0; i < albums.size(); ++i)
        if (hasCarriedBytes(albums.at(i)))
            carried.append(i);
    if (!carried.isEmpty()) {
        QMap<QString, qsizetype> positions;
        for (qsizetype i : std::as_const(carried))
            positions.insert(QString::number(i), i);
        w.key(QStringLiteral("albumBytes"));
        w.beginObject();
        for (const QString &key : sortedKeys(positions.keys())) {
            w.key(key);
            w.value(bytesText(albums.at(positions.value(key))));
        }
        w.endObject();
    }
    w.key(QStringLiteral("albums"));
    w.beginArray();
    for (const QString &album : albums)
        w.value(shownName(album));
    w.endArray();
    w.key(QStringLiteral("version"));
    w.value(version);
    w.endObject();
    return w.text();
}

std::optional<LibraryManifest> LibraryManifest::decode(const QByteArray &json)
{
    const auto object = parseJsonObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue albums = object->value(QLatin1StringView("albums"));
    if (!albums.isArray())
        return std::nullopt;
    LibraryManifest manifest;
    manifest.version = jsonInteger(object->value(QLatin1StringView("version"))).value_or(currentVersion);
    for (const QJsonValue &album : albums.toArray()) {
        if (!album.isString())
            return std::nullopt;
        manifest.albums.append(album.toString());
    }
    const QJsonObject carried = object->value(QLatin1StringView("albumBytes")).toObject();
    for (auto it = carried.begin(); it != carried.end(); ++it) {
        bool isNumber = false;
        const qsizetype at = it.key().toLongLong(&isNumber);
        if (!isNumber || at < 0 || at >= manifest.albums.size() || !it.value().isString())
            continue;
        if (const auto name = nameFromBytesText(it.value().toString(), manifest.albums.at(at)))
            manifest.albums[at] = *name;
    }
    return manifest;
}

std::optional<LibraryManifest> LibraryManifest::read(const QUrl &root)
{
    const auto content = readWholeFile(filePathIn(root, fileName()));
    if (!content)
        return std::nullopt;
    auto manifest = decode(*content);
    if (!manifest)
        return std::nullopt;
    // Later steps list and move folders by these entries; one that leaves the library must never
    // become a path to act on.
    manifest->albums.removeIf([](const QString &album) { return !isSafeRelativePath(album); });
    return manifest;
}

bool LibraryManifest::write(const QUrl &root) const
{
    // A library folder that leads into the system's own folders is not a place for this file.
    if (!isExistingFolder(root) || isSystemFolder(localPath(root)))
        return false;
    return writeFileAtomically(filePathIn(root, fileName()), encode());
}

} // namespace ripwell
