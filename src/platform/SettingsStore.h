#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace ripwell {

// The application's settings live in one JSON file of our own format, so a stored value keeps its
// type: a Boolean reads back as a Boolean, bytes as bytes, text as text. Every part of the program
// reads and writes its keys through QSettings objects over that file.
namespace SettingsStore {

// The JSON settings format, registered with QSettings on first use (any thread).
QSettings::Format format();

// "<XDG config folder>/ripwell/ripwell.json" (the folder follows QStandardPaths' test mode).
QString applicationFilePath();

// A new settings object over the file at `filePath`, in the JSON format. A file that is missing,
// unreadable, not a JSON object of settings or larger than any settings file (it is then not read
// at all) reads as empty and is left alone until a value is written; before the first write over
// such a file it is moved to "<name>.corrupt" (numbered when that name is taken). Writes replace
// the file atomically, and read it again only when it changed since the store last read or wrote
// it. A symbolic link to a regular file (a dotfile manager's) is read through, and its target is
// written in place, through a new file beside it: the links stay. Before the file is opened:
// something that is not a regular file (a FIFO, a socket, a device, a link to one of them, to
// nothing or to itself) is set aside the same way, so that opening never blocks. A write that
// fails is recorded as a trouble, whatever made it fail.
// The lock QSettings takes at "<file>.lock" for every write is made safe before each write in the
// same way (makeLockPathSafe, SetAside.h), and a write waits for it only when it is free: while
// another process or another computer holds it, the changes are kept and tried again a moment
// later, and count as not saved (a trouble) when it stays held for a few seconds.
std::unique_ptr<QSettings> open(const QString &filePath);

// A new settings object over the application's own file. Objects over the same file share what
// they hold within the process, so a worker thread may open its own.
std::unique_ptr<QSettings> openApplication();

// The application's store for the main thread: opened on first use and kept for the run. As the
// program ends it writes what it still holds, waiting a few seconds at most for a held lock.
QSettings &application();

// Writes what the application's store holds now, as the program ends, before its worker threads
// and libraries go: waits a few seconds at most for a lock another process holds, and leaves the
// changes to the store's own last write when it stays held.
void writeApplicationNow();

// Writes what `settings` holds now and reads the file back: true when the file on disk holds the
// value of `key` that `settings` holds. Waits for a held lock a fraction of a second at most. A
// failure is also recorded as a trouble.
bool saveNow(QSettings &settings, const QString &key);

// What went wrong with a settings file; each kind is recorded once per file and run.
struct Trouble {
    enum class Kind {
        reset,    // the file couldn't be read and the settings start over; it is kept aside at the first write
        notSaved, // the file can't be written: changes last only until the program quits
    };
    Kind kind = Kind::notSaved;
    QString filePath; // the settings file
    QString keptAs;   // reset: where the old file now is; empty while it stays in place until the first write
    bool operator==(const Trouble &) const = default;
};

// Takes the troubles recorded for the file at `filePath` that nobody has taken yet. Any thread.
QList<Trouble> takeTroubles(const QString &filePath);

// Tells, on the main thread, that a trouble was recorded.
class TroubleBoard : public QObject {
    Q_OBJECT
public:
    static TroubleBoard &shared();
signals:
    void recorded();
};

} // namespace SettingsStore

} // namespace ripwell
