/*
 * Turns desktop entries into programs that can be launched with files, and picks the program for a
 * MIME type. A small key-file reader supplies raw values both for the entries and for the
 * mimeapps.list files; escapes are undone later, when a value is used, because lists need
 * different treatment from plain strings. DesktopEntry::read checks and fills an entry, and
 * commandLines then splits its command and puts the file names in. The lookups under
 * DesktopEntries walk the user's folders before the system ones and end in DesktopEntry::read.
 * Environment variables and files are read afresh on each call, with nothing cached here.
 */
#include "platform/DesktopEntry.h"

#include "platform/LocalPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace ripwell {

namespace {

using Group = QList<std::pair<QString, QString>>;

// The groups of a key file (desktop entries and mimeapps.list share the format), raw values.
QHash<QString, Group> readKeyFile(const QString &path)
{
    // A file that can't be opened gives the same empty result as one without keys, so callers need
    // only one check.
    QHash<QString, Group> groups;
    QFile file;
    if (!openFile(file, path, QIODevice::ReadOnly))
        return groups;
    QString group;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &rawLine : lines) {
        // Trimming also takes off the carriage return of a file with Windows line ends, which
        // would otherwise keep a header from ending in "]".
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // The first "=" divides the line, so "Exec=app --x=1" keeps "app --x=1" whole. Lines with
        // an empty key, and keys before the first group header, are skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || group.isEmpty())
            continue;
        // A group enters the map with its first key, so a header with nothing under it counts as
        // absent. A header that appears twice adds to the same group.
        groups[group].append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return groups;
}

// The first of several equal keys wins. A missing key and an empty value both come back empty;
// hasKey tells them apart.
QString rawValue(const Group &group, const QString &key)
{
    for (const auto &[k, v] : group)
        if (k == key)
            return v;
    return {};
}

// Lets localizedValue accept a translation that is present but empty instead of passing on to the
// next candidate.
bool hasKey(const Group &group, const QString &key)
{
    for (const auto &entry : group)
        if (entry.first == key)
            return true;
    return false;
}

// The escapes of a string value: \s \n \t \r \\ (and \; inside a list, kept for the split).
QString unescaped(const QString &value, bool keepListSeparators = false)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and stays as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            result.append(u' ');
            break;
        case 'n':
            result.append(u'\n');
            break;
        case 't':
            result.append(u'\t');
            break;
        case 'r':
            result.append(u'\r');
            break;
        case '\\':
            result.append(u'\\');
            break;
        case ';':
            // For a list the escaped separator must survive this pass: listValue splits afterwards
            // and could no longer tell it from a real one.
            if (keepListSeparators)
                result.append(QStringLiteral("\\;"));
            else
                result.append(u';');
            break;
        // An unknown escape keeps its backslash. Exec depends on this: \" and \$ pass through here
        // untouched and are resolved by splitExec, the second layer of escaping.
        default:
            result.append(u'\\').append(next);
            break;
        }
    }
    return result;
}

// Splits a raw list at its semicolons. The usual closing semicolon adds no empty item: "a;b\;c;"
// gives "a" and "b;c".
QStringList listValue(const QString &raw)
{
    QStringList items;
    QString current;
    const QString value = unescaped(raw, true);
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u';') {
            current.append(u';');
            ++i;
        } else if (value[i] == u';') {
            if (!current.isEmpty())
                items.append(current);
            current.clear();
        } else {
            current.append(value[i]);
        }
    }
    if (!current.isEmpty())
        items.append(current);
    return items;
}

// Name[de_DE], then Name[de], then Name.
QString localizedValue(const Group &group, const QString &key)
{
    const QString locale = QLocale().name();
    const QString language = locale.section(u'_', 0, 0);
    // For de_DE this tries "Name[de_DE]" and then "Name[de]"; the key without a suffix is the last
    // resort below.
    for (const QString &suffix : {locale, language}) {
        const QString localizedKey = key + u'[' + suffix + u']';
        if (!suffix.isEmpty() && hasKey(group, localizedKey))
            return unescaped(rawValue(group, localizedKey));
    }
    return unescaped(rawValue(group, key));
}

// Exact and case-sensitive: "True", "1" and a missing key all count as false.
bool isTrue(const QString &raw)
{
    return raw == QLatin1String("true");
}

// One word of an Exec line with its quotes removed. The flag remembers that some part of the word
// was quoted, because commandLines puts no file names into such a word.
struct ExecToken {
    QString text;
    bool quoted = false;
};

// Splits a command as desktop entries write it: words separated by spaces, or double-quoted with
// \" \` \$ \\ as escapes. Nothing when a quote is left open.
std::optional<QList<ExecToken>> splitExec(const QString &exec)
{
    QList<ExecToken> tokens;
    ExecToken current;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // Inside quotes a backslash before any other character is an ordinary character and
            // stays in the word.
            if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current.text.append(exec[++i]);
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current.text.append(c);
            }
        } else if (c == u'"') {
            // Opening a quote already starts a word, so "" yields an empty argument. Quotes may
            // begin in the middle of a word: --x="a b" becomes the single word --x=a b, marked as
            // quoted throughout.
            inQuotes = true;
            inWord = true;
            current.quoted = true;
        } else if (c == u' ' || c == u'\t') {
            // Only a started word is stored, so a run of spaces makes no empty arguments. The
            // exchange also resets the quoted flag for the next word.
            if (inWord)
                tokens.append(std::exchange(current, {}));
            inWord = false;
        } else {
            current.text.append(c);
            inWord = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inWord)
        tokens.append(current);
    return tokens;
}

// The letters of the field codes in one word ("%%" is a plain percent sign, not a code).
QString fieldCodes(const QString &word)
{
    QString codes;
    // Stops one short of the end, so a lone "%" in last place is no code. Both characters of a
    // pair are consumed, so "%%f" holds no code while "%%%f" holds "f".
    for (qsizetype i = 0; i + 1 < word.size(); ++i) {
        if (word[i] != u'%')
            continue;
        if (word[++i] != u'%')
            codes.append(word[i]);
    }
    return codes;
}

// The form that %u and %U hand over: percent-encoded, so a space in a file name becomes %20.
QString fileUri(const QString &path)
{
    return fileUrl(path).toString(QUrl::FullyEncoded);
}

// Maps an alias to the type's main name so that two spellings of one type compare equal. A type
// unknown to the database keeps its own name and can still match an identical spelling.
QString canonicalMimeName(const QMimeDatabase &db, const QString &name)
{
    const QMimeType type = db.mimeTypeForName(name);
    return type.isValid() ? type.name() : name;
}

// The absolute folders of a colon-separated variable, in order. The fallback applies when the
// variable is unset or empty; if it holds nothing but relative paths, the result is an empty list.
QStringList splitPathList(const QByteArray &variable, const QString &fallback)
{
    QString value = qEnvironmentVariable(variable.constData());
    if (value.isEmpty())
        value = fallback;
    QStringList folders;
    for (const QString &folder : value.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    return folders;
}

// A relative value is treated like an unset one, and the folder under the user's home is used.
QString homeFolder(const QByteArray &variable, const QString &underHome)
{
    const QString value = qEnvironmentVariable(variable.constData());
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + underHome;
}

// Every entry id in one applications folder, with its file; subfolders give "sub-name.desktop".
QList<std::pair<QString, QString>> entriesIn(const QString &folder)
{
    QList<std::pair<QString, QString>> entries;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.append({root.relativeFilePath(path).replace(u'/', u'-'), path});
    }
    // The iterator promises no order, so sorting makes lookups repeatable. When "a-b.desktop" and
    // "a/b.desktop" share an id, the path breaks the tie and the flat file comes first, since "-"
    // sorts before "/".
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The mimeapps.list files in the order the XDG association rules read them.
QStringList mimeAppsFiles()
{
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    QStringList folders{homeFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))};
    folders += splitPathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders += DesktopEntries::userApplicationFolders();
    folders += DesktopEntries::systemApplicationFolders();
    QStringList files;
    // Folder order outranks desktop order: with XDG_CURRENT_DESKTOP=X:Y, each folder gives
    // x-mimeapps.list, y-mimeapps.list and mimeapps.list before the next folder is considered.
    for (const QString &folder : folders) {
        for (const QString &desktop : desktops)
            files.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

} // namespace

// Nothing comes back for an entry that isn't an application, is marked Hidden, names a TryExec
// program that can't be found or run, or offers no way to start. The caller passes the id because
// a file in a subfolder has an id that differs from its file name.
std::optional<DesktopEntry> DesktopEntry::read(const QString &path, const QString &id)
{
    const QHash<QString, Group> groups = readKeyFile(path);
    const auto found = groups.constFind(QStringLiteral("Desktop Entry"));
    if (found == groups.constEnd())
        return std::nullopt;
    const Group &group = *found;
    if (rawValue(group, QStringLiteral("Type")) != QLatin1String("Application")
        || isTrue(rawValue(group, QStringLiteral("Hidden"))))
        return std::nullopt;
    const QString tryExec = unescaped(rawValue(group, QStringLiteral("TryExec")));
    // An absolute TryExec is tested directly for execute permission; a bare name is searched for
    // in PATH.
    if (!tryExec.isEmpty()
        && (QDir::isAbsolutePath(tryExec) ? ::access(encodedPath(tryExec).constData(), X_OK) != 0
                                          : QStandardPaths::findExecutable(tryExec).isEmpty()))
        return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = localizedValue(group, QStringLiteral("Name"));
    entry.exec = unescaped(rawValue(group, QStringLiteral("Exec")));
    entry.icon = unescaped(rawValue(group, QStringLiteral("Icon")));
    entry.mimeTypes = listValue(rawValue(group, QStringLiteral("MimeType")));
    entry.dbusActivatable = isTrue(rawValue(group, QStringLiteral("DBusActivatable")));
    // An entry started over D-Bus may lack a command. It is accepted here, but commandLines gives
    // nothing for it.
    if (entry.exec.isEmpty() && !entry.dbusActivatable)
        return std::nullopt;
    return entry;
}

// The id without its ".desktop" ending, which is eight characters long.
QString DesktopEntry::busName() const
{
    QString name = id;
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

// Derived from the bus name: "org.example.My-App" becomes "/org/example/My_App". Hyphens have to
// go because D-Bus object paths don't allow them.
QString DesktopEntry::objectPath() const
{
    QString path = busName();
    path.replace(u'.', u'/').replace(u'-', u'_');
    return u'/' + path;
}

// One argument list per process to start, program first. Nothing when the command is empty, has an
// open quote or takes its program from a field code.
std::optional<QList<QStringList>> DesktopEntry::commandLines(const QStringList &paths) const
{
    const std::optional<QList<ExecToken>> tokens = splitExec(exec);
    if (!tokens || tokens->isEmpty())
        return std::nullopt;

    // The program itself never comes from a field code: with "%i" of an entry without an icon,
    // or "%f" in first place, a file would become the program that runs.
    const ExecToken &program = tokens->first();
    if (!program.quoted && !fieldCodes(program.text).isEmpty())
        return std::nullopt;

    // How the files reach the program: all at once where %F or %U stands, one process per file for
    // %f or %u, or added at the end when the command has no place for them. The first unquoted
    // word with such a code decides.
    enum class Mode { appendAll, list, single };
    Mode mode = Mode::appendAll;
    for (const ExecToken &token : *tokens) {
        if (token.quoted)
            continue;
        if (token.text == QLatin1String("%F") || token.text == QLatin1String("%U")) {
            mode = Mode::list;
            break;
        }
        // Looks inside the word too, so "--file=%f" also means one process per file.
        const QString codes = fieldCodes(token.text);
        if (codes.contains(u'f') || codes.contains(u'u')) {
            mode = Mode::single;
            break;
        }
    }

    // One argument vector for the given files (all of them, or the one file of a single launch).
    auto expand = [&](const QStringList &files) {
        QStringList arguments;
        for (const ExecToken &token : *tokens) {
            if (token.quoted) {
                // A quoted argument is used as written: a file name never lands inside a string
                // that the program might hand to a shell.
                arguments.append(QString(token.text).replace(QLatin1String("%%"), QLatin1String("%")));
                continue;
            }
            // %F and %U expand to one argument per file, which works only when they are the whole
            // word. Within a longer word they fall to the default case below and are dropped.
            if (token.text == QLatin1String("%F")) {
                arguments += files;
                continue;
            }
            if (token.text == QLatin1String("%U")) {
                for (const QString &file : files)
                    arguments.append(fileUri(file));
                continue;
            }
            // Becomes two arguments, or none at all when the entry has no icon.
            if (token.text == QLatin1String("%i")) {
                if (!icon.isEmpty())
                    arguments << QStringLiteral("--icon") << icon;
                continue;
            }
            QString word;
            for (qsizetype i = 0; i < token.text.size(); ++i) {
                const QChar c = token.text[i];
                if (c != u'%' || i + 1 == token.text.size()) {
                    word.append(c);
                    continue;
                }
                switch (token.text[++i].unicode()) {
                case '%':
                    word.append(u'%');
                    break;
                case 'f':
                    if (!files.isEmpty())
                        word.append(files.first());
                    break;
                case 'u':
                    if (!files.isEmpty())
                        word.append(fileUri(files.first()));
                    break;
                case 'c':
                    word.append(name);
                    break;
                case 'k':
                    word.append(path);
                    break;
                default:
                    break; // deprecated or unknown codes are dropped
                }
            }
            // A word that came out empty, such as "%f" without files, is left out instead of
            // reaching the program as an empty argument. A quoted empty argument was already added
            // above and stays.
            if (!word.isEmpty())
                arguments.append(word);
        }
        if (mode == Mode::appendAll)
            arguments += files;
        return arguments;
    };

    QList<QStringList> lines;
    // For "app %f" two paths give two command lines. Without paths there is still one, so the
    // program can start with no file.
    if (mode == Mode::single && !paths.isEmpty()) {
        for (const QString &file : paths)
            lines.append(expand({file}));
    } else {
        lines.append(expand(paths));
    }
    for (const QStringList &line : lines)
        if (line.isEmpty())
            return std::nullopt;
    return lines;
}

// Whether the entry's MimeType list covers the type: by a wildcard, by the same name, or through
// the MIME database, where a declared parent type covers its subtypes.
bool DesktopEntry::declares(const QString &mimeType) const
{
    const QMimeDatabase db;
    const QMimeType target = db.mimeTypeForName(mimeType);
    for (const QString &declared : mimeTypes) {
        if (declared.endsWith(QLatin1String("/*"))) {
            if (mimeType.startsWith(declared.chopped(1)))
                return true;
            continue;
        }
        if (declared == mimeType)
            return true;
        // A type the database doesn't know has no parents to follow, so only the wildcard and
        // exact comparisons can match it.
        if (!target.isValid())
            continue;
        const QMimeType declaredType = db.mimeTypeForName(declared);
        // A program that declares text/plain is thus accepted for text/x-csrc, which inherits from
        // it. Resolving the declared name first makes aliases work as well.
        if (declaredType.isValid() && target.inherits(declaredType.name()))
            return true;
    }
    return false;
}

namespace DesktopEntries {

QStringList userApplicationFolders()
{
    return {homeFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/applications")};
}

// Keeps the order of XDG_DATA_DIRS, which is the order of precedence for lookups.
QStringList systemApplicationFolders()
{
    QStringList folders;
    for (const QString &folder : splitPathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(folder + QStringLiteral("/applications"));
    return folders;
}

// Looks an id up folder by folder. The first file found settles the result even if it can't be
// used, so a Hidden copy in the user's folder masks the system's entry.
std::optional<DesktopEntry> find(const QString &id, const QStringList &folders)
{
    // The id is joined to a folder path below, and ids carry "-" where a path has "/", so an id
    // with a slash can't be valid.
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString &folder : folders) {
        const QString direct = folder + u'/' + id;
        if (pathExists(direct))
            return DesktopEntry::read(direct, id);
        // Only an id with a hyphen can stand for a file in a subfolder ("sub-name.desktop" for
        // sub/name.desktop), so the slower walk through the whole tree is skipped for others.
        if (!id.contains(u'-'))
            continue;
        for (const auto &[entryId, path] : entriesIn(folder))
            if (entryId == id)
                return DesktopEntry::read(path, id);
    }
    return std::nullopt;
}

// Tries three sources in turn: the configured defaults, the added associations, then any installed
// entry that declares the type. An id that leads to no usable entry is passed over, so a default
// that was uninstalled doesn't end the search.
std::optional<DesktopEntry> defaultApplication(const QString &mimeType)
{
    const QMimeDatabase db;
    const QString wanted = canonicalMimeName(db, mimeType);
    const QStringList folders = userApplicationFolders() + systemApplicationFolders();

    struct Associations {
        QStringList defaults, added, removed;
    };
    // Kept per file and in reading order, so that an earlier file's choice goes before a later
    // one's. Removals are pooled from all the files instead.
    QList<Associations> files;
    QSet<QString> removed;
    for (const QString &path : mimeAppsFiles()) {
        const QHash<QString, Group> groups = readKeyFile(path);
        if (groups.isEmpty())
            continue;
        Associations associations;
        // The list values under every key that means the wanted type, alias spellings included, in
        // file order.
        auto idsFor = [&](const QString &groupName) {
            QStringList ids;
            for (const auto &[key, value] : groups.value(groupName))
                if (canonicalMimeName(db, key) == wanted)
                    ids += listValue(value);
            return ids;
        };
        associations.defaults = idsFor(QStringLiteral("Default Applications"));
        associations.added = idsFor(QStringLiteral("Added Associations"));
        for (const QString &id : idsFor(QStringLiteral("Removed Associations")))
            removed.insert(id);
        files.append(associations);
    }

    for (const Associations &associations : files)
        for (const QString &id : associations.defaults)
            if (auto entry = find(id, folders))
                return entry;
    // Runs after all files are read because the pooled removals apply here. The defaults above are
    // not filtered by them.
    for (const Associations &associations : files)
        for (const QString &id : associations.added)
            if (!removed.contains(id))
                if (auto entry = find(id, folders))
                    return entry;

    // An id found in an earlier folder hides the same id further down.
    QSet<QString> seen;
    for (const QString &folder : folders) {
        for (const auto &[id, path] : entriesIn(folder)) {
            if (seen.contains(id))
                continue;
            // Recorded before the entry is checked or read, so one that is removed, Hidden or
            // otherwise unusable still hides its namesake in a later folder.
            seen.insert(id);
            if (removed.contains(id))
                continue;
            std::optional<DesktopEntry> entry = DesktopEntry::read(path, id);
            if (entry && entry->declares(mimeType))
                return entry;
        }
    }
    return std::nullopt;
}

} // namespace DesktopEntries

} // namespace ripwell
