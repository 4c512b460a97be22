#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace ripwell {

// An open file of this program, for reading or writing, that reports every failure as a FileError
// carrying errno. Closing is explicit so that its failure (a full disk on some file systems) can
// be seen; the destructor closes quietly whatever is still open.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) { }
    ~FileHandle();
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Gives up the descriptor without closing it.
    int release() { return std::exchange(m_fd, -1); }
    const QString &path() const { return m_path; }

    // Moves to an absolute offset / to the end; both return the new offset.
    quint64 seek(quint64 offset);
    quint64 seekToEnd();
    quint64 offset() const;

    // Writes all bytes at the current offset (short writes and interruptions are retried).
    void write(const char *data, qint64 length);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Closes the descriptor; a failure is reported (the descriptor is released either way).
    void close();

private:
    [[noreturn]] void fail(int errnoValue, const char *what) const;

    int m_fd = -1;
    QString m_path;
};

// Opens an existing file for writing, positioned at offset 0; nothing is truncated or created.
FileHandle openFileHandleForWriting(const QUrl &fileURL);
// Opens a file for reading; throws FileError when it cannot be opened.
FileHandle openFileHandleForReading(const QUrl &fileURL);

// Exactly `count` bytes at `offset`, or nothing (read error, end of file first, a closed handle).
std::optional<QByteArray> readExactBytes(qint64 count, qint64 offset, const FileHandle &handle);

// The message of a failed file operation, built like the operating system's own wording.
QString fileErrorMessage(const QString &path, int errnoValue, const char *what);

} // namespace ripwell
