#include "engine/MP4Atoms.h"

#include "platform/LocalPaths.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

// The walk reads one header per atom; past this many the file is refused rather than walked on.
constexpr qint64 kMaxAtoms = 1'000'000;

quint32 readBE32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool readAt(int fd, unsigned char *buffer, size_t length, qint64 offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, off_t(offset + qint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads atom headers through one window of the file: the headers of a movie lie close together,
// so a whole file's walk takes a few reads instead of one per atom.
class HeaderReader {
public:
    HeaderReader(int fd, qint64 fileSize) : m_fd(fd), m_fileSize(fileSize) { }

    bool read(unsigned char *buffer, size_t length, qint64 offset)
    {
        if (offset < 0 || offset + qint64(length) > m_fileSize)
            return false;
        if (offset < m_start || offset + qint64(length) > m_start + qint64(m_window.size())) {
            const qint64 size = std::min<qint64>(kWindowSize, m_fileSize - offset);
            m_window.resize(size_t(size));
            m_start = offset;
            if (!readAt(m_fd, m_window.data(), m_window.size(), offset)) {
                m_window.clear();
                return false;
            }
        }
        std::memcpy(buffer, m_window.data() + (offset - m_start), length);
        return true;
    }

private:
    static constexpr qint64 kWindowSize = 64 * 1024;
    int m_fd;
    qint64 m_fileSize;
    qint64 m_start = 0;
    std::vector<unsigned char> m_window;
};

bool isContainer(const char *type)
{
    static const std::array<const char *, 11> containers{"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                         "minf", "moof", "traf", "trak", "stsd"};
    for (const char *name : containers)
        if (std::memcmp(type, name, 4) == 0)
            return true;
    return false;
}

// A range of atoms still to be walked, and how deep its atoms lie.
struct Range {
    qint64 from;
    qint64 to;
    int depth;
};

} // namespace

bool hasSoundMP4Atoms(const QString &path)
{
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool sound = hasSoundMP4Atoms(fd);
    ::close(fd);
    return sound;
}

bool hasSoundMP4Atoms(int fd)
{
    struct stat st;
    bool sound = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Walked with a list of its own rather than by recursion, so the check itself cannot be the
    // thing that runs out of stack.
    std::vector<Range> pending;
    HeaderReader reader(fd, sound ? qint64(st.st_size) : 0);
    if (sound)
        pending.push_back({0, qint64(st.st_size), 0});
    qint64 atoms = 0;
    while (sound && !pending.empty()) {
        Range range = pending.back();
        pending.pop_back();
        qint64 offset = range.from;
        while (sound && offset < range.to) {
            // A few bytes of padding at the end of a container (QuickTime ends udta with four
            // zero bytes) hold no atom and nothing nested.
            if (range.to - offset < 8)
                break;
            unsigned char header[16];
            if (!reader.read(header, 8, offset) || ++atoms > kMaxAtoms) {
                sound = false;
                break;
            }
            quint64 size = readBE32(header);
            qint64 headerSize = 8;
            if (size == 1) {
                if (range.to - offset < 16 || !reader.read(header + 8, 8, offset + 8)) {
                    sound = false;
                    break;
                }
                size = (quint64(readBE32(header + 8)) << 32) | readBE32(header + 12);
                headerSize = 16;
            } else if (size == 0) {
                size = quint64(range.to - offset); // to the end of what holds it
            }
            if (size < quint64(headerSize) || size > quint64(range.to - offset)) {
                sound = false;
                break;
            }
            const char *type = reinterpret_cast<const char *>(header + 4);
            const qint64 end = offset + qint64(size);
            if (isContainer(type)) {
                if (range.depth + 1 >= kMaxMP4AtomDepth) {
                    sound = false;
                    break;
                }
                qint64 children = offset + headerSize;
                if (std::memcmp(type, "stsd", 4) == 0) {
                    children += 8; // version, flags and entry count
                } else if (std::memcmp(type, "meta", 4) == 0) {
                    // A full box (version and flags first) unless a known child follows at once,
                    // as in the QuickTime form: the same test the tag library makes.
                    unsigned char peek[8];
                    static const std::array<const char *, 5> metaChildren{"hdlr", "ilst", "mhdr", "ctry", "lang"};
                    bool bare = false;
                    if (end - children >= 8 && reader.read(peek, 8, children))
                        for (const char *name : metaChildren)
                            bare = bare || std::memcmp(peek + 4, name, 4) == 0;
                    if (!bare)
                        children += 4;
                }
                if (children > end) {
                    sound = false;
                    break;
                }
                pending.push_back({children, end, range.depth + 1});
            }
            offset = end;
        }
    }
    return sound;
}

} // namespace ripwell
