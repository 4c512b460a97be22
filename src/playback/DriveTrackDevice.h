#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QUrl>

#include <memory>

namespace ripwell {

class TrackReader;

// One track of a drive or disc image ("cdda:" address) as a WAV file that a media player can
// read and seek in: a 44-byte header followed by the track's audio, read through the same track
// reader a rip uses. Opening it opens the drive; a read error of the drive fails the read.
class DriveTrackDevice : public QIODevice {
    Q_OBJECT

public:
    static constexpr qint64 headerSize = 44;
    // How long one read of the drive may take while playing; a rip waits longer.
    static constexpr double readTimeoutSeconds = 10.0;

    explicit DriveTrackDevice(QUrl trackURL, double duration = 0, QObject *parent = nullptr);
    ~DriveTrackDevice() override;

    // Opens the track's reader; false, with the reader's message as errorString(), when it cannot.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;

    // The canonical WAV header of `dataLength` bytes of CD audio.
    static QByteArray wavHeader(qint64 dataLength);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QUrl m_url;
    double m_duration;
    std::unique_ptr<TrackReader> m_reader;
    QByteArray m_header;
    QByteArray m_buffer;
};

} // namespace ripwell
