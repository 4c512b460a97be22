#include "library/TrackStream.h"

#include "library/WholeFile.h"

#include <taglib/tfilestream.h>

#include <unistd.h>

namespace ripwell {

TrackStream::TrackStream(const QString &path)
{
    const int fd = openRegularFileForReading(path);
    if (fd < 0)
        return;
    auto opened = std::make_unique<TagLib::FileStream>(fd, true);
    if (!opened->isOpen()) {
        ::close(fd); // the stream takes the descriptor over only once it is open
        return;
    }
    stream = std::move(opened);
    descriptor = fd;
}

TrackStream::~TrackStream() = default;

} // namespace ripwell
