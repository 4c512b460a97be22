#pragma once

#include <QString>

#include <memory>

namespace TagLib {
class FileStream;
}

namespace ripwell {

// A music file handed to the tag library for reading. Opened the way the library reads its own
// small files (openRegularFileForReading): read-only, so that reading tags is never a change to
// sync and backup tools; not through a link put in the track's place; and never waiting on a FIFO
// or device that took a track's name after it was listed. Nothing when it cannot be opened so.
struct TrackStream {
    std::unique_ptr<TagLib::FileStream> stream;
    int descriptor = -1; // owned by the stream; valid while it lives

    explicit TrackStream(const QString &path);
    ~TrackStream();
    TrackStream(const TrackStream &) = delete;
    TrackStream &operator=(const TrackStream &) = delete;

    bool isOpen() const { return stream != nullptr; }
};

} // namespace ripwell
