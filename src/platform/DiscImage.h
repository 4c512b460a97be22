#pragma once

#include "platform/CueSheet.h"
#include "platform/ImageAudio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <variant>
#include <vector>

namespace ripwell {

// A disc's table of contents as plain numbers: every track of every session in number order (on
// an enhanced CD the data track comes after the audio) and the lead-out of the last session, on
// the MSF scale.
struct DiscContents {
    struct Track {
        int number = 0;
        qint64 startSector = 0; // on the MSF scale: the first sector of the disc is 150
        bool isAudio = true;
        bool operator==(const Track &) const = default;
    };
    QList<Track> tracks;
    qint64 leadoutSector = 0;
    bool operator==(const DiscContents &) const = default;
};

// A CUE sheet and the image files it names, opened once: the sheet read, every file opened and
// held open while the image is read, and the table of contents laid out as the pressed disc's.
//
// Each track's sectors count at the size its TRACK line gives (a MODE1/2048 track holds 2,048
// bytes a sector, an audio track 2,352), so a data track before the audio moves no audio. Audio
// tracks follow one another as the files hold them; a PREGAP or POSTGAP line between two audio
// tracks is silence no file holds and no track's audio, so it takes no sector. A data track after
// the last audio track is the second session of an enhanced CD: it starts 11,400 sectors after the
// audio ends, whatever the image holds between (nothing, a PREGAP line, or the gap written out),
// so the last audio track is whole and the disc ID is the pressed disc's.
class DiscImage {
public:
    // Why an image can't be opened, with the file at fault.
    struct Fault {
        enum class Kind {
            sheetUnopenable,  // the sheet can't be opened: `error`
            sheet,            // the sheet can't be read as one: `sheet`
            missingFile,      // an image file the sheet names is missing
            fileUnopenable,   // an image file can't be opened: `error`
            notCDAudio,       // an image file holds no CD audio: `audio`, `type`
            unknownTrackMode, // a TRACK line of a mode no image of a CD holds: `line`
            noAudioCD,        // the files don't hold the disc the sheet describes
        };
        Kind kind = Kind::noAudioCD;
        QString path; // the sheet, or the image file at fault
        int error = 0;
        CueSheet::Files sheet;
        ImageAudio audio;
        QByteArray type;
        QString line;
    };

    // Opens the sheet at `cuePath` and every file it names, once each; never waits on a pipe.
    static std::variant<std::unique_ptr<DiscImage>, Fault> open(const QString &cuePath);
    ~DiscImage();

    DiscImage(const DiscImage &) = delete;
    DiscImage &operator=(const DiscImage &) = delete;

    const DiscContents &contents() const { return m_contents; }
    // The sheet's TITLE and PERFORMER lines: the disc's at 0, then by track number.
    const QList<CueSheet::Text> &text() const { return m_text; }
    // The image files in the order the sheet names them.
    const QList<CueSheet::ImageFile> &files() const { return m_files; }

    // Reads `count` bytes of audio from `byteOffset` bytes after sector 0 of the disc, 2,352 bytes
    // a sector; ENODATA when an image file has become shorter than when it was opened.
    qint64 readAudio(char *destination, qint64 count, qint64 byteOffset) const;
    // The image file that holds the byte at `byteOffset` of the audio, as the sheet reads.
    QString fileAt(qint64 byteOffset) const;

private:
    DiscImage() = default;

    DiscContents m_contents;
    QList<CueSheet::Text> m_text;
    QList<CueSheet::ImageFile> m_files;
    std::vector<int> m_descriptors;
    std::vector<ImageSegment> m_segments; // the audio tracks' parts of the files, in disc order
};

} // namespace ripwell
