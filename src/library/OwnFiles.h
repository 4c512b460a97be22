#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace ripwell {

// Whether a music file names this application as its encoder: the ID3v2 "TSSE" frame of an MP3,
// any text item of an M4A or FLAC file. Never fails; every problem gives false. The MP3 path reads
// on the file queue.
QCoro::Task<bool> isEncodedByThisApp(QUrl url);
// The same, blocking, for callers already on a worker thread.
bool isEncodedByThisAppBlocking(const QUrl &url);

// The trimmed text of the ID3v2.3/2.4 "TSSE" frame of an MP3 file; nothing when there is none or
// anything in the way cannot be read. Reads only the header, frame headers and that frame.
std::optional<QString> readID3EncoderSetting(const QUrl &url);

// A file opened for reading; closes itself when dropped.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Throws FileError when the file cannot be opened.
FileHandle openFileHandleForReading(const QUrl &url);
// Throws FileError when closing fails; the handle is closed either way.
void closeFileHandle(FileHandle &handle);
// Exactly `count` bytes at `offset`, or nothing (read error, end of file first).
std::optional<QByteArray> readExactBytes(qint64 count, qint64 offset, const FileHandle &handle);

} // namespace ripwell
