#include "platform/SettingsStore.h"

#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"
#include "platform/SetAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QStandardPaths>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::SettingsStore {

namespace {

// Bytes are written as {"data": "<base64>"}, so that they read back as bytes and not as text.
const QLatin1String kDataTag("data");

QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no infinities or NaN; such a value reads back as absent.
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue();
    }
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QJsonValue::fromVariant(value);
}

QVariant fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const QVariant number = value.toVariant(); // integers stay integers
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QJsonObject> settingsObject(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// --- The file itself -----------------------------------------------------------------------------

// The program's own settings file is a few kilobytes (its largest value is a folder's bookmark).
// A file a thousand times that size was not written by it, and reading one whole on the main
// thread would hold the window: it is never read, and is kept aside before the first write as a
// file that doesn't read is.
constexpr qint64 kMaxFileSize = 1024 * 1024;

// A path's bytes for a system call, as everywhere in the program: a carried byte of a name that
// is not UTF-8 goes back as that byte (platform/LocalPaths.h), where QFile::encodeName would lose it.
QByteArray encoded(const QString &path)
{
    return encodedPath(path);
}

// The bytes of the regular file at `path`, opened without blocking (a FIFO would wait for a
// writer) and not through a final symbolic link. None when it is missing, not a regular file, too
// large or can't be read; `missing` tells the first case apart.
std::optional<QByteArray> readRegularFile(const QString &path, bool *missing = nullptr)
{
    if (missing)
        *missing = false;
    // Looked at before it is opened: opening some devices does something by itself.
    struct stat seen { };
    if (::lstat(encoded(path).constData(), &seen) != 0) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    if (!S_ISREG(seen.st_mode))
        return std::nullopt;
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::optional<QByteArray> result;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize) {
        result = readUpTo(fd, info.st_size, kMaxFileSize);
        if (result && result->size() > kMaxFileSize)
            result.reset();
    }
    ::close(fd);
    return result;
}

// --- Troubles ------------------------------------------------------------------------------------

struct TroubleLog {
    QMutex mutex;
    QSet<std::pair<int, QString>> recorded;
    QList<Trouble> untaken;
    QHash<QString, QString> standIns; // a path given to a store in place of the settings file -> that file
};

TroubleLog &troubleLog()
{
    static TroubleLog log;
    return log;
}

void record(Trouble::Kind kind, const QString &filePath, const QString &keptAs = {})
{
    TroubleLog &log = troubleLog();
    QString file;
    {
        QMutexLocker locker(&log.mutex);
        file = log.standIns.value(filePath, filePath);
        if (log.recorded.contains({int(kind), file})) {
            // A file that was found unreadable as it was read is kept aside at the first write;
            // where it went joins the trouble if nobody has taken it yet.
            if (kind == Trouble::Kind::reset && !keptAs.isEmpty()) {
                for (Trouble &untaken : log.untaken) {
                    if (untaken.kind == kind && untaken.filePath == file && untaken.keptAs.isEmpty())
                        untaken.keptAs = keptAs;
                }
                locker.unlock();
                qWarning("Ripwell: the settings file %s was kept as %s.", qPrintable(file), qPrintable(keptAs));
            }
            return;
        }
        log.recorded.insert({int(kind), file});
        log.untaken.append(Trouble{kind, file, keptAs});
    }
    // Also for whoever reads the program's output: the alert may come later, or never.
    if (kind == Trouble::Kind::reset && keptAs.isEmpty())
        qWarning("Ripwell: the settings file %s couldn't be read; the settings start over, and it is kept aside at "
                 "the first change.",
                 qPrintable(file));
    else if (kind == Trouble::Kind::reset)
        qWarning("Ripwell: the settings file %s couldn't be read; it was kept as %s.", qPrintable(file),
                 qPrintable(keptAs));
    else
        qWarning("Ripwell: the settings file %s can't be written; changes last until the program quits.",
                 qPrintable(file));
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { emit TroubleBoard::shared().recorded(); }, Qt::QueuedConnection);
}

// --- What the store knows of the file -----------------------------------------------------------

// Which file is at a path, and whether it has changed: QSettings reads the file again only when its
// size or time of change differ from what it saw, and so does the store.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity identityOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// The file the store last read or wrote at a path, and whether it reads as settings: a write over
// that same file need not read it again.
struct KnownFile {
    FileIdentity identity;
    bool readable = false;
};

struct KnownFiles {
    QMutex mutex;
    QHash<QString, KnownFile> byPath;
};

KnownFiles &knownFiles()
{
    static KnownFiles known;
    return known;
}

void remember(const QString &path, const FileIdentity &identity, bool readable)
{
    KnownFiles &known = knownFiles();
    QMutexLocker locker(&known.mutex);
    known.byPath.insert(path, KnownFile{identity, readable});
}

std::optional<KnownFile> knownFile(const QString &path)
{
    KnownFiles &known = knownFiles();
    QMutexLocker locker(&known.mutex);
    const auto found = known.byPath.constFind(path);
    if (found == known.byPath.cend())
        return std::nullopt;
    return *found;
}

// The path the user's settings file is read from and written to, for the file at `path`: the path
// itself when a regular file, nothing or a folder is there. A symbolic link (a dotfile manager's)
// leads to the regular file it names, every link on the way resolved as the system resolves it, so
// that the file is written in place and the links stay. None for anything else: a FIFO, a socket,
// a device, or a link to one of them, to nothing or to itself.
std::optional<QString> settingsFileAt(const QString &path)
{
    struct stat info { };
    if (::lstat(encoded(path).constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return path; // a folder fails to open at once, and its writes fail
    if (!S_ISLNK(info.st_mode))
        return std::nullopt;
    const QString target = canonicalPath(path);
    struct stat seen { };
    if (target.isEmpty() || ::stat(encoded(target).constData(), &seen) != 0 || !S_ISREG(seen.st_mode))
        return std::nullopt;
    return target;
}

// The settings file that a store over `path` stands for (the path itself, unless the store was
// given a link's target or a stand-in).
QString settingsFileOf(const QString &path)
{
    TroubleLog &log = troubleLog();
    QMutexLocker locker(&log.mutex);
    return log.standIns.value(path, path);
}

void standIn(const QString &path, const QString &file)
{
    TroubleLog &log = troubleLog();
    QMutexLocker locker(&log.mutex);
    log.standIns.insert(path, file);
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    // Read no further than a settings file goes: a larger one is not read at all.
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    struct stat before { };
    const bool seen = file && ::fstat(file->handle(), &before) == 0;
    bool tooLarge = seen && before.st_size > kMaxFileSize;
    QByteArray text;
    if (!tooLarge) {
        text = device.read(kMaxFileSize + 1);
        tooLarge = text.size() > kMaxFileSize;
    }
    // An empty file is an empty store; anything else that isn't an object is unreadable, and the
    // store then reads as empty.
    const auto parsed = tooLarge ? std::nullopt : settingsObject(text);
    const bool readable = parsed || (!tooLarge && text.isEmpty());
    struct stat after { };
    if (seen && ::fstat(file->handle(), &after) == 0 && identityOf(after) == identityOf(before))
        remember(file->fileName(), identityOf(before), readable);
    // Said as it is found, when the settings start over, not at the first change: until then the
    // file stays where it is, untouched, and is kept aside whole by the first write.
    // A file that can't be kept aside (its folder is read-only) is told by the write that fails.
    if (file && !readable && ::access(encoded(QFileInfo(file->fileName()).path()).constData(), W_OK) == 0)
        record(Trouble::Kind::reset, file->fileName());
    if (parsed) {
        for (auto it = parsed->constBegin(); it != parsed->constEnd(); ++it) {
            const QVariant value = fromJson(it.value());
            if (value.isValid())
                map.insert(it.key(), value);
        }
    }
    // Unreadable counts as read, empty: a store's status keeps its first error only, and a format
    // error would hide every failed write after it.
    return true;
}

// Before the store writes the file at `path`: true when it may be replaced. The path the user's
// settings file names must still lead here (a link moved or made since the store opened keeps its
// file unwritten), and a file that doesn't read as settings, or is larger than any, is kept aside
// first. Reads the file only when it has changed since the store last read or wrote it and its size
// and time don't tell, and then no further than a settings file goes.
bool makeWayForWrite(const QString &path)
{
    if (settingsFileAt(settingsFileOf(path)) != path)
        return false;
    struct stat info { };
    if (::lstat(encoded(path).constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    const FileIdentity identity = identityOf(info);
    bool readable = false;
    if (const auto known = knownFile(path); known && known->identity == identity) {
        readable = known->readable;
    } else if (info.st_size <= kMaxFileSize) {
        bool missing = false;
        const auto bytes = readRegularFile(path, &missing);
        if (missing)
            return true;
        if (!bytes)
            return false;
        readable = bytes->isEmpty() || settingsObject(*bytes);
        remember(path, identity, readable);
    }
    if (readable)
        return true;
    // Moved, not copied: nothing of it is read, and the same file is kept whole.
    const auto kept = setAside(path);
    if (!kept)
        return false;
    record(Trouble::Kind::reset, path, *kept);
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    // The store writes a new file and renames it over the one at its path.
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && !makeWayForWrite(file->fileName())) {
        record(Trouble::Kind::notSaved, file->fileName());
        return false;
    }
    // One flat object: the keys as QSettings spells them ("services/contact").
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (device.write(text) != text.size()) {
        if (file)
            record(Trouble::Kind::notSaved, file->fileName());
        return false;
    }
    // The new file takes the path as it is, so the next write knows it without reading it.
    struct stat info { };
    if (file && file->flush() && ::fstat(file->handle(), &info) == 0)
        remember(file->fileName(), identityOf(info), true);
    return true;
}

} // namespace

QSettings::Format format()
{
    // Function-local statics are initialised once, whatever the thread.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    return registered;
}

QString applicationFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/ripwell/ripwell.json");
}

namespace {

// Tells once when a sync could not reach the file.
void noteStatus(const QSettings &settings)
{
    if (settings.status() == QSettings::AccessError)
        record(Trouble::Kind::notSaved, settings.fileName());
}

// QSettings takes "<file>.lock" at every write, and waits for it: what would block it there is
// cleared first.
void clearLock(const QString &filePath)
{
    makeLockPathSafe(filePath + QStringLiteral(".lock"));
}

// QSettings waits for "<file>.lock" without limit (for as long as another process holds it, and
// half a minute for a lock of another computer), so it is asked to write only once the lock was
// seen free: taken here, waiting at most `waitMilliseconds`, and given back at once. A lock that
// can't be made at all (a read-only folder) counts as free: QSettings then writes without one,
// or fails to write and says so.
bool lockIsFree(const QString &filePath, int waitMilliseconds)
{
    const QString lockPath = filePath + QStringLiteral(".lock");
    if (!makeLockPathSafe(lockPath))
        return false;
    QLockFile probe(lockPath);
    if (probe.tryLock(waitMilliseconds)) {
        probe.unlock();
        return true;
    }
    return probe.error() != QLockFile::LockFailedError;
}

// How long saveNow() waits for the lock; changes made a moment ago never wait.
constexpr int kSaveNowLockWaitMilliseconds = 300;
// How long the program, as it ends, waits for the lock to write what it still holds.
constexpr int kQuitLockWaitMilliseconds = 3000;
// A write that found the lock held is tried again after this, then after twice as long each
// time, up to the longest delay.
constexpr int kFirstRetryMilliseconds = 250;
constexpr int kLongestRetryMilliseconds = 4000;
// Held longer than this, the changes count as not saved (they are still kept and tried again).
constexpr qint64 kNotSavedAfterMilliseconds = 3000;

class Store : public QSettings {
public:
    Store(const QString &filePath, Format format) : QSettings(filePath, format) { noteStatus(*this); }
    // The last write happens as the store goes.
    ~Store() override { clearLock(fileName()); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            if (!lockIsFree(fileName(), 0)) {
                writeLater();
                return true;
            }
            m_lockHeldSince.invalidate();
            m_retryDelay = kFirstRetryMilliseconds;
        }
        const bool handled = QSettings::event(event);
        // Changes are written a moment after they are made, here.
        if (event->type() == QEvent::UpdateRequest)
            noteStatus(*this);
        return handled;
    }

private:
    // The changes stay held, and QSettings asks for no other write until one happened.
    void writeLater()
    {
        if (!m_lockHeldSince.isValid())
            m_lockHeldSince.start();
        else if (m_lockHeldSince.elapsed() >= kNotSavedAfterMilliseconds)
            record(Trouble::Kind::notSaved, fileName());
        if (m_retryPending)
            return;
        m_retryPending = true;
        QTimer::singleShot(m_retryDelay, this, [this] {
            m_retryPending = false;
            QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
        });
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryMilliseconds);
    }

    QElapsedTimer m_lockHeldSince;
    int m_retryDelay = kFirstRetryMilliseconds;
    bool m_retryPending = false;
};

// Makes what is at `filePath` safe to open; the path to give the store.
QString prepare(const QString &filePath)
{
    if (const auto file = settingsFileAt(filePath)) {
        // A link's target stands in for the link.
        if (*file != filePath)
            standIn(*file, filePath);
        return *file;
    }
    // A FIFO, a socket, a device, or a link to one of them, to nothing or to itself.
    if (const auto kept = setAside(filePath)) {
        record(Trouble::Kind::reset, filePath, *kept);
        return filePath;
    }
    // It can't be moved: the store gets a path below it, which can be neither read nor written
    // and never blocks.
    const QString standInPath = filePath + QStringLiteral("/settings");
    standIn(standInPath, filePath);
    record(Trouble::Kind::notSaved, filePath);
    return standInPath;
}

} // namespace

std::unique_ptr<QSettings> open(const QString &filePath)
{
    const QString path = prepare(filePath);
    clearLock(path);
    return std::make_unique<Store>(path, format());
}

std::unique_ptr<QSettings> openApplication()
{
    return open(applicationFilePath());
}

QSettings &application()
{
    // As the program ends, the store writes what it still holds. When another process holds the
    // lock all that time, the program ends without that write rather than not at all: a program
    // that never ends would also keep every later start from opening.
    struct Kept {
        std::unique_ptr<QSettings> store = openApplication();
        ~Kept()
        {
            if (!lockIsFree(store->fileName(), kQuitLockWaitMilliseconds))
                (void)store.release();
        }
    };
    static Kept kept;
    return *kept.store;
}

void writeApplicationNow()
{
    QSettings &store = application();
    if (lockIsFree(store.fileName(), kQuitLockWaitMilliseconds)) {
        store.sync();
        noteStatus(store);
    }
}

bool saveNow(QSettings &settings, const QString &key)
{
    bool saved = false;
    if (!lockIsFree(settings.fileName(), kSaveNowLockWaitMilliseconds)) {
        record(Trouble::Kind::notSaved, settings.fileName());
        return false;
    }
    settings.sync();
    if (settings.format() == format()) {
        // The status keeps the first error of the object's life, so the file itself is asked.
        const auto bytes = readRegularFile(settings.fileName());
        const auto object = bytes ? settingsObject(*bytes) : std::nullopt;
        saved = object && object->contains(key) && fromJson(object->value(key)) == settings.value(key);
    } else {
        // A store in one of Qt's own formats is read back by Qt.
        const QSettings written(settings.fileName(), settings.format());
        saved = settings.status() == QSettings::NoError && written.value(key) == settings.value(key);
    }
    if (!saved)
        record(Trouble::Kind::notSaved, settings.fileName());
    return saved;
}

QList<Trouble> takeTroubles(const QString &filePath)
{
    TroubleLog &log = troubleLog();
    QMutexLocker locker(&log.mutex);
    const QString file = log.standIns.value(filePath, filePath);
    QList<Trouble> taken;
    for (auto it = log.untaken.begin(); it != log.untaken.end();) {
        if (it->filePath == file) {
            taken.append(*it);
            it = log.untaken.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

TroubleBoard &TroubleBoard::shared()
{
    static TroubleBoard *board = [] {
        auto *created = new TroubleBoard;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *board;
}

} // namespace ripwell::SettingsStore
