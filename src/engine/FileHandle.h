#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace ripwell {

// A file open for writing that reports every failure as a FileError carrying errno. Closing is
// explicit so that its failure (a full disk on some file systems) can be seen; the destructor
// closes quietly whatever is still open.
class WritableFile {
public:
    WritableFile() = default;
    WritableFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    ~WritableFile();
    WritableFile(WritableFile &&other) noexcept;
    WritableFile &operator=(WritableFile &&other) noexcept;
    WritableFile(const WritableFile &) = delete;
    WritableFile &operator=(const WritableFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }

    // Moves to an absolute offset / to the end; both return the new offset.
    quint64 seek(quint64 offset);
    quint64 seekToEnd();
    quint64 offset() const;

    // Writes all bytes at the current offset (short writes and interruptions are retried).
    void write(const char *data, qint64 length);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Flushes the file's data to the storage device.
    void synchronize();
    // Closes the descriptor; a failure is reported (the descriptor is released either way).
    void close();

private:
    [[noreturn]] void fail(int errnoValue, const char *what) const;

    int m_fd = -1;
    QString m_path;
};

// Opens an existing file for writing, positioned at offset 0; nothing is truncated or created.
WritableFile openFileHandleForWriting(const QUrl &fileURL);

// The message of a failed file operation, built like the operating system's own wording.
QString fileErrorMessage(const QString &path, int errnoValue, const char *what);

} // namespace ripwell
