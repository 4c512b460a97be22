#pragma once

#include "librarymove/LibraryMove.h"
#include "librarymove/MoveLibrarySession.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell::MoveSheetRules {

// The sheet's title for a step (and, while running, its phase).
QString title(const MoveLibrarySession::Step &step);

// What the confirmation shows for a plan, and whether the move may go.
struct Confirmation {
    bool noEntries = false;
    // Free space is known (and not 0) and less than what still has to be copied.
    bool shortOfSpace = false;
    // The first path where a different file already is; only that one is named.
    std::optional<QString> conflict;
    // That path reaches one of the library's own files through a link: only another folder helps.
    bool conflictIsLibraryFile = false;
    // The folder already holds things, and none of them is in the way.
    bool showsInfoNote = false;
    bool canMove = false;

    bool operator==(const Confirmation &) const = default;
};
Confirmation confirmation(const LibraryMove::Plan &plan);

// The red warnings of a confirmation, in the order they show.
QStringList warnings(const Confirmation &confirmation);

// How far the running step's bar is filled, from 0 to 1: files while removing, else bytes.
double fraction(const LibraryMove::Progress &progress);

// "500 MB of 1 GB · 250 MB per second · about 2 sec left" while copying or checking;
// "3 of 10 files" while removing.
QString statusLine(const LibraryMove::Progress &progress, double bytesPerSecond);

// The folder a drop names: the first URL only, and only when it is a local file; none refuses
// the drop.
std::optional<QUrl> droppedFolder(const QList<QUrl> &urls);

// A folder as the sheet shows it: its path, with the home folder written "~".
QString folderDisplay(const QUrl &folder, const QString &home);
QString folderDisplay(const QUrl &folder);

// What a selection [start, end) of a text shortened in the middle stands for in the whole text:
// the part the "…" replaced is copied whole when the selection covers the mark.
QString wholeOfShown(const QString &whole, const QString &shown, int start, int end);

// "Contents": the number of files and their size.
QString contentsText(const LibraryMove::Plan &plan);

// The finished step's texts.
QString finishedSummary(const LibraryMove::Plan &plan);
// The kept originals' note, or the note on the old folder that remains; empty when neither.
QString finishedNote(const LibraryMove::Plan &plan, const LibraryMove::Removal &removal);

// The running step's explanation of its phase.
QString phaseExplanation(LibraryMove::Phase phase);

// The stopped step's message: the failure's own text, or the fixed text of a cancelled move.
QString stoppedMessage(const MoveLibrarySession::Step &step);

} // namespace ripwell::MoveSheetRules
