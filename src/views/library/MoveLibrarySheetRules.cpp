/*
 * Turns the state of a library move into what its sheet shows: titles, warnings, the fill of the
 * bar, status lines and closing texts. The functions keep no state of their own. A plan goes
 * through confirmation() first, and its result then feeds warnings(); while the move runs, the
 * same progress goes to fraction() and statusLine(). The rest deals with folders: taking one from
 * a drop, shortening it for display and copying a shortened text in full.
 */
#include "views/library/MoveLibrarySheetRules.h"

#include "engine/RipReport.h"
#include "platform/LocalPaths.h"
#include "views/kit/text/Formatters.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace ripwell::MoveSheetRules {

namespace {
// Gives these free functions a tr() whose context is the sheet's class name, so their texts are
// looked up among the sheet's own translations.
struct MoveLibrarySheetText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::MoveLibrarySheet)
};
} // namespace

QString title(const MoveLibrarySession::Step &step)
{
    using Kind = MoveLibrarySession::Step::Kind;
    switch (step.kind) {
    case Kind::choose:
    case Kind::checking:
        return MoveLibrarySheetText::tr("Move Library");
    case Kind::confirm:
        return MoveLibrarySheetText::tr("Move Your Library to This Folder?");
    case Kind::running:
        switch (step.progress.phase) {
        case LibraryMove::Phase::copying:
            return MoveLibrarySheetText::tr("Copying Your Library…");
        case LibraryMove::Phase::verifying:
            return MoveLibrarySheetText::tr("Checking Every Copy…");
        case LibraryMove::Phase::removing:
            return MoveLibrarySheetText::tr("Removing the Originals…");
        }
        // A phase outside the three cases leaves for the neutral title at the end; without this
        // break it would fall through to the title of a finished move.
        break;
    case Kind::finished:
        return MoveLibrarySheetText::tr("Your Library Has Moved");
    case Kind::failed:
        return MoveLibrarySheetText::tr("Your Library Wasn’t Moved");
    case Kind::cancelled:
        return MoveLibrarySheetText::tr("The Move Was Cancelled");
    }
    return MoveLibrarySheetText::tr("Move Library");
}

Confirmation confirmation(const LibraryMove::Plan &plan)
{
    // A plan that copies 10 GB with 4 GB free is short of space; with exactly 10 GB free it
    // passes, as the comparison is strict. Unknown free space doesn't block the move either.
    Confirmation result;
    result.noEntries = plan.entries.isEmpty();
    // A volume that reports 0 free bytes is as good as one that reports nothing: it can't be told.
    result.shortOfSpace = plan.availableBytes && *plan.availableBytes >= 1 && *plan.availableBytes < plan.bytesToCopy;
    if (!plan.conflicts.isEmpty()) {
        result.conflict = plan.conflicts.first();
        result.conflictIsLibraryFile = plan.libraryFileConflicts.contains(plan.conflicts.first());
    }
    result.showsInfoNote = plan.destinationHasItems && plan.conflicts.isEmpty();
    // Worked out last, from the three fields set above. The same three give the warnings, so
    // warnings() is empty exactly when the move may go.
    result.canMove = !result.conflict && !result.shortOfSpace && !result.noEntries;
    return result;
}

QStringList warnings(const Confirmation &confirmation)
{
    QStringList result;
    if (confirmation.noEntries)
        result << MoveLibrarySheetText::tr("There’s nothing in your library to move yet.");
    if (confirmation.shortOfSpace)
        result << MoveLibrarySheetText::tr("That folder’s drive doesn’t have enough free space.");
    // Removing the file in the way is advice only for a different file: one reached through a
    // link into the library is the user's music itself.
    if (confirmation.conflict && confirmation.conflictIsLibraryFile)
        result << MoveLibrarySheetText::tr(
                      "The file at “%1” in that folder is your library’s own file, reached through a link. "
                      "Choose another folder.")
                      .arg(*confirmation.conflict);
    else if (confirmation.conflict)
        result << MoveLibrarySheetText::tr(
                      "A different file is already at “%1”. Nothing is ever overwritten, so choose another folder "
                      "or remove that file.")
                      .arg(*confirmation.conflict);
    return result;
}

double fraction(const LibraryMove::Progress &progress)
{
    if (progress.phase == LibraryMove::Phase::removing)
        return progress.filesTotal >= 1 ? double(progress.filesDone) / double(progress.filesTotal) : 0.0;
    if (progress.bytesTotal < 1)
        return 0.0;
    // 300 MB of 1200 MB gives 0.25. The cap holds the bar at full if more bytes are done than the
    // total says.
    return std::min(1.0, double(progress.bytesDone) / double(progress.bytesTotal));
}

QString statusLine(const LibraryMove::Progress &progress, double bytesPerSecond)
{
    if (progress.phase == LibraryMove::Phase::removing)
        return MoveLibrarySheetText::tr("%1 of %2 files").arg(progress.filesDone).arg(progress.filesTotal);

    QString line = MoveLibrarySheetText::tr("%1 of %2")
                       .arg(formatFileSize(progress.bytesDone), formatFileSize(progress.bytesTotal));
    if (bytesPerSecond > 0) {
        const double remaining = double(progress.bytesTotal - progress.bytesDone) / bytesPerSecond;
        line += QStringLiteral(" · ")
            + MoveLibrarySheetText::tr("%1 per second").arg(formatFileSize(qint64(bytesPerSecond)));
        // 600 MB left at 200 MB per second gives 3 seconds. Under one second, or below zero when
        // the bytes done pass the total, no time is shown.
        if (remaining >= 1) {
            const QString left = formatShortDuration(remaining);
            if (!left.isEmpty())
                line += QStringLiteral(" · ") + MoveLibrarySheetText::tr("about %1 left").arg(left);
        }
    }
    return line;
}

std::optional<QUrl> droppedFolder(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return std::nullopt;
    const QUrl &first = urls.first();
    // An empty local path refuses the drop, and later URLs aren't tried in its place. Whether the
    // path is a folder isn't tested here.
    const QString path = localPath(first);
    if (path.isEmpty())
        return std::nullopt;
    // The session is handed an absolute path, whatever form the drag gave it.
    return fileUrl(QDir(path).absolutePath());
}

QString folderDisplay(const QUrl &folder, const QString &home)
{
    const QString path = folder.isLocalFile() ? localPath(folder) : folder.toString();
    // Drops a trailing slash, so that a home of “/home/user/” compares equal to the path
    // “/home/user”.
    const QString cleanHome = QDir::cleanPath(home);
    // An empty home would put a “~” before every absolute path, and a home of “/” would turn the
    // root itself into “~”.
    if (cleanHome.isEmpty() || cleanHome == QLatin1String("/"))
        return path;
    if (path == cleanHome)
        return QStringLiteral("~");
    // The added slash keeps “/home/user2” from passing for a folder inside “/home/user”;
    // “/home/user/Music” becomes “~/Music”.
    if (path.startsWith(cleanHome + u'/'))
        return QStringLiteral("~") + path.mid(cleanHome.size());
    return path;
}

QString folderDisplay(const QUrl &folder)
{
    return folderDisplay(folder, QDir::homePath());
}

QString wholeOfShown(const QString &whole, const QString &shown, int start, int end)
{
    // With whole “abcdefghij” and shown “ab…ij”, prefix and suffix are both 2. Selecting [1, 3),
    // the “b…”, maps to [1, 8) and gives “bcdefgh”.
    const qsizetype limit = qMin(whole.size(), shown.size());
    qsizetype prefix = 0;
    while (prefix < limit && whole.at(prefix) == shown.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Stopping at limit - prefix keeps the two ends from sharing a character. When both texts are
    // equal, the prefix takes all of it and positions map to themselves.
    while (suffix < limit - prefix && whole.at(whole.size() - 1 - suffix) == shown.at(shown.size() - 1 - suffix))
        ++suffix;
    // shown = whole's first `prefix` characters, the mark, whole's last `suffix` characters.
    const auto map = [&](qsizetype at, bool isEnd) -> qsizetype {
        at = qBound(qsizetype(0), at, shown.size());
        if (at <= prefix)
            return at;
        if (at >= shown.size() - suffix)
            return whole.size() - (shown.size() - at);
        // Reached inside a mark longer than one character: a start goes back to where the gap
        // begins and an end forward to where it stops, so the hidden part is included.
        return isEnd ? whole.size() - suffix : prefix;
    };
    const qsizetype from = map(start, false);
    const qsizetype to = map(end, true);
    return to > from ? whole.mid(from, to - from) : QString();
}

QString contentsText(const LibraryMove::Plan &plan)
{
    return MoveLibrarySheetText::tr("%1 files, %2").arg(plan.entries.size()).arg(formatFileSize(plan.totalBytes));
}

QString finishedSummary(const LibraryMove::Plan &plan)
{
    return MoveLibrarySheetText::tr(
               "All %1 files were copied and matched their checksums. Your library and new rips now use %2.")
        .arg(plan.entries.size())
        .arg(folderDisplay(plan.destination));
}

QString finishedNote(const LibraryMove::Plan &plan, const LibraryMove::Removal &removal)
{
    // Kept originals come first: when both cases hold, this note alone is shown.
    if (!removal.kept.isEmpty())
        return MoveLibrarySheetText::tr(
                   "%1 originals couldn’t be removed, or changed during the move, and are still in %2. Your library "
                   "doesn’t need them, so check them and delete them when you like.")
            .arg(removal.kept.size())
            .arg(folderDisplay(plan.source));
    if (removal.folderRemains)
        return MoveLibrarySheetText::tr(
            "The original folder also held other things, so it’s still there with those inside.");
    return {};
}

QString phaseExplanation(LibraryMove::Phase phase)
{
    switch (phase) {
    case LibraryMove::Phase::copying:
        return MoveLibrarySheetText::tr(
            "Your originals stay untouched for now. You can keep using your computer and listening to music.");
    case LibraryMove::Phase::verifying:
        return MoveLibrarySheetText::tr(
            "Each copy is being read back from the drive and compared with the original’s checksum.");
    case LibraryMove::Phase::removing:
        return MoveLibrarySheetText::tr("Every copy matched, and your library is now in its new folder.");
    }
    return {};
}

QString stoppedMessage(const MoveLibrarySession::Step &step)
{
    // Any kind but failed gets the cancelled text, so this is meant for those two steps.
    if (step.kind == MoveLibrarySession::Step::Kind::failed)
        return step.text;
    return MoveLibrarySheetText::tr("Your library is where it was, and the copies made so far have been removed.");
}

} // namespace ripwell::MoveSheetRules
