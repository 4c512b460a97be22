#include "library/LibraryManifest.h"

#include "library/JsonText.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ripwell {

QString LibraryManifest::fileName()
{
    return QStringLiteral(".ripwell-library.json");
}

QByteArray LibraryManifest::encode() const
{
    JsonWriter w(true, false);
    w.beginObject();
    w.key(QStringLiteral("albums"));
    w.beginArray();
    for (const QString &album : albums)
        w.value(album);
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
