#include "platform/DiscImage.h"

#include "platform/LocalPaths.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

// One sector of CD audio, as the disc's byte-wise view of its sectors counts every sector.
constexpr qint64 kAudioSectorBytes = 2352;
// Sector 0 of the disc lies at 150 on the MSF scale.
constexpr qint64 kMSFOffset = 150;
// Between the audio session of an enhanced CD and its data session: the audio session's lead-out
// (6,750 sectors), the data session's lead-in (4,500) and the data track's pregap (150).
constexpr qint64 kSessionGapSectors = 11400;

// The bytes a sector of a track holds in an image file, by its TRACK line's mode; none for a mode
// that no image of an audio CD holds (CDG: audio with subcode, which is read as no other track).
std::optional<qint64> sectorBytesOf(const QByteArray &mode)
{
    static const std::pair<QByteArrayView, qint64> sizes[] = {
        {"AUDIO", 2352},      {"MODE1/2048", 2048}, {"MODE1/2352", 2352}, {"MODE2/2048", 2048}, {"MODE2/2324", 2324},
        {"MODE2/2336", 2336}, {"MODE2/2352", 2352}, {"CDI/2336", 2336},   {"CDI/2352", 2352},
    };
    for (const auto &[name, bytes] : sizes)
        if (mode == name)
            return bytes;
    return std::nullopt;
}

// A place in the image files: a file (its index among the sheet's files) and a sector of it.
struct FilePlace {
    int file = 0;
    qint64 sector = 0;
    auto operator<=>(const FilePlace &) const = default;
};

// A track as the sheet gives it: the size of its sectors in the files, where its INDEX 00 and
// INDEX 01 lie (each in the file of the FILE line above it: a track's pregap may end one file and
// its audio begin the next), and the silence its PREGAP and POSTGAP lines add.
struct SheetTrack {
    int number = 0;
    bool isAudio = true;
    qint64 sectorBytes = kAudioSectorBytes;
    std::optional<FilePlace> index0;
    std::optional<FilePlace> index1;
    qint64 pregap = 0;
    qint64 postgap = 0;
};

using Fault = DiscImage::Fault;

Fault noAudioCD()
{
    Fault fault;
    fault.kind = Fault::Kind::noAudioCD;
    return fault;
}

// The tracks of a sheet, in order; a fault for a TRACK line of a mode no image holds, or INDEX
// lines outside a track or in an order no disc has.
std::variant<QList<SheetTrack>, Fault> sheetTracks(const QList<QByteArray> &lines)
{
    QList<SheetTrack> tracks;
    int file = -1;
    QByteArray lastName;
    for (const QByteArray &line : lines) {
        const QByteArray command = CueSheet::command(line);
        if (command != "FILE" && command != "TRACK" && command != "INDEX" && command != "PREGAP"
            && command != "POSTGAP")
            continue;
        const CueSheet::Line cue = CueSheet::splitLine(line);
        if (command == "FILE") {
            // As the sheet's files are counted: a line naming the file of the line before goes on in it.
            const auto name = CueSheet::fileName(cue.rest);
            if (!name)
                return noAudioCD();
            if (file >= 0 && name->first == lastName)
                continue;
            lastName = name->first;
            ++file;
        } else if (command == "TRACK") {
            const QByteArray mode = CueSheet::splitLine(CueSheet::splitLine(cue.rest).rest).command;
            const std::optional<qint64> bytes = sectorBytesOf(mode);
            if (!bytes) {
                Fault fault;
                fault.kind = Fault::Kind::unknownTrackMode;
                fault.line = QString::fromUtf8(line.trimmed().left(512));
                return fault;
            }
            if (file < 0)
                return noAudioCD();
            SheetTrack track;
            track.number = int(tracks.size() + 1); // the sheet's numbers were checked to run 1, 2, 3, …
            track.isAudio = mode == "AUDIO";
            track.sectorBytes = *bytes;
            tracks.append(track);
        } else if (tracks.isEmpty()) {
            return noAudioCD();
        } else if (command == "INDEX") {
            const auto index = CueSheet::index(cue.rest);
            if (!index)
                return noAudioCD();
            if (index->first == 0)
                tracks.last().index0 = FilePlace{file, index->second};
            else if (index->first == 1)
                tracks.last().index1 = FilePlace{file, index->second};
        } else {
            const std::optional<qint64> gap = CueSheet::frames(CueSheet::splitLine(cue.rest).command);
            (command == "PREGAP" ? tracks.last().pregap : tracks.last().postgap) = gap.value_or(0);
        }
    }
    FilePlace last;
    for (const SheetTrack &track : std::as_const(tracks)) {
        if (!track.index1)
            return noAudioCD();
        for (const auto &place : {track.index0, track.index1}) {
            if (!place)
                continue;
            if (*place < last)
                return noAudioCD();
            last = *place;
        }
    }
    return tracks;
}

// Where the tracks of a sheet lie on the disc, and which parts of the files hold the audio.
struct Layout {
    DiscContents contents;
    std::vector<ImageSegment> segments;
};

// Lays the tracks out on the disc from sector 0, the files read one after another. Each stretch of
// a file between two index places belongs to the track of the first (from a track's first index to
// the next track's), its sectors of that track's size. A data track after the last audio track
// opens the second session of an enhanced CD: its INDEX 01 lies 11,400 sectors after the audio's
// end, and what the files hold before it is no part of the disc. A PREGAP or POSTGAP line beside
// a data track otherwise takes its sectors (they lie in no audio track); between two audio tracks
// it takes none, so the audio the table gives is the audio the files hold. None when an index
// lies past the end of its file.
std::optional<Layout> layOut(const QList<SheetTrack> &tracks, const std::vector<ImageAudio> &audio,
                             const QList<CueSheet::ImageFile> &files, const std::vector<int> &descriptors)
{
    Layout layout;
    qsizetype lastAudio = -1;
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (tracks[i].isAudio)
            lastAudio = i;
    auto opensSecondSession = [&](qsizetype i) { return !tracks[i].isAudio && lastAudio >= 0 && i == lastAudio + 1; };

    // The index places in the order of the files, each with the track it begins or whose INDEX 01 it is.
    struct Mark {
        FilePlace place;
        qsizetype track;
        bool isIndex1;
    };
    std::vector<Mark> marks;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks[i].index0)
            marks.push_back({*tracks[i].index0, i, false});
        marks.push_back({*tracks[i].index1, i, true});
    }

    QList<qint64> starts(tracks.size());
    qint64 at = 0;           // the disc's sector where the next stretch goes
    qsizetype owner = 0;     // the track the stretch being read belongs to
    bool pastIndex1 = false; // whether it lies after that track's INDEX 01
    // Places a stretch of `sectors` sectors of `file` from its byte `startByte`.
    auto place = [&](int file, qint64 startByte, qint64 sectors) {
        if (opensSecondSession(owner) && !pastIndex1)
            return;
        if (tracks[owner].isAudio) {
            const ImageAudio &held = audio[size_t(file)];
            ImageSegment segment;
            segment.path = files[file].path;
            segment.fd = descriptors[size_t(file)];
            segment.fileOffset = held.dataOffset + startByte;
            segment.sectors = sectors;
            segment.dataBytes = std::clamp<qint64>(held.dataBytes - startByte, 0, sectors * kAudioSectorBytes);
            segment.discStart = at * kAudioSectorBytes;
            segment.bigEndian = held.format == ImageFormat::rawBigEndian;
            if (sectors > 0)
                layout.segments.push_back(segment);
        }
        at += sectors;
    };
    auto mark = std::as_const(marks).begin();
    for (int file = 0; file < int(files.size()); ++file) {
        const qint64 fileBytes = audio[size_t(file)].dataBytes;
        qint64 sector = 0;
        qint64 byte = 0;
        for (; mark != marks.cend() && mark->place.file == file; ++mark) {
            const qint64 size = tracks[owner].sectorBytes;
            const qint64 sectors = mark->place.sector - sector;
            // The last sector may be held only in part.
            if (byte + (sectors - 1) * size >= fileBytes && sectors > 0)
                return std::nullopt;
            place(file, byte, sectors);
            sector = mark->place.sector;
            byte += sectors * size;
            if (mark->track != owner) {
                // A track begins: the gaps its sheet gives beside a data track come before it.
                const SheetTrack &track = tracks[mark->track];
                const SheetTrack &before = tracks[mark->track - 1];
                if (!before.isAudio)
                    at += before.postgap;
                if (!opensSecondSession(mark->track) && (!track.isAudio || !before.isAudio))
                    at += track.pregap;
            }
            owner = mark->track;
            pastIndex1 = mark->isIndex1;
            if (pastIndex1) {
                if (opensSecondSession(owner))
                    at += kSessionGapSectors;
                starts[owner] = at;
            }
        }
        // The rest of the file, its last sector counted whole when it is held only in part.
        const qint64 size = tracks[owner].sectorBytes;
        place(file, byte, std::max<qint64>(0, (fileBytes - byte + size - 1) / size));
    }
    if (!tracks[owner].isAudio)
        at += tracks[owner].postgap;
    for (qsizetype i = 0; i < tracks.size(); ++i)
        layout.contents.tracks.append({tracks[i].number, starts[i] + kMSFOffset, tracks[i].isAudio});
    layout.contents.leadoutSector = at + kMSFOffset;
    return layout;
}

} // namespace

DiscImage::~DiscImage()
{
    for (const int fd : m_descriptors)
        ::close(fd);
}

std::variant<std::unique_ptr<DiscImage>, DiscImage::Fault> DiscImage::open(const QString &cuePath)
{
    auto fault = [](Fault::Kind kind, const QString &path, int error = 0) {
        Fault f;
        f.kind = kind;
        f.path = path;
        f.error = error;
        return f;
    };
    CueSheet::Files files;
    int openError = 0;
    const std::optional<QList<QByteArray>> lines = CueSheet::readLines(cuePath, &files.fault, &openError);
    if (!lines && openError != 0)
        return fault(Fault::Kind::sheetUnopenable, cuePath, openError);
    if (lines)
        files = CueSheet::files(cuePath, *lines);
    if (files.fault != CueSheet::Fault::none) {
        Fault f = fault(Fault::Kind::sheet, cuePath);
        f.sheet = files;
        return f;
    }

    std::unique_ptr<DiscImage> image(new DiscImage);
    image->m_files = files.files;
    std::vector<ImageAudio> audio;
    for (const CueSheet::ImageFile &file : std::as_const(files.files)) {
        // What is read is the very file checked here: a regular file, never a pipe or a device a
        // read would wait on.
        struct stat seen { };
        const int fd = openRegularFile(file.nativePath, &seen);
        if (fd < 0) {
            if (::stat(file.nativePath.constData(), &seen) != 0)
                return fault(Fault::Kind::missingFile, file.path);
            return fault(Fault::Kind::fileUnopenable, file.path, -fd);
        }
        image->m_descriptors.push_back(fd);
        const ImageAudio held = imageAudio(fd, file.type);
        if (!held.isCDAudio()) {
            Fault f = fault(Fault::Kind::notCDAudio, file.path);
            f.audio = held;
            f.type = file.type;
            return f;
        }
        audio.push_back(held);
    }

    auto parsed = sheetTracks(*lines);
    if (Fault *refused = std::get_if<Fault>(&parsed)) {
        refused->path = cuePath;
        refused->sheet = files;
        return *refused;
    }
    const QList<SheetTrack> tracks = std::get<QList<SheetTrack>>(std::move(parsed));
    std::optional<Layout> layout;
    if (!tracks.isEmpty())
        layout = layOut(tracks, audio, files.files, image->m_descriptors);
    if (!layout) {
        Fault f = fault(Fault::Kind::noAudioCD, cuePath);
        f.sheet = files;
        return f;
    }
    image->m_contents = std::move(layout->contents);
    image->m_segments = std::move(layout->segments);
    image->m_text = CueSheet::text(*lines);
    return image;
}

qint64 DiscImage::readAudio(char *destination, qint64 count, qint64 byteOffset) const
{
    return readImage(m_segments, destination, count, byteOffset);
}

QString DiscImage::fileAt(qint64 byteOffset) const
{
    for (const ImageSegment &segment : m_segments)
        if (byteOffset < segment.discEnd())
            return segment.path;
    return m_segments.empty() ? QString() : m_segments.back().path;
}

} // namespace ripwell
