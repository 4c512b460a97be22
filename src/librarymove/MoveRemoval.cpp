#include "librarymove/LibraryMove.h"

#include "librarymove/MoveFiles.h"

#include <QSet>

#include <unistd.h>

namespace ripwell::LibraryMove {

using namespace detail;

namespace {

// Deleting is the one step that cannot be undone, so an original goes only while it is the very
// file that was planned (same identity, size, dates) and its verified copy is still in place.
bool mayDelete(const QString &original, const QString &copy, const Entry &entry)
{
    if (!isUnchanged(original, entry))
        return false;
    const auto st = lstatPath(original);
    if (!st || st->st_dev != entry.device || st->st_ino != entry.inode || changeTime(*st) != entry.changed)
        return false;
    const auto there = lstatPath(copy);
    return there && S_ISREG(there->st_mode) && there->st_size == entry.size;
}

} // namespace

Removal removeOriginals(const Plan &plan, const ProgressAction &progress)
{
    const QString root = standardPath(plan.source);
    const QString destination = standardPath(plan.destination);
    const int filesTotal = int(plan.entries.size());
    const qsizetype rootDepth = root.count(QLatin1Char('/'));

    Removal removal;
    QSet<QString> folders;
    Reporter reporter(progress, Phase::removing, 0, filesTotal);
    for (int i = 0; i < filesTotal; ++i) {
        const Entry &entry = plan.entries.at(i);
        const QString original = joined(root, entry.relativePath);
        if (!mayDelete(original, joined(destination, entry.relativePath), entry)
            || ::unlink(encoded(original).constData()) != 0) {
            removal.kept.append(entry.relativePath);
            continue;
        }
        removal.removed += 1;
        for (QString folder = original.left(original.lastIndexOf(QLatin1Char('/')));
             folder.count(QLatin1Char('/')) > rootDepth && folder.startsWith(root + QLatin1Char('/'));
             folder = folder.left(folder.lastIndexOf(QLatin1Char('/'))))
            folders.insert(folder);
        reporter.throttled(0, i + 1);
    }
    for (const QString &folder : sortDeepestFirst(QStringList(folders.begin(), folders.end())))
        removeIfEmpty(folder);
    removal.folderRemains = !removeIfEmpty(root);
    return removal;
}

} // namespace ripwell::LibraryMove
