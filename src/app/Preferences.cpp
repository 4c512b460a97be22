/*
 * Loads the settings once at construction and afterwards serves them from members; the setters
 * update the member, notify on a change and then write the store. The library folder takes another
 * path: its member is set without a write, while a bookmark of the folder is stored separately by
 * storeBookmark() and resolved again by restoreDestination(). The latest bookmark and the mount
 * table source are also kept in a mutex-guarded block shared with the tests that volumeAwayTest()
 * hands out, since those may run on other threads.
 */
#include "app/Preferences.h"

#include "engine/Deadline.h"
#include "platform/LocalPaths.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>

#include <sys/statvfs.h>

namespace ripwell {

namespace {

// A stored value is used only when it has the expected type; the store keeps types, so a
// Boolean written as text is not a Boolean.
std::optional<QByteArray> storedData(const QSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QJsonObject> jsonObject(const std::optional<QByteArray> &data)
{
    // Missing data, malformed JSON and JSON that isn't an object all end the same way, so the
    // caller falls back to its defaults.
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Absent reads as false, as a plain Boolean getter does.
bool storedBool(const QSettings &defaults, const QString &key)
{
    return defaults.value(key).toBool();
}

// A stored object that must be a Boolean; anything else gives `fallback`.
bool storedStrictBool(const QSettings &defaults, const QString &key, bool fallback)
{
    const QVariant value = defaults.value(key);
    // Unlike storedBool(), this converts nothing: the text "false" under a key whose fallback is
    // true gives true.
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Resolves on any thread: it touches nothing of the preferences object.
std::optional<std::pair<QUrl, std::optional<QByteArray>>> resolve(const QByteArray &data,
                                                                  const std::function<MountTable()> &mountTable)
{
    // The result pairs the folder's present URL with new bookmark data, which is set only when the
    // stored bookmark should be replaced. Unreadable data or a folder that can't be found gives
    // nothing.
    const auto bookmark = FolderBookmark::fromData(data);
    if (!bookmark)
        return std::nullopt;
    // Looked at first, so that an automounter mounts the folder's share before the table is read.
    pathExists(bookmark->path);
    const MountTable mounts = mountTable();
    const auto resolution = bookmark->resolve(mounts);
    if (!resolution)
        return std::nullopt;
    std::optional<QByteArray> fresh;
    // A bookmark made before volumes were recorded gains its volume while the folder is there.
    if (resolution->isStale || !bookmark->volume) {
        const auto made = FolderBookmark::make(resolution->path, mounts);
        // A stale bookmark is replaced in either case. One that merely lacks a volume is replaced
        // only if the new one has it; otherwise the store would be rewritten without gaining
        // anything.
        if (made && (resolution->isStale || made->volume))
            fresh = made->toData();
    }
    return std::pair{fileUrl(resolution->path), fresh};
}

} // namespace

// Owned jointly by the preferences and the closures from volumeAwayTest(), so a closure still
// running on another thread stays valid after the preferences are gone. The mutex guards both
// other fields.
struct Preferences::Recorded {
    QMutex mutex;
    std::optional<FolderBookmark> bookmark;
    std::function<MountTable()> mountTable;
};

Preferences::Preferences(QSettings &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_dialogs(&FileDialogs::shared()), m_mountTable(&MountTable::current),
      m_recorded(std::make_shared<Recorded>())
{
    // No lock is needed yet: no closure can share the block before the constructor ends.
    m_recorded->mountTable = m_mountTable;
    // Read in a fixed order; nothing is written back, not even a value normalisation changed.
    const auto encoding = jsonObject(storedData(m_defaults, encodingKey));
    m_encoding =
        (encoding ? EncodingSettings::fromJson(*encoding) : std::nullopt).value_or(EncodingSettings{}).normalized();

    const QVariant layout = m_defaults.value(layoutKey);
    // Text that names no known layout falls back like a missing value.
    m_layout = layout.typeId() == QMetaType::QString
        ? folderLayoutFromString(layout.toString()).value_or(FolderLayout::artistAlbum)
        : FolderLayout::artistAlbum;

    m_verifyReads = storedBool(m_defaults, verifyReadsKey);
    m_ejectWhenDone = storedBool(m_defaults, ejectWhenDoneKey);
    // This setting is on by default, so a missing key must read as true, which storedBool() can't
    // give.
    m_saveCoverFile = storedStrictBool(m_defaults, saveCoverFileKey, true);
    m_notifyWhenDone = storedStrictBool(m_defaults, notifyWhenDoneKey, true);

    const auto id3 = jsonObject(storedData(m_defaults, id3OptionsKey));
    m_id3Options = (id3 ? ID3Options::fromJson(*id3) : std::nullopt).value_or(ID3Options{});

    m_animateDockIcon = storedStrictBool(m_defaults, animateDockIconKey, true);
    m_showsOtherMusic = storedBool(m_defaults, showsOtherMusicKey);

    // Set first, so that a missing or unreadable bookmark leaves the default folder in place.
    m_destination = defaultDestination();
    // Only the recorded path is taken: start-up never waits for the folder's drive.
    if (const auto data = storedData(m_defaults, destinationBookmarkKey)) {
        if (const auto bookmark = FolderBookmark::fromData(*data))
            m_destination = fileUrl(bookmark->path);
        noteBookmark(*data);
    }
}

void Preferences::setMountTableSource(std::function<MountTable()> source)
{
    m_mountTable = std::move(source);
    // The shared copy is replaced too, so closures already handed out use the new source from
    // their next call.
    QMutexLocker locker(&m_recorded->mutex);
    m_recorded->mountTable = m_mountTable;
}

void Preferences::noteBookmark(const QByteArray &data)
{
    QMutexLocker locker(&m_recorded->mutex);
    m_recorded->bookmark = FolderBookmark::fromData(data);
}

std::function<bool(const QString &folder)> Preferences::volumeAwayTest() const
{
    // Captures the shared block and not the preferences object, which belongs to the main thread
    // and may be destroyed earlier.
    return [recorded = m_recorded](const QString &folder) {
        std::optional<FolderBookmark> bookmark;
        std::function<MountTable()> mountTable;
        {
            // Both values are copied out and the lock is released before the file system is
            // touched; a hung mount would otherwise block noteBookmark() on the main thread as
            // well.
            QMutexLocker locker(&recorded->mutex);
            bookmark = recorded->bookmark;
            mountTable = recorded->mountTable;
        }
        const QString path = QDir::cleanPath(folder);
        // Only the bookmarked folder itself can be judged. Any other path, or a bookmark without a
        // volume, counts as not away.
        if (!bookmark || !bookmark->volume || bookmark->path != path)
            return false;
        pathExists(path);
        return bookmark->isVolumeAway(mountTable());
    };
}

void Preferences::setEncoding(const EncodingSettings &value)
{
    if (m_encoding != value) {
        m_encoding = value;
        emit encodingChanged();
    }
    const EncodingSettings normalized = value.normalized();
    // The recursion ends only if normalized() leaves its own result unchanged. Listeners may
    // briefly see the raw value, but it is not written to the store.
    if (normalized != value) {
        // The second assignment notifies again and writes the normalised value.
        setEncoding(normalized);
        return;
    }
    m_defaults.setValue(encodingKey, compactJson(value.toJson()));
}

void Preferences::setLayout(FolderLayout value)
{
    if (m_layout != value) {
        m_layout = value;
        emit layoutChanged();
    }
    // Written as text, the form the constructor expects when it reads the layout back.
    m_defaults.setValue(layoutKey, toString(value));
}

// The signal goes out before the write, so a slot connected directly should read the getter and
// not the store. The value is stored as a Boolean, the type storedStrictBool() insists on.
#define RIPWELL_BOOL_SETTER(Setter, member, key, signal)                                                               \
    void Preferences::Setter(bool value)                                                                               \
    {                                                                                                                  \
        if (member != value) {                                                                                         \
            member = value;                                                                                            \
            emit signal();                                                                                             \
        }                                                                                                              \
        m_defaults.setValue(key, value);                                                                               \
    }

RIPWELL_BOOL_SETTER(setVerifyReads, m_verifyReads, verifyReadsKey, verifyReadsChanged)
RIPWELL_BOOL_SETTER(setEjectWhenDone, m_ejectWhenDone, ejectWhenDoneKey, ejectWhenDoneChanged)
RIPWELL_BOOL_SETTER(setSaveCoverFile, m_saveCoverFile, saveCoverFileKey, saveCoverFileChanged)
RIPWELL_BOOL_SETTER(setNotifyWhenDone, m_notifyWhenDone, notifyWhenDoneKey, notifyWhenDoneChanged)
RIPWELL_BOOL_SETTER(setAnimateDockIcon, m_animateDockIcon, animateDockIconKey, animateDockIconChanged)
RIPWELL_BOOL_SETTER(setShowsOtherMusic, m_showsOtherMusic, showsOtherMusicKey, showsOtherMusicChanged)

#undef RIPWELL_BOOL_SETTER

void Preferences::setID3Options(const ID3Options &value)
{
    if (m_id3Options != value) {
        m_id3Options = value;
        emit id3OptionsChanged();
    }
    m_defaults.setValue(id3OptionsKey, compactJson(value.toJson()));
}

void Preferences::setDestination(const QUrl &value)
{
    // Choosing the same folder again therefore emits nothing; chooseDestination() runs its
    // callback separately for that case.
    if (m_destination == value)
        return;
    m_destination = value;
    emit destinationChanged();
}

QUrl Preferences::defaultDestination()
{
    const QString home = QDir::homePath();
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Without a Music folder of its own the desktop reports the home folder.
    if (music.isEmpty() || QDir::cleanPath(music) == QDir::cleanPath(home))
        music = home + QStringLiteral("/Music");
    // With the home folder /home/user reported as the music location, this gives
    // /home/user/Music/CD Rips.
    return fileUrl(QDir::cleanPath(music + QStringLiteral("/CD Rips")));
}

QString Preferences::destinationDisplayPath() const
{
    if (m_destination == defaultDestination())
        return tr("Music/CD Rips");
    const QString path = localPath(m_destination);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps siblings apart: with home /home/user, /home/user/Rips becomes ~/Rips,
    // while /home/user2/Rips stays whole.
    if (home != QLatin1String("/") && path.startsWith(home + u'/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

std::optional<qint64> Preferences::availableCapacity(const QUrl &url)
{
    QString path = localPath(url);
    // A relative path is refused, since walking up from it would end at the working directory and
    // measure the wrong file system.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    // Walk up to the first folder that exists; "/" always does.
    while (!pathExists(path) && path != QLatin1String("/"))
        path = QFileInfo(path).path();
    struct statvfs storage;
    if (::statvfs(encodedPath(path).constData(), &storage) != 0)
        return std::nullopt;
    // Counts the blocks open to unprivileged users, in fragment units: 1000 blocks of 4096 bytes
    // give 4096000. Both factors are widened first so that the product is computed in 64 bits.
    return qint64(storage.f_bavail) * qint64(storage.f_frsize);
}

bool Preferences::storeBookmark(const QUrl &folder)
{
    const auto bookmark = FolderBookmark::make(localPath(folder), m_mountTable());
    if (!bookmark)
        return false;
    const QVariant previous = m_defaults.value(destinationBookmarkKey);
    m_defaults.setValue(destinationBookmarkKey, bookmark->toData());
    // The shared copy follows only once the save has succeeded, so volumeAwayTest() never works
    // with a bookmark that was rolled back.
    if (SettingsStore::saveNow(m_defaults, destinationBookmarkKey)) {
        noteBookmark(bookmark->toData());
        return true;
    }
    // Whoever asked gives the folder up; a later write must not make it the library after all.
    if (previous.isValid())
        m_defaults.setValue(destinationBookmarkKey, previous);
    else
        m_defaults.remove(destinationBookmarkKey);
    return false;
}

void Preferences::chooseDestination()
{
    FileDialogs::FolderRequest request;
    request.title = tr("Choose the folder for your ripped music.");
    request.acceptLabel = tr("Choose");
    request.startFolder = localPath(m_destination);
    request.canCreateFolders = true;
    const std::optional<QString> chosen = m_dialogs->chooseFolder(request);
    if (!chosen || chosen->isEmpty())
        return;
    const QUrl folder = fileUrl(QDir::cleanPath(*chosen));
    // Stored before the folder is adopted: if the bookmark can't be made or saved, the current
    // library folder stays in use.
    if (!storeBookmark(folder))
        return;
    setDestination(folder);
    // Also when the same folder was chosen again: the library is read afresh.
    if (onDestinationChanged)
        onDestinationChanged();
}

QCoro::Task<bool> Preferences::restoreDestination()
{
    const auto data = storedData(m_defaults, destinationBookmarkKey);
    if (!data)
        co_return false;
    // The object may be destroyed while the coroutine waits, so members are reached through this
    // pointer afterwards. For the same reason the worker gets copies of the data and the mount
    // table source.
    QPointer<Preferences> self(this);
    // A hung mount must not hold the caller: the resolution runs on a thread of its own and its
    // late answer is dropped.
    // GCC 12: see src/README.md, co_await
    auto pending = withDeadline(m_restoreDeadline,
                                [data = *data, mountTable = m_mountTable] { return resolve(data, mountTable); });
    const auto resolution = co_await std::move(pending);
    // The outer optional is empty when no answer came in time, the inner one when the bookmark
    // couldn't be resolved. The pointer is tested first because nothing else matters once the
    // object is gone.
    if (!self || !resolution || !*resolution)
        co_return false;
    const auto &[folder, fresh] = **resolution;
    if (fresh) {
        self->m_defaults.setValue(destinationBookmarkKey, *fresh);
        self->noteBookmark(*fresh);
    }
    // Unlike a fresh choice by the user, finding the folder where it already was triggers no
    // callback; the result is still true.
    if (localPath(folder) != localPath(self->m_destination)) {
        self->setDestination(folder);
        if (self->onDestinationChanged)
            self->onDestinationChanged();
    }
    co_return true;
}

} // namespace ripwell
