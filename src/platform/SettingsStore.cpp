#include "platform/SettingsStore.h"

#include "platform/LocalPaths.h"
#include "platform/SetAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QFile>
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

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    // An empty file is an empty store; anything else that isn't an object is unreadable, and the
    // store then reads as empty.
    const auto parsed = settingsObject(device.readAll());
    if (!parsed)
        return device.size() == 0;
    const QJsonObject object = *parsed;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QVariant value = fromJson(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

// --- The file itself -----------------------------------------------------------------------------

// Settings files are small; anything larger is not one, and is never read whole.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// A path's bytes for a system call, as everywhere in the program: a carried byte of a name that
// is not UTF-8 goes back as that byte (platform/LocalPaths.h), where QFile::encodeName would lose it.
QByteArray encoded(const QString &path)
{
    return encodedPath(path);
}

// The bytes of the regular file at `path`, opened without blocking (a FIFO would wait for a
// writer) and, unless `followLink`, not through a final symbolic link. None when it is missing,
// not a regular file, too large or can't be read; `missing` tells the first case apart.
std::optional<QByteArray> readRegularFile(const QString &path, bool followLink, bool *missing = nullptr)
{
    if (missing)
        *missing = false;
    // Looked at before it is opened: opening some devices does something by itself.
    struct stat seen { };
    if ((followLink ? ::stat(encoded(path).constData(), &seen) : ::lstat(encoded(path).constData(), &seen)) != 0) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    if (!S_ISREG(seen.st_mode))
        return std::nullopt;
    const int fd =
        ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::optional<QByteArray> result;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize) {
        QByteArray bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 || bytes.size() + count > kMaxFileSize)
                break;
            if (count == 0) {
                result = bytes;
                break;
            }
            bytes.append(buffer, count);
        }
    }
    ::close(fd);
    return result;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

// A new file `name` holding `bytes`, flushed to the disk; never an existing one. `taken` tells
// when the name was in use.
bool createFile(const QString &name, const QByteArray &bytes, bool *taken = nullptr)
{
    const int fd = ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (taken)
        *taken = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) == 0 && written)
        return true;
    ::unlink(encoded(name).constData());
    return false;
}

// "<file>.corrupt", then "<file>.corrupt.1", "<file>.corrupt.2", … : the n-th name to try.
QString asideName(const QString &path, int n)
{
    return n == 0 ? path + QStringLiteral(".corrupt") : path + QStringLiteral(".corrupt.%1").arg(n);
}

// A copy of `bytes` under the first free aside name, read back; its name, or none. An earlier
// copy is never overwritten.
std::optional<QString> keepCopyAside(const QString &path, const QByteArray &bytes)
{
    for (int n = 0; n < 1000; ++n) {
        const QString name = asideName(path, n);
        bool taken = false;
        if (createFile(name, bytes, &taken)) {
            if (readRegularFile(name, false) == bytes)
                return name;
            ::unlink(encoded(name).constData());
            return std::nullopt;
        }
        if (!taken)
            return std::nullopt;
    }
    return std::nullopt;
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
    {
        QMutexLocker locker(&log.mutex);
        const QString file = log.standIns.value(filePath, filePath);
        if (log.recorded.contains({int(kind), file}))
            return;
        log.recorded.insert({int(kind), file});
        log.untaken.append(Trouble{kind, file, keptAs});
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { emit TroubleBoard::shared().recorded(); }, Qt::QueuedConnection);
}

// Before the store writes over the file at `path`: keeps a file that doesn't read as settings
// aside. False when what is there is no regular file (a link's target would be written in place
// of the link) or an unreadable file can't be kept; then nothing may be written.
bool keepUnreadableAside(const QString &path)
{
    bool missing = false;
    const auto bytes = readRegularFile(path, false, &missing);
    if (missing)
        return true;
    if (!bytes)
        return false;
    if (bytes->isEmpty() || settingsObject(*bytes))
        return true;
    const auto kept = keepCopyAside(path, *bytes);
    if (!kept)
        return false;
    record(Trouble::Kind::reset, path, *kept);
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    // The store writes a new file and renames it over the one at its path.
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    if (file && !keepUnreadableAside(file->fileName()))
        return false;
    // One flat object: the keys as QSettings spells them ("services/contact").
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(text) == text.size();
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
    struct stat info { };
    if (::lstat(encoded(filePath).constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return filePath; // a folder fails to open at once, and its writes fail
    if (S_ISLNK(info.st_mode)) {
        if (const auto bytes = readRegularFile(filePath, true)) {
            // The link gives way to a file of its own; its target is never written.
            for (int n = 0; n < 1000; ++n) {
                const QString temporary = filePath + QStringLiteral(".new-%1").arg(n);
                bool taken = false;
                if (createFile(temporary, *bytes, &taken)) {
                    if (::rename(encoded(temporary).constData(), encoded(filePath).constData()) != 0)
                        ::unlink(encoded(temporary).constData());
                    break;
                }
                if (!taken)
                    break;
            }
            // Also when the link stays: it reads, and the store refuses to write through it.
            return filePath;
        }
    }
    // A FIFO, a socket, a device, or a link to one of them or to nothing.
    if (const auto kept = setAside(filePath)) {
        record(Trouble::Kind::reset, filePath, *kept);
        return filePath;
    }
    // It can't be moved: the store gets a path below it, which can be neither read nor written
    // and never blocks.
    const QString standIn = filePath + QStringLiteral("/settings");
    {
        QMutexLocker locker(&troubleLog().mutex);
        troubleLog().standIns.insert(standIn, filePath);
    }
    record(Trouble::Kind::notSaved, filePath);
    return standIn;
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
        const auto bytes = readRegularFile(settings.fileName(), false);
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
