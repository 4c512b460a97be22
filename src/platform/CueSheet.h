#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <utility>

struct stat;

namespace ripwell {

// Opens a file of a disc image for reading without waiting on it: a named pipe or a device would
// block a plain open until another program answers. -errno on failure, -EINVAL for anything but a
// regular file.
int openRegularFile(const QByteArray &path, struct stat *seen);

// A CUE sheet as the program reads one: its bytes (no more than the file holds, never from a pipe),
// its text in any of the encodings tools write, its lines, the image files its FILE lines name and
// its TITLE and PERFORMER lines.
class CueSheet {
public:
    // Why a CUE sheet can't be read as one: not a regular file (a named pipe, a device, a
    // folder), larger than any sheet, more tracks than a CD holds, unreadable, no text (binary
    // data), TRACK numbers that don't run 1, 2, 3, …, an INDEX line no CD can have, no FILE line,
    // a FILE name that several files in the sheet's folder (or several folders on the way to it)
    // match but for letter case, a FILE line whose name isn't closed, or tracks of a CD+G disc
    // (audio with graphics, in sectors of 2,448 bytes).
    enum class Fault {
        none,
        notAFile,
        tooLarge,
        tooManyTracks,
        unreadable,
        notText,
        misnumberedTracks,
        impossibleIndex,
        noImageFile,
        ambiguousImageName,
        brokenFileLine,
        graphicsTracks
    };

    // The image file a CUE sheet's FILE line names: its absolute path as the sheet's text reads
    // (UTF-8, else Windows-1252), the file to open, which is the file of the line's very bytes, or
    // of the name in the other Unicode normal form, or the one file of the folder whose name
    // differs only in letter case, when only that one exists; and the line's file type in
    // capitals (BINARY, MOTOROLA, WAVE, …).
    struct ImageFile {
        QString path;
        QByteArray nativePath;
        QByteArray type;
    };

    // What a CUE sheet holds: its image files in the order it names them (one for a disc image
    // in one file, one per track for a sheet of track files), or why it can't be read, with the
    // line at fault or the names that match a FILE line but for letter case (and, when those are
    // folders, the folder of the FILE line they match).
    struct Files {
        Fault fault = Fault::none;
        QString faultLine;
        QList<ImageFile> files;
        QStringList sameButForCase;
        QString folderOfCase;
    };

    // A title and a performer of the disc or of one track.
    struct Text {
        std::optional<QString> title;
        std::optional<QString> performer;
    };

    // Whether `path` names a CUE sheet, by its ending (".cue" in any case): a disc image is opened
    // by its sheet, and any other source is a drive's device or a folder.
    static bool isSheetPath(const QString &path) { return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive); }

    // Reads no more of the sheet than the file holds, and never waits on a pipe.
    static Files files(const QString &cuePath);

    // The image file of a sheet that names one; none when the sheet can't be read (`fault` says
    // why) or names no file or several different ones.
    static std::optional<ImageFile> imageFile(const QString &cuePath, Fault *fault = nullptr);

    // The image file the first FILE line of a sheet names, the sheet read no further than that
    // line; none when the sheet can't be read or has no FILE line. For telling quickly which of
    // many sheets may name an image.
    static std::optional<ImageFile> firstImageFile(const QString &cuePath);

    // The lines of a sheet, without their line ends; none, with the reason, for a file that is no
    // sheet to read (and the error number in `openError` when the file can't be opened).
    static std::optional<QList<QByteArray>> readLines(const QString &cuePath, Fault *fault, int *openError = nullptr);
    // The image files of the sheet at `cuePath` whose lines are `lines`, after the checks that no
    // CD could have it.
    static Files files(const QString &cuePath, const QList<QByteArray> &lines);
    // The TITLE and PERFORMER lines: the disc's at 0, then by track number.
    static QList<Text> text(const QList<QByteArray> &lines);

    // A line of a sheet: its command in capitals, and what follows it.
    struct Line {
        QByteArray command;
        QByteArray rest;
    };
    static Line splitLine(const QByteArray &line);
    // The command of a line alone, in capitals.
    static QByteArray command(const QByteArray &line);
    // The name a FILE line gives and where what follows the name (its type) begins in `rest`;
    // none for a quoted name that isn't closed.
    static std::optional<std::pair<QByteArray, qsizetype>> fileName(const QByteArray &rest);
    // An INDEX line's number (0–99) and time in sectors; none for a line no CD can have.
    static std::optional<std::pair<int, qint64>> index(const QByteArray &rest);
    // A time "mm:ss:ff" in sectors; none for one no CD can have.
    static std::optional<qint64> frames(const QByteArray &text);
};

} // namespace ripwell
