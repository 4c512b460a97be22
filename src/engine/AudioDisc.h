#pragma once

#include "engine/Error.h"
#include "engine/TOC.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// An audio CD as loaded: the volume (or drive) it came from, its table of contents and one entry
// per audio track that has audio to read.
struct AudioDisc {
    struct Track {
        qint64 number = 0;
        double duration = 0;              // seconds
        QUrl fileURL;                     // the track's audio file (or its address on the drive)
        std::optional<QString> fileTitle; // a title carried by the file name
        std::optional<QString> performer; // the track's CD-Text performer

        bool operator==(const Track &) const = default;
        qint64 id() const { return number; }

        // The title a track file's name carries: the name without extension and leading
        // digits, trimmed; none when that is empty or "Audio Track".
        static std::optional<QString> titleFromFileName(const QUrl &fileURL);
    };

    enum class LoadErrorCode { accessDenied, noAudioTracks, timedOut };
    class LoadError : public CodedError<LoadErrorCode> {
    public:
        explicit LoadError(Code code);
        // With a message of its own, one that names the disc image at fault.
        LoadError(Code code, QString message) : CodedError(code, std::move(message)) { }
        static QString messageFor(Code code);
        // The message of a disc whose reading took longer than it may: a disc image is named as
        // the file that stopped answering, never as a drive or a dirty disc.
        static QString timedOutMessage(const QUrl &volumeURL);
    };

    // The name a disc without a title of its own goes by (a drive's disc without a CD-Text album
    // title); it never becomes an album's title.
    static constexpr QLatin1String untitledName{"Audio CD"};

    QUrl volumeURL;
    QString volumeName;
    TOC toc;
    QList<Track> tracks;
    std::optional<QString> performer; // the disc's CD-Text performer

    AudioDisc() = default;
    AudioDisc(QUrl volumeURL, QString volumeName, TOC toc, QList<Track> tracks);

    bool operator==(const AudioDisc &) const = default;

    // The disc's identity: its MusicBrainz disc ID.
    QString id() const { return toc.musicBrainzDiscID(); }

    // Blocking. A local folder is read as an audio-CD volume (".TOC.plist" and "N Title.aiff"
    // track files); anything else (a device node, a CUE sheet, another scheme) goes to the drive.
    // Throws LoadError, TOC::ParseError, PropertyListError or FileError.
    static AudioDisc load(const QUrl &volumeURL);

    // Reads the table of contents and tracks straight from a drive or disc image. A disc image
    // that can't be read throws an Error whose message names the file and says why.
    static AudioDisc loadFromDrive(const QUrl &url);

    // What a second read of a disc's source says of the disc shown from an earlier read of it.
    struct Recheck {
        enum class Kind {
            same,     // the disc shown, every track there to be read
            another,  // another disc: its table differs from the one shown
            cutShort, // the disc shown, but a file of it holds less than its tracks
        };
        Kind kind = Kind::same;
        QString message; // cutShort: the file at fault and what it lacks
    };
    // Compares `fresh`, the source read again, with `shown`. A table that differs is another disc,
    // unless it is the shown one cut short (the same tracks, none longer, one shorter: an image
    // file that lost its end). With the same table, each track of `tracks` (numbers of the shown
    // disc) read from a file of its own must still have that file, holding at least the audio of
    // its track. Blocking: reads the headers of those files, or opens the image again to name
    // the file that was cut.
    static Recheck recheck(const AudioDisc &shown, const AudioDisc &fresh, const QSet<qint64> &tracks);

    // Whether `volumeURL` names a disc image (its CUE sheet), told by the name alone.
    static bool namesDiscImage(const QUrl &volumeURL);

    // Whether what a disc was opened from is still there: a folder's table of contents, a disc
    // image's CUE sheet. A device node or another scheme always counts as there (the drive
    // listing tells about drives). Blocking: it looks at the file system.
    static bool sourceIsPresent(const QUrl &volumeURL);

private:
    static AudioDisc loadFolder(const QUrl &volumeURL);
};

// A disc image or disc folder the user opened, held open so that it is known by what was opened
// and not only by its name: renamed or moved on its drive, it is still there; deleted, or on a
// drive that was unmounted, it is gone. Holding it keeps its drive busy, so it is held only
// while the disc is being read anyway (during a rip).
class OpenedDiscSource {
public:
    // Blocking: opens the file or folder the URL names. A device node or another scheme is not
    // held; nor is anything that can't be opened.
    explicit OpenedDiscSource(const QUrl &volumeURL);
    ~OpenedDiscSource();
    OpenedDiscSource(const OpenedDiscSource &) = delete;
    OpenedDiscSource &operator=(const OpenedDiscSource &) = delete;

    // Whether the disc can still be read: by what was held (a folder still holds its table of
    // contents, a file is not deleted, and neither's drive was unmounted), or by its name
    // (AudioDisc::sourceIsPresent) when nothing is held. Blocking.
    bool isPresent() const;

private:
    QUrl m_url;
    int m_descriptor = -1;
    bool m_isFolder = false;
    // The file system's mount, as /proc/self/mountinfo numbers it; -1 when unknown.
    int m_mountId = -1;
};

} // namespace ripwell
