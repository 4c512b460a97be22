/*
 * Reads one folder's items on the file queue and serves them as a flat list model that a file
 * filter narrows without reading the disk again. list() empties the rows and queues readFolder();
 * when that finishes, show() keeps the full listing in m_all, copies what passes() lets through
 * into m_items and emits listed(). setFileFilter() rebuilds m_items from m_all in the same way.
 * The queued job works on its own copy of the path and touches no member, so the members need no
 * lock.
 */
#include "views/desktop/FolderListing.h"

#include "library/FileQueue.h"
#include "platform/LocalPaths.h"

#include <QApplication>
#include <QCollator>
#include <QFutureWatcher>
#include <QIcon>
#include <QStyle>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace ripwell {

namespace {

// Reads `folder` by its bytes: every item but the hidden ones, a link taken as what it points to
// (a dangling one as a file).
QList<FolderListing::Item> readFolder(const QString &folder)
{
    QList<FolderListing::Item> items;
    const QByteArray bytes = encodedPath(folder);
    DIR *dir = ::opendir(bytes.constData());
    if (!dir)
        return items;
    // "/" stays as it is and gives "/etc"; "/home" gets its slash first and gives "/home/music".
    const QByteArray prefix = bytes.endsWith('/') ? bytes : bytes + '/';
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // This also drops "." and "..", which readdir() reports too.
        if (name.startsWith('.'))
            continue;
        struct stat seen { };
        // When fstatat() fails, st_mode is not looked at and the item counts as a file.
        const bool folder = ::fstatat(::dirfd(dir), entry->d_name, &seen, 0) == 0 && S_ISDIR(seen.st_mode);
        const QString path = decodedPath(prefix + name);
        items.append({path, shownName(decodedPath(name)), folder});
    }
    ::closedir(dir);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers: "Track 2" comes before "Track 10".
    collator.setNumericMode(true);
    std::stable_sort(items.begin(), items.end(),
                     [&collator](const FolderListing::Item &a, const FolderListing::Item &b) {
                         if (a.folder != b.folder)
                             return a.folder;
                         const int order = collator.compare(a.shown, b.shown);
                         // Two names shown alike (their odd bytes differ) keep one order: their bytes'.
                         return order != 0 ? order < 0 : encodedPath(a.path) < encodedPath(b.path);
                     });
    return items;
}

} // namespace

QStringList filterPatterns(const QString &filter)
{
    // The last parentheses count, so "Live (2001) (*.cue *.bin)" gives "*.cue" and "*.bin". Empty
    // ones give no pattern, which setFileFilter() takes as every file.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString inside = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    return inside.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

FolderListing::FolderListing(QObject *parent) : QAbstractListModel(parent)
{
}

FolderListing::~FolderListing() = default;

void FolderListing::list(const QString &folder)
{
    // The finished handler keeps this number. If folder 2 is asked for while 1 is still being
    // read, show(1) finds m_generation at 2 and drops the late result.
    const quint64 generation = ++m_generation;
    beginResetModel();
    m_folder = folder;
    m_all.clear();
    m_items.clear();
    m_listing = true;
    endResetModel();
    auto *watcher = new QFutureWatcher<QList<Item>>(this);
    // The watcher is a child of the model, so a model destroyed during the read gets no call.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        show(generation, watcher->result());
    });
    watcher->setFuture(runOnFileQueue([folder] { return readFolder(folder); }));
}

void FolderListing::refresh()
{
    // The argument refers to m_folder itself; list() then assigns the string to itself, which
    // changes nothing.
    list(m_folder);
}

void FolderListing::show(quint64 generation, const QList<Item> &all)
{
    // A folder left before it was read: its listing is of no use any more.
    if (generation != m_generation)
        return;
    beginResetModel();
    m_all = all;
    m_items.clear();
    for (const Item &item : std::as_const(m_all)) {
        if (passes(item))
            m_items.append(item);
    }
    m_listing = false;
    endResetModel();
    emit listed();
}

void FolderListing::setFileFilter(const QStringList &patterns, bool foldersOnly)
{
    m_patterns.clear();
    for (const QString &pattern : patterns) {
        if (pattern == QLatin1String("*"))
            continue;
        // The expression is anchored at both ends: "*.cue" matches "disc.cue" but not
        // "disc.cue.bak".
        m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                             QRegularExpression::CaseInsensitiveOption));
    }
    // A list of patterns holding "*" lets every file through.
    if (patterns.contains(QStringLiteral("*")))
        m_patterns.clear();
    m_foldersOnly = foldersOnly;
    // While a folder is being read m_all is empty, so this yields no rows; show() applies the new
    // filter later.
    beginResetModel();
    m_items.clear();
    for (const Item &item : std::as_const(m_all)) {
        if (passes(item))
            m_items.append(item);
    }
    endResetModel();
}

bool FolderListing::passes(const Item &item) const
{
    // Folders pass whatever the patterns say, so they can still be opened.
    if (item.folder)
        return true;
    if (m_foldersOnly)
        return false;
    if (m_patterns.isEmpty())
        return true;
    return std::any_of(m_patterns.begin(), m_patterns.end(),
                       [&item](const QRegularExpression &pattern) { return pattern.match(item.shown).hasMatch(); });
}

int FolderListing::rowOf(const QString &path) const
{
    // Searches the filtered rows, so an item the filter hides gives -1.
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).path == path)
            return int(row);
    }
    return -1;
}

int FolderListing::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FolderListing::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.shown;
    case Qt::DecorationRole:
        return QApplication::style()->standardIcon(item.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    case PathRole:
        return item.path;
    case IsFolderRole:
        return item.folder;
    default:
        return {};
    }
}

} // namespace ripwell
