#include "engine/AIFFReader.h"
#include "engine/Cancellation.h"
#include "support/ByteFields.h"
#include "support/CDVolumeFixture.h"
#include "support/TrackReading.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;
using ReadErrorCode = TrackReader::ReadErrorCode;

namespace {

QByteArray chunk(const char *id, const QByteArray &body, qint64 declaredSize = -1)
{
    QByteArray out = QByteArray(id, 4) + be32(quint32(declaredSize >= 0 ? declaredSize : body.size())) + body;
    if (body.size() % 2)
        out.append('\0');
    return out;
}

QByteArray comm(quint16 channels, quint32 frames, quint16 bits, const QByteArray &compression = {})
{
    return chunk("COMM", be16(channels) + be32(frames) + be16(bits) + QByteArray(10, '\0') + compression);
}

QByteArray ssnd(quint32 offset, const QByteArray &samples, qint64 declaredSize = -1)
{
    return chunk("SSND", be32(offset) + be32(0) + samples, declaredSize);
}

QByteArray form(const char *type, const QByteArray &chunks)
{
    return "FORM" + be32(quint32(4 + chunks.size())) + QByteArray(type, 4) + chunks;
}

// A blocking read that stays blocked until the test lets it go, shared with the reader's thread so
// that it may outlive the test function.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> entered = false;
    std::atomic<bool> returned = false;

    void wait()
    {
        entered = true;
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// A read function that answers header reads from the file and hands audio reads (at or after
// `audioStart`) to `audio`, counting them.
struct ScriptedRead {
    qint64 audioStart = 0;
    std::function<qint64(int, void *, qint64, qint64, int call)> audio;
    std::shared_ptr<std::atomic<int>> audioCalls = std::make_shared<std::atomic<int>>(0);

    AIFFReader::ReadFunction function() const
    {
        return [start = audioStart, audio = audio, calls = audioCalls](int fd, void *dest, qint64 n, qint64 off) {
            if (off < start)
                return AIFFReader::preadFunction(fd, dest, n, off);
            return audio(fd, dest, n, off, (*calls)++);
        };
    }
};

} // namespace

class TestAIFFReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_fileCount = 0;

    QString write(const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("track%1.aiff").arg(++m_fileCount));
        if (!writeFile(path, contents))
            qFatal("could not write fixture");
        return path;
    }

private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("dataLength");
        QTest::addColumn<qint64>("dataOffset");
        QTest::addColumn<bool>("bigEndian");

        const QByteArray pcm = synthesizePCM(1, 2);
        const qint64 size = pcm.size();
        QTest::newRow("AIFF") << aiffFile(pcm) << size << qint64(12 + 26 + 16) << true;
        // FVER (12) and COMM of 18 + 4 + 16 bytes ("NONE" and its name "not compressed").
        QTest::newRow("AIFC NONE") << aiffFile(pcm, {TrackFileFormat::aifcNone}) << size
                                   << qint64(12 + 12 + 8 + 38 + 16) << true;
        QTest::newRow("AIFC sowt") << aiffFile(pcm, {TrackFileFormat::aifcSowt}) << size
                                   << qint64(12 + 12 + 8 + 24 + 16) << false;
        QTest::newRow("sound offset 8 starts 8 bytes later")
            << aiffFile(pcm, {TrackFileFormat::aiff, 8}) << size << qint64(12 + 26 + 16 + 8) << true;
        QTest::newRow("odd chunk and its pad byte skipped")
            << aiffFile(pcm, {TrackFileFormat::aiff, 0, true}) << size << qint64(12 + 26 + 14 + 16) << true;
        QTest::newRow("sound longer than the declared frames")
            << aiffFile(pcm, {TrackFileFormat::aiff, 0, false, 100}) << qint64(400) << qint64(12 + 26 + 16) << true;
        QTest::newRow("a hundred empty chunks before COMM")
            << form("AIFF", chunk("FVER", {}).repeated(100) + comm(2, 2, 16) + ssnd(0, QByteArray(8, 'x'))) << qint64(8)
            << qint64(12 + 100 * 8 + 26 + 16) << true;
        QTest::newRow("declared frames beyond the sound chunk")
            << form("AIFF", comm(2, 1000, 16) + ssnd(0, QByteArray(40, 'x'))) << qint64(40) << qint64(12 + 26 + 16)
            << true;
    }

    void header()
    {
        QFETCH(QByteArray, file);
        AIFFReader reader(QUrl::fromLocalFile(write(file)));
        QTEST(reader.dataLength(), "dataLength");
        QTEST(reader.dataOffset(), "dataOffset");
        QTEST(reader.isBigEndian(), "bigEndian");
        QCOMPARE(reader.failedReads(), 0);
    }

    void headerErrors_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");

        const auto notAIFF = int(ReadErrorCode::notAIFF);
        const auto unsupported = int(ReadErrorCode::unsupportedFormat);
        const QByteArray sound = ssnd(0, QByteArray(16, 'x'));
        const QByteArray stereo = comm(2, 4, 16);

        QTest::newRow("empty file") << QByteArray() << notAIFF;
        QTest::newRow("11 bytes") << QByteArray("FORM\0\0\0\4AIF", 11) << notAIFF;
        QTest::newRow("not FORM") << QByteArray("RIFF\0\0\0\4WAVE") + stereo + sound << notAIFF;
        QTest::newRow("form type neither AIFF nor AIFC") << form("WAVE", stereo + sound) << notAIFF;
        QTest::newRow("ends without a sound chunk") << form("AIFF", stereo) << notAIFF;
        QTest::newRow("mono") << form("AIFF", comm(1, 4, 16) + sound) << unsupported;
        QTest::newRow("8-bit") << form("AIFF", comm(2, 4, 8) + sound) << unsupported;
        QTest::newRow("sound before COMM") << form("AIFF", sound + stereo) << unsupported;
        QTest::newRow("second COMM") << form("AIFF", stereo + stereo + sound) << unsupported;
        QTest::newRow("COMM cut short") << form("AIFF", QByteArray("COMM") + be32(18) + be16(2) + be32(4))
                                        << unsupported;
        QTest::newRow("AIFC without compression type")
            << form("AIFC", chunk("COMM", be16(2) + be32(4) + be16(16) + QByteArray(10, '\0'))) << unsupported;
        QTest::newRow("AIFC compressed") << form("AIFC", comm(2, 4, 16, "ima4") + sound) << unsupported;
        QTest::newRow("sound chunk below 8 bytes")
            << form("AIFF", stereo + chunk("SSND", QByteArray(8, '\0'), 4)) << unsupported;
        QTest::newRow("sound offset past the chunk")
            << form("AIFF", stereo + ssnd(100, QByteArray(16, 'x'))) << unsupported;
        // The walk to the sound is bounded by the chunks before it, not by the file's size.
        QTest::newRow("a hundred thousand empty chunks before COMM")
            << form("AIFF", chunk("FVER", {}).repeated(100000) + stereo + sound) << unsupported;
        QTest::newRow("sound offset near 2^32")
            << form("AIFF", stereo + ssnd(0xFFFFFFF0u, QByteArray(16, 'x'))) << unsupported;
    }

    void headerErrors()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        try {
            AIFFReader reader(QUrl::fromLocalFile(write(file)));
            QFAIL("the header was accepted");
        } catch (const TrackReader::ReadError &error) {
            QCOMPARE(int(error.code()), code);
            QCOMPARE(error.message(), QStringLiteral("The track isn’t in CD audio format."));
        }
    }

    void openFailure()
    {
        try {
            AIFFReader reader(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.aiff"))));
            QFAIL("a missing file opened");
        } catch (const TrackReader::ReadError &error) {
            QCOMPARE(error.code(), ReadErrorCode::openFailed);
            QCOMPARE(error.errnoValue(), ENOENT);
            QCOMPARE(error.message(),
                     QStringLiteral("The track couldn’t be opened (%1).")
                         .arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
        }
    }

    void onlyRegularFilesAreTracks_data()
    {
        QTest::addColumn<QString>("kind");
        // Opening a FIFO for reading waits for a writer, which may never come.
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("device") << QStringLiteral("device");
    }

    void onlyRegularFilesAreTracks()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(QStringLiteral("%1 Song.aiff").arg(++m_fileCount));
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(native.constData(), 0644) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(::symlink("/dev/zero", native.constData()) == 0);
        try {
            AIFFReader reader(QUrl::fromLocalFile(path));
            QFAIL("a file that is no regular file was read as a track");
        } catch (const TrackReader::ReadError &error) {
            QCOMPARE(error.code(), ReadErrorCode::notAIFF);
            QCOMPARE(error.message(), QStringLiteral("The track isn’t in CD audio format."));
        }
    }

    void readsLittleEndianFromEveryFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("AIFF") << int(TrackFileFormat::aiff);
        QTest::newRow("AIFC NONE") << int(TrackFileFormat::aifcNone);
        QTest::newRow("AIFC sowt") << int(TrackFileFormat::aifcSowt);
    }

    void readsLittleEndianFromEveryFormat()
    {
        QFETCH(int, format);
        const QByteArray pcm = synthesizePCM(3, 40);
        AIFFReader reader(QUrl::fromLocalFile(write(aiffFile(pcm, {TrackFileFormat(format), 8}))));
        QCOMPARE(readWholeTrack(reader), pcm);
        // A block size that is no multiple of a sector still yields the same bytes.
        QCOMPARE(readWholeTrack(reader, 1000), pcm);
    }

    void swapsBigEndianSamples()
    {
        AIFFReader reader(
            QUrl::fromLocalFile(write(form("AIFF", comm(2, 1, 16) + ssnd(0, QByteArray::fromHex("12345678"))))));
        QByteArray out(4, '\0');
        QCOMPARE(reader.read(std::span<char>(out.data(), 4), 0), 4);
        QCOMPARE(out, QByteArray::fromHex("34127856"));
    }

    void partialFrames_data()
    {
        QTest::addColumn<qint64>("bufferSize");
        QTest::addColumn<qint64>("fromEnd");     // offset measured back from the end of the audio
        QTest::addColumn<qint64>("readReturns"); // what the read function reports, -1 = all asked
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<int>("calls");

        QTest::newRow("3-byte destination") << qint64(3) << qint64(400) << qint64(-1) << qint64(0) << 0;
        QTest::newRow("3 bytes before the end") << qint64(100) << qint64(3) << qint64(-1) << qint64(0) << 0;
        QTest::newRow("at the end") << qint64(100) << qint64(0) << qint64(-1) << qint64(0) << 0;
        QTest::newRow("10-byte destination") << qint64(10) << qint64(400) << qint64(-1) << qint64(8) << 1;
        QTest::newRow("read returns 7") << qint64(100) << qint64(400) << qint64(7) << qint64(4) << 1;
        QTest::newRow("read returns 0") << qint64(100) << qint64(400) << qint64(0) << qint64(0) << 1;
    }

    void partialFrames()
    {
        QFETCH(qint64, bufferSize);
        QFETCH(qint64, fromEnd);
        QFETCH(qint64, readReturns);

        const QByteArray pcm = synthesizePCM(1, 1);
        const QString path = write(aiffFile(pcm, {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        ScriptedRead script{audioStart, [readReturns](int fd, void *dest, qint64 n, qint64 off, int) {
                                return AIFFReader::preadFunction(fd, dest, readReturns < 0 ? n : readReturns, off);
                            }};
        AIFFReader reader(QUrl::fromLocalFile(path), script.function());

        QByteArray out(bufferSize, '\0');
        const qint64 at = reader.dataLength() - fromEnd;
        QTEST(reader.read(std::span<char>(out.data(), size_t(out.size())), at), "expected");
        QTEST(int(*script.audioCalls), "calls");
        const bool copied = fromEnd > 3 && readReturns != 0 && bufferSize >= 4;
        QCOMPARE(out.left(4), copied ? pcm.mid(at, 4) : QByteArray(out.left(4).size(), '\0'));
    }

    void retriesFailedReads_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("failedReads");
        QTest::addColumn<int>("calls");

        QTest::newRow("fails 3 times, then reads") << 3 << EIO << true << 3 << 4;
        QTest::newRow("always fails") << 1000 << EIO << false << 4 << 4;
        QTest::newRow("interrupted 6 times, not counted") << 6 << EINTR << true << 0 << 7;
    }

    void retriesFailedReads()
    {
        QFETCH(int, failures);
        QFETCH(int, error);
        QFETCH(bool, succeeds);

        const QByteArray pcm = synthesizePCM(2, 1);
        const QString path = write(aiffFile(pcm, {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        ScriptedRead script{audioStart, [failures, error](int fd, void *dest, qint64 n, qint64 off, int call) {
                                return call < failures ? -qint64(error) : AIFFReader::preadFunction(fd, dest, n, off);
                            }};
        AIFFReader reader(QUrl::fromLocalFile(path), script.function());

        QByteArray out(1000, '\0');
        const qint64 at = 1000;
        try {
            QCOMPARE(reader.read(std::span<char>(out.data(), size_t(out.size())), at), 1000);
            QVERIFY(succeeds);
            QCOMPARE(out, pcm.mid(at, 1000));
        } catch (const TrackReader::ReadError &e) {
            QVERIFY(!succeeds);
            QCOMPARE(e.code(), ReadErrorCode::readFailed);
            QCOMPARE(e.errnoValue(), error);
            QCOMPARE(e.message(), QStringLiteral("The disc couldn’t be read at 0:00. It may be dirty or scratched."));
        }
        QTEST(int(reader.failedReads()), "failedReads");
        QTEST(int(*script.audioCalls), "calls");
    }

    void timesOutAtThePosition()
    {
        // Over ten seconds of audio, so the read can sit at 0:10.
        const QByteArray pcm = synthesizePCM(4, 760);
        const QString path = write(aiffFile(pcm, {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        auto gate = std::make_shared<Gate>();
        ScriptedRead script{audioStart, [gate](int, void *dest, qint64 n, qint64, int) {
                                gate->wait();
                                std::memset(dest, 0x5A, size_t(n)); // the late read fills only its own buffer
                                gate->returned = true;
                                return n;
                            }};
        AIFFReader reader(QUrl::fromLocalFile(path), script.function(), 0.3);

        QByteArray out(4000, '\0');
        try {
            reader.read(std::span<char>(out.data(), size_t(out.size())), 1764000);
            QFAIL("the blocked read returned");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::timedOut);
            QCOMPARE(e.position(), 10.0);
            QCOMPARE(e.message(), QStringLiteral("The drive stopped responding at 0:10. The disc may be damaged."));
        }
        QCOMPARE(reader.failedReads(), 0);

        // The read goes on after the time-out; when it ends, the caller's buffer stays untouched.
        gate->release();
        QTRY_VERIFY(gate->returned);
        QCOMPARE(out, QByteArray(4000, '\0'));
    }

    void headerReadTimesOut()
    {
        const QString path = write(aiffFile(synthesizePCM(1, 1)));
        auto gate = std::make_shared<Gate>();
        AIFFReader::ReadFunction blocking = [gate](int, void *, qint64, qint64) {
            gate->wait();
            return qint64(0);
        };
        try {
            AIFFReader reader(QUrl::fromLocalFile(path), blocking, 0.2);
            QFAIL("the header was read");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::timedOut);
            QCOMPARE(e.position(), 0.0);
        }
        gate->release();
    }

    void cancellationEndsABlockedRead()
    {
        const QString path = write(aiffFile(synthesizePCM(5, 4), {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        auto gate = std::make_shared<Gate>();
        ScriptedRead script{audioStart, [gate](int, void *, qint64 n, qint64, int) {
                                gate->wait();
                                return n;
                            }};
        // A time-out far away: only the cancellation can end this read.
        AIFFReader reader(QUrl::fromLocalFile(path), script.function(), 600);

        std::stop_source stop;
        std::thread canceller([&] {
            while (!gate->entered)
                std::this_thread::yield();
            stop.request_stop();
        });
        QByteArray out(4000, '\0');
        bool cancelled = false;
        try {
            reader.read(std::span<char>(out.data(), size_t(out.size())), 0, stop.get_token());
        } catch (const CancellationError &) {
            cancelled = true;
        }
        canceller.join();
        QVERIFY(cancelled);
        QCOMPARE(reader.failedReads(), 0);
        gate->release();
    }

    void cancelledBeforeTheRead()
    {
        const QString path = write(aiffFile(synthesizePCM(5, 1), {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        ScriptedRead script{audioStart, [](int, void *, qint64, qint64, int) { return -qint64(EIO); }};
        AIFFReader reader(QUrl::fromLocalFile(path), script.function());
        std::stop_source stop;
        stop.request_stop();
        QByteArray out(400, '\0');
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 reader.read(std::span<char>(out.data(), size_t(out.size())), 0, stop.get_token()));
        QCOMPARE(int(*script.audioCalls), 0);
    }

    // A caller reading on has the third block read ahead; when that read fails, it is the first of
    // the block's attempts, and a read-ahead the caller never asks for costs no attempt.
    void failedReadAheadIsRetried_data()
    {
        QTest::addColumn<int>("failures"); // failed reads of the third block
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("nextAt"); // the read after the first two blocks
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("failedReads");
        QTest::addColumn<int>("calls"); // reads of the third block

        QTest::newRow("read-ahead fails, first retry reads") << 1 << EIO << qint64(2000) << true << 1 << 2;
        QTest::newRow("read-ahead and two retries fail") << 3 << EIO << qint64(2000) << true << 3 << 4;
        QTest::newRow("always fails") << 1000 << EIO << qint64(2000) << false << 4 << 4;
        QTest::newRow("read-ahead interrupted, not counted") << 1 << EINTR << qint64(2000) << true << 0 << 2;
        QTest::newRow("failed read-ahead not asked for") << 1000 << EIO << qint64(5000) << true << 0 << 1;
    }

    void failedReadAheadIsRetried()
    {
        QFETCH(int, failures);
        QFETCH(int, error);
        QFETCH(qint64, nextAt);
        QFETCH(bool, succeeds);

        const QByteArray pcm = synthesizePCM(2, 8);
        const QString path = write(aiffFile(pcm, {TrackFileFormat::aifcSowt}));
        const qint64 audioStart = AIFFReader(QUrl::fromLocalFile(path)).dataOffset();
        auto thirdBlockCalls = std::make_shared<std::atomic<int>>(0);
        ScriptedRead script{audioStart, [=](int fd, void *dest, qint64 n, qint64 off, int) {
                                if (off == audioStart + 2000 && (*thirdBlockCalls)++ < failures)
                                    return -qint64(error);
                                return AIFFReader::preadFunction(fd, dest, n, off);
                            }};
        AIFFReader reader(QUrl::fromLocalFile(path), script.function());

        QByteArray out(1000, '\0');
        const std::span<char> into(out.data(), size_t(out.size()));
        QCOMPARE(reader.read(into, 0), 1000);
        QCOMPARE(reader.read(into, 1000), 1000);
        try {
            QCOMPARE(reader.read(into, nextAt), 1000);
            QVERIFY(succeeds);
            QCOMPARE(out, pcm.mid(nextAt, 1000));
        } catch (const TrackReader::ReadError &e) {
            QVERIFY(!succeeds);
            QCOMPARE(e.code(), ReadErrorCode::readFailed);
            QCOMPARE(e.errnoValue(), error);
        }
        QTEST(int(reader.failedReads()), "failedReads");
        QTEST(thirdBlockCalls->load(), "calls");
    }

    // Whatever the caller asks for after a read-ahead, it gets the bytes it asked for, with the
    // samples of a big-endian file swapped; and reading on from there still works.
    void readsAfterAReadAhead_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("size");

        QTest::newRow("the block read ahead") << qint64(2000) << qint64(1000);
        QTest::newRow("same place, shorter") << qint64(2000) << qint64(500);
        QTest::newRow("same place, longer") << qint64(2000) << qint64(3000);
        QTest::newRow("further on") << qint64(6000) << qint64(1000);
        QTest::newRow("back to the start") << qint64(0) << qint64(1000);
        QTest::newRow("the block read again") << qint64(1000) << qint64(1000);
    }

    void readsAfterAReadAhead()
    {
        QFETCH(qint64, at);
        QFETCH(qint64, size);

        const QByteArray pcm = synthesizePCM(3, 8);
        AIFFReader reader(QUrl::fromLocalFile(write(aiffFile(pcm))));
        QByteArray block(1000, '\0');
        QCOMPARE(reader.read(std::span<char>(block.data(), size_t(block.size())), 0), 1000);
        QCOMPARE(reader.read(std::span<char>(block.data(), size_t(block.size())), 1000), 1000);

        for (int i = 0; i < 3; ++i, at += size) {
            QByteArray out(size, '\0');
            QCOMPARE(reader.read(std::span<char>(out.data(), size_t(out.size())), at), size);
            QCOMPARE(out, pcm.mid(at, size));
        }
        QCOMPARE(reader.failedReads(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAIFFReader)
#include "tst_aiffreader.moc"
