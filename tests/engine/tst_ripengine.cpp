/*
 * Rips small fixture discs through RipEngine and checks the events it emits, the files it leaves
 * on disk and the report built from them. A test fills in a RipJob from a disc loaded from a
 * volume or an image, or from scripted in-memory readers, starts RipEngine::run, drains the event
 * stream into a list and compares list and album folder with what it expects. Failures come in
 * through two factories: the job's reader factory and the encoder factory handed to the engine.
 * initTestCase runs before the tests and makes the disc and the two loaded copies they share,
 * which they only read. Libraries come from newLibrary, so one test's files never meet another's.
 */
#include "engine/AIFFReader.h"
#include "engine/AlbumInfo.h"
#include "engine/AudioDisc.h"
#include "engine/Cancellation.h"
#include "engine/FileHandle.h"
#include "engine/FLACTagger.h"
#include "engine/ID3Tagger.h"
#include "engine/M4ATagger.h"
#include "engine/RipEngine.h"
#include "engine/RipReport.h"
#include "engine/TrackEncoder.h"
#include "engine/TrackReader.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/HostileFiles.h"
#include "support/RipReportFromEvents.h"
#include "support/SolidImage.h"
#include "support/StreamValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <qcorotask.h>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Which of the two loaded copies of the same fixture disc a rip reads: the volume with a file per
// track, or the cue sheet with its image. Both hold the same audio, so one set of expectations
// serves both.
enum class Source { folderVolume, cueImage };

// Lets a test see when the rip's worker has let go of its readers (it does so as it ends).
struct ReaderLife {
    // Only ever grows. Without it, zero readers alive could mean either that all were released or
    // that none had been opened yet.
    std::atomic<int> created{0};
    std::atomic<int> alive{0};
    // `count` is the number of readers the test expects the rip to open in total. With 3 expected,
    // created 1 and alive 0 is still false, while created 3 and alive 0 is true, so polling this
    // cannot succeed before the worker has begun.
    bool allReleased(int count) const { return created.load() == count && alive.load() == 0; }
};

// Forwards to a real reader and counts itself alive.
class TrackedReader : public TrackReader {
public:
    // Takes over the real reader. The counters are held by shared pointer because the worker may
    // destroy its readers after the event stream, and with it part of the test, has ended.
    TrackedReader(std::unique_ptr<TrackReader> inner, std::shared_ptr<ReaderLife> life)
        : m_inner(std::move(inner)), m_life(std::move(life))
    {
        ++m_life->created;
        ++m_life->alive;
    }
    // Runs before the members are destroyed, so `alive` drops just ahead of the inner reader
    // itself.
    ~TrackedReader() override { --m_life->alive; }
    qint64 dataLength() const override { return m_inner->dataLength(); }
    qint64 failedReads() const override { return m_inner->failedReads(); }
    qint64 read(std::span<char> into, qint64 at, std::stop_token stop) override
    {
        return m_inner->read(into, at, stop);
    }

private:
    std::unique_ptr<TrackReader> m_inner;
    std::shared_ptr<ReaderLife> m_life;
};

// A track held in memory whose reads can be bent: a different first sample on each pass, an
// early end, a count of failed attempts.
class MemoryReader : public TrackReader {
public:
    struct Script {
        QList<int> passVariants; // XORed into the first byte of pass n (0: the true audio); the last repeats
        // Here and in holdsAt, -1 switches the behaviour off; 0 would be a real offset, the very
        // start of the track.
        qint64 endsAt = -1;      // reads from here on come back empty
        qint64 holdsAt = -1;     // a read from here on waits, like a hung drive, until the rip is stopped
        qint64 failedReads = 0;
        // Shared, so that the copy of the script inside the reader and the copy the test keeps
        // count into the same number. Two readers built from copies of one Script would also share
        // it; each reader therefore needs a Script of its own.
        std::shared_ptr<std::atomic<int>> passes = std::make_shared<std::atomic<int>>(0);
    };

    MemoryReader(QByteArray pcm, Script script) : m_pcm(std::move(pcm)), m_script(std::move(script)) { }

    qint64 dataLength() const override { return m_pcm.size(); }
    qint64 failedReads() const override { return m_script.failedReads; }
    // Cancellation is checked first, so a stopped rip gets an exception and not data. Then come
    // the pass count, the hang, the early end and the altered byte, in that order.
    qint64 read(std::span<char> into, qint64 at, std::stop_token stop) override
    {
        throwIfCancelled(stop);
        // A pass is recognised by its read at offset 0. The count is right as long as a pass
        // begins there and asks for that offset once.
        if (at == 0)
            ++*m_script.passes;
        if (m_script.holdsAt >= 0 && at >= m_script.holdsAt) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // Nothing ever notifies this condition variable and the predicate stays false, so a
            // spurious wake-up goes back to waiting. Only a stop request ends the wait, and the
            // exception below then reports it the way a cancelled read does.
            never.wait(lock, stop, [] { return false; });
            throw CancellationError();
        }
        qint64 end = m_pcm.size();
        if (m_script.endsAt >= 0)
            end = std::min(end, m_script.endsAt);
        // Negative when `at` lies beyond `end`; the check below turns that into 0, the sign that
        // the data has ended.
        qint64 n = std::min<qint64>(qint64(into.size()), end - at);
        // Keeps reads to whole stereo frames of two 16-bit samples. With 10 bytes left, 8 are
        // returned and the next read, finding 2, returns 0.
        n -= n % 4;
        if (n < 4)
            return 0;
        std::memcpy(into.data(), m_pcm.constData() + at, size_t(n));
        if (at == 0 && !m_script.passVariants.isEmpty()) {
            // The counter was raised at the top of this read, so the first pass has index 0. With
            // variants {1, 2, 2} the first byte is XORed with 1, then 2, then 2: passes one and
            // two differ, passes two and three agree. Passes beyond the list take its last value.
            const int pass = *m_script.passes - 1;
            into[0] = char(into[0] ^ m_script.passVariants.value(pass, m_script.passVariants.last()));
        }
        return n;
    }

private:
    QByteArray m_pcm;
    Script m_script;
};

// Writes a file that no tagger can read: the raw samples, without any container.
class RawEncoder : public TrackEncoder {
public:
    explicit RawEncoder(const QString &path) : m_file(path) { m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    void write(const qint16 *samples, qint64 count) override
    {
        // `count` is the number of single 16-bit samples, both channels counted, hence two bytes
        // for each.
        m_file.write(reinterpret_cast<const char *>(samples), count * 2);
    }
    void finish() override { m_file.close(); }

private:
    QFile m_file;
};

// Writes what the engine hands an MP3 encoder, as it gets it: the leading tag, the samples, then
// the ID3v1 tag. The file is then the engine's own work alone, the same on every machine.
class TranscriptEncoder : public TrackEncoder {
public:
    TranscriptEncoder(const QString &path, const QByteArray &leadingTag, std::optional<QByteArray> id3v1Tag)
        : m_file(path), m_id3v1Tag(std::move(id3v1Tag))
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Written on construction, so the tag comes before the first samples whatever the engine
        // does next.
        m_file.write(leadingTag);
    }
    void write(const qint16 *samples, qint64 count) override
    {
        m_file.write(reinterpret_cast<const char *>(samples), count * 2);
    }
    void finish() override
    {
        // An ID3v1 tag belongs at the very end of the file, so it can be written only once the
        // last samples are in. Without a value nothing is added, and the file then ends with the
        // audio, which several tests rely on when they compare the end of a file with the source
        // samples.
        if (m_id3v1Tag)
            m_file.write(*m_id3v1Tag);
        m_file.close();
    }

private:
    QFile m_file;
    std::optional<QByteArray> m_id3v1Tag;
};

// Wraps the real encoder of a pass and can make its finish fail.
class FailingFinishEncoder : public TrackEncoder {
public:
    // Owns the real encoder and passes the samples on to it, so by the time the failure strikes a
    // file with audio exists that the engine has to clear away.
    explicit FailingFinishEncoder(std::unique_ptr<TrackEncoder> inner) : m_inner(std::move(inner)) { }
    void write(const qint16 *samples, qint64 count) override { m_inner->write(samples, count); }
    // Throws every time and never reaches the inner encoder's finish. A test that wants only one
    // track to fail must wrap only that track's encoder.
    void finish() override { throw Error(QStringLiteral("The disk is full.")); }

private:
    std::unique_ptr<TrackEncoder> m_inner;
};

// Fails its first write the way the encoders report a failure of the file they write.
class FailingWriteEncoder : public TrackEncoder {
public:
    // `fail` receives the path the engine asked for and is expected to throw; if it returned, the
    // write would count as done. No file is created here, so the tests that use this exercise the
    // wording of the failure and the removal of folders, not of a part file.
    FailingWriteEncoder(QString path, std::function<void(const QString &path)> fail)
        : m_path(std::move(path)), m_fail(std::move(fail))
    {
    }
    void write(const qint16 *, qint64) override { m_fail(m_path); }
    void finish() override { }

private:
    QString m_path;
    std::function<void(const QString &)> m_fail;
};

// Pages of the file at `path` held in the page cache.
qint64 residentPages(const QString &path)
{
    // Returns -1 when the file cannot be opened, mapped or examined, which differs from 0, the
    // answer for a file with no page in memory. Mapping a file does not load its pages and mincore
    // only asks about them, so the measurement does not change what it measures.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    ::fstat(fd, &info);
    const size_t length = size_t(info.st_size);
    // The mapping stays valid after the descriptor is closed just below. An empty file cannot be
    // mapped, so it ends in the -1 case too.
    void *mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    // mincore fills one byte per page, and a partly used last page counts as a whole one. With
    // 4,096-byte pages a file of 5,000 bytes needs (5,000 + 4,095) / 4,096 = 2 entries; rounding
    // down would let the kernel write past the vector.
    std::vector<unsigned char> pages((length + size_t(page) - 1) / size_t(page));
    qint64 resident = -1;
    // Only the lowest bit of each byte says whether the page is resident; the others carry no
    // defined meaning and are masked off.
    if (::mincore(mapping, length, pages.data()) == 0)
        resident = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
    ::munmap(mapping, length);
    return resident;
}

// A track file reader that notes, as each pass begins, how much of its file is in memory.
class ResidencyProbe : public AIFFReader {
public:
    explicit ResidencyProbe(const QUrl &url) : AIFFReader(url), m_path(url.toLocalFile()) { }
    qint64 read(std::span<char> into, qint64 at, std::stop_token stop) override
    {
        // Measured before the read is passed on, because the read itself brings pages into memory.
        // One entry is added for each read at offset 0, so the list has as many entries as there
        // were passes.
        if (at == 0)
            residentAtPassStart.append(residentPages(m_path));
        return AIFFReader::read(into, at, stop);
    }
    QList<qint64> residentAtPassStart;

private:
    QString m_path;
};

// Blocks until the stream ends, running an event loop meanwhile so that the events can arrive. The
// callback refers to the local list, which is sound because waitFor returns only when the
// coroutine is done. A stream that never ended would hang the test here.
QList<RipEvent> drain(AsyncStream<RipEvent> stream)
{
    QList<RipEvent> all;
    QCoro::Task<> draining = forEachValue(stream, [&](RipEvent event) { all.append(std::move(event)); });
    QCoro::waitFor(std::move(draining));
    return all;
}

// Picks the events of one type and keeps their order. As the engine works through the tracks in
// job order, entry i of a list of finished tracks is the i-th track that succeeded, not
// necessarily track i + 1.
template <typename T>
QList<T> eventsOf(const QList<RipEvent> &events)
{
    QList<T> result;
    for (const RipEvent &event : events) {
        if (const T *e = event.as<T>())
            result.append(*e);
    }
    return result;
}

// One line per event, used as the text of a failed check so that the whole course of the rip shows
// in the log.
QString describeAll(const QList<RipEvent> &events)
{
    QStringList lines;
    for (const RipEvent &event : events)
        lines << describe(event);
    return lines.join(QLatin1Char('\n'));
}

// Checks the order the engine promises: per track, in job order, either a lone trackFailed or
// trackStarted (reading first when verified, else encoding), progress and later passes, then
// trackFailed or trackStats + trackFinished; finished once, last. Returns what is wrong, or "".
QString orderProblem(const QList<RipEvent> &events, const QList<qint64> &numbers, bool verify, bool expectFinished)
{
    // The index of the next event not yet accounted for. Each accepted event moves it on, and the
    // last check demands that it has reached the end, so an unexpected event anywhere is found
    // either where it stands or as a surplus.
    qsizetype i = 0;
    const auto at = [&](qsizetype k) -> const RipEvent * { return k < events.size() ? &events.at(k) : nullptr; };
    for (qint64 number : numbers) {
        const RipEvent *event = at(i);
        if (!event)
            return QStringLiteral("events end before track %1").arg(number);
        // A track whose reader could not be opened, or whose folder could not be made, fails
        // without ever starting. Its single event is all there is to consume.
        if (const auto *failed = event->as<RipEvent::TrackFailed>(); failed && failed->number == number) {
            ++i;
            continue;
        }
        const auto *started = event->as<RipEvent::TrackStarted>();
        if (!started || started->number != number)
            return QStringLiteral("event %1 should start track %2").arg(i).arg(number);
        if (started->phase != (verify ? RipPhase::reading : RipPhase::encoding))
            return QStringLiteral("track %1 starts in the wrong phase").arg(number);
        RipPhase last = started->phase;
        ++i;
        for (;;) {
            event = at(i);
            if (!event)
                return QStringLiteral("track %1 never ends").arg(number);
            // Progress may come in any number, including none, since a short track can be over
            // before an event is due. When it comes, it must belong to the current track and stay
            // within its bounds.
            if (const auto *p = event->as<RipEvent::Progress>()) {
                if (p->number != number || p->trackFraction < 0 || p->trackFraction > 1
                    || p->completedBytes > p->totalBytes)
                    return QStringLiteral("bad progress at %1").arg(i);
                ++i;
            } else if (const auto *s = event->as<RipEvent::TrackStarted>()) {
                // Allowed are reading to encoding, encoding to retrying, and retrying to retrying.
                // A verified track with two re-reads thus gives reading, encoding, retrying,
                // retrying; a second encoding phase, or a retry straight after reading, is
                // refused.
                const bool allowed = s->number == number
                    && ((last == RipPhase::reading && s->phase == RipPhase::encoding)
                        || (last != RipPhase::reading && s->phase == RipPhase::retrying));
                if (!allowed)
                    return QStringLiteral("unexpected phase at %1").arg(i);
                last = s->phase;
                ++i;
            } else {
                // Something other than progress or a new phase ends the track. The event is not
                // consumed, so the checks below look at this same one.
                break;
            }
        }
        if (const auto *failed = event->as<RipEvent::TrackFailed>(); failed && failed->number == number) {
            ++i;
            continue;
        }
        const auto *stats = event->as<RipEvent::TrackStats>();
        // May be null when the stats are the last event; that case is reported as a wrong ending,
        // not dereferenced.
        const RipEvent *next = at(i + 1);
        const auto *finished = next ? next->as<RipEvent::TrackFinished>() : nullptr;
        if (!stats || stats->number != number || !finished || finished->number != number)
            return QStringLiteral("track %1 doesn't end with trackStats and trackFinished").arg(number);
        // Compares only whether there is a value. A verified rip whose reads never agreed carries
        // `false`, which is still a value and passes; an unverified rip must carry none.
        if (finished->verified.has_value() != verify)
            return QStringLiteral("track %1 has the wrong verification value").arg(number);
        i += 2;
    }
    // With expectFinished false a finished event is not stepped over, so its presence is then
    // reported as a surplus.
    if (expectFinished) {
        const RipEvent *event = at(i);
        if (!event || !event->as<RipEvent::Finished>())
            return QStringLiteral("no finished event at the end");
        ++i;
    }
    if (i != events.size())
        return QStringLiteral("%1 events after the end").arg(events.size() - i);
    return {};
}

// Hidden and system entries are included so that leftover dot files and dangling links show up.
// The names are sorted, so an expected list must be in the same order. A folder that does not
// exist gives an empty list, just as an empty folder does.
QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Matches on the prefix alone and so catches more than RipEngine::isTemporaryFileName accepts: a
// leftover with a malformed name would be found here as well.
QStringList temporaryFilesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : entriesOf(folder)) {
        if (name.startsWith(QLatin1String(".part-")) || name.startsWith(QLatin1String(".tagged-")))
            found << name;
    }
    return found;
}

// Each call makes a new random UUID, so two calls never give the same name. Only the UUID is put
// in upper case; the result looks like the prefix, 36 characters, a dot and the extension, the
// form the engine recognises as its own.
QString stableUuidName(const QString &prefix, const QString &extension)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

} // namespace

// The test tables carry these types through Qt's metatype system, from addColumn to QFETCH.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(AudioFormat)
Q_DECLARE_METATYPE(FolderLayout)
Q_DECLARE_METATYPE(ID3Options)

class TestRipEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The reference for the audio: the samples in each track's `pcm` are what the ripped files are
    // compared with.
    FixtureDisc m_disc;
    // Set in initTestCase from the volume, as m_cueDisc is from the image. Tests copy the tracks
    // into their job and change only the copy.
    AudioDisc m_folderDisc;
    AudioDisc m_cueDisc;

    // The values are chosen so that mistakes show. The year is a full date, of which folder names
    // and tags must use only 1957; the second title has a typographic apostrophe, which needs
    // Unicode file names and tags; and only the third track has an artist that differs from the
    // album's.
    AlbumInfo album() const
    {
        AlbumInfo a = AlbumInfo::placeholder({1, 2, 3});
        a.title = QStringLiteral("Blue Train");
        a.artist = QStringLiteral("John Coltrane");
        a.year = QStringLiteral("1957-09-15");
        a.genre = QStringLiteral("Jazz");
        a.tracks[0].title = QStringLiteral("Blue Train");
        a.tracks[1].title = QStringLiteral("Moment’s Notice");
        a.tracks[2].title = QStringLiteral("Locomotion");
        a.tracks[2].artist = QStringLiteral("Guest");
        return a.normalized();
    }

    // Leaves format, layout, verification and tag options at the defaults of RipJob. Tests that
    // set none of them expect .mp3 files in an artist folder with an album folder inside, so
    // changing those defaults breaks them.
    RipJob jobFor(const AudioDisc &disc, const QString &library) const
    {
        RipJob job;
        job.tracks = disc.tracks;
        job.album = album();
        job.destination = QUrl::fromLocalFile(library);
        return job;
    }

    // A job over in-memory tracks whose readers the test scripts.
    RipJob memoryJob(const QString &library, QList<MemoryReader::Script> scripts,
                     std::shared_ptr<ReaderLife> life = {}) const
    {
        // Uses the first tracks of the disc, one per script: two scripts make a job of tracks 1
        // and 2.
        RipJob job = jobFor(m_folderDisc, library);
        job.tracks = job.tracks.mid(0, scripts.size());
        // The factory owns copies of the disc and the scripts and does not refer to the test
        // object, so it stays valid on the worker for as long as the job does.
        const FixtureDisc disc = m_disc;
        job.makeReader = [disc, scripts, life](const AudioDisc::Track &track,
                                               std::stop_token) -> std::unique_ptr<TrackReader> {
            const FixtureTrack *source = disc.track(track.number);
            // Track numbers start at 1 and scripts at 0, so track 2 gets scripts.at(1). This holds
            // only while the job keeps the disc's leading tracks.
            auto reader = std::make_unique<MemoryReader>(source->pcm, scripts.at(qsizetype(track.number - 1)));
            // Without `life` the reader is handed over bare; only tests that wait for the worker's
            // end need the counting wrapper.
            if (life)
                return std::make_unique<TrackedReader>(std::move(reader), life);
            return reader;
        };
        return job;
    }

    // Gives an empty folder that exists, with a number that rises across the whole run: library-1,
    // library-2 and so on. A row of a data-driven test therefore never finds files of the row
    // before.
    QString newLibrary()
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("library-%1").arg(++n));
        QDir().mkpath(path);
        return path;
    }

    // Rips the image whose sheet is `cue`, verified, and checks that each of its three tracks is
    // written with the very samples of `m_disc`'s.
    void ripsVerifiedAsTheDisc(const QString &cue)
    {
        // The checks in this helper return only from the helper itself, not from the test that
        // calls it. Callers make it their last statement, so nothing runs on after a failed check.
        const AudioDisc disc = AudioDisc::load(QUrl::fromLocalFile(cue));
        const QString library = newLibrary();
        RipJob job = jobFor(disc, library);
        job.verify = true;
        // The second value turns the ID3v1 tag off. With it on, 128 bytes of tag would follow the
        // audio and the comparison of the file's end would fail.
        job.id3Options = ID3Options{ID3v2Version::v2_4, false};
        const RipEngine::EncoderFactory transcript = [](const EncodingSettings &, const QString &path,
                                                        const QByteArray &leadingTag,
                                                        const std::optional<QByteArray> &id3v1Tag) {
            return std::unique_ptr<TrackEncoder>(new TranscriptEncoder(path, leadingTag, id3v1Tag));
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, transcript));
        QVERIFY2(orderProblem(events, {1, 2, 3}, true, true).isEmpty(), qPrintable(describeAll(events)));

        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        const QStringList names{QStringLiteral("01 Blue Train.mp3"), QStringLiteral("02 Moment’s Notice.mp3"),
                                QStringLiteral("03 Locomotion.mp3")};
        const QList<RipEvent::TrackFinished> finished = eventsOf<RipEvent::TrackFinished>(events);
        QCOMPARE(finished.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(finished.at(i).verified, std::optional<bool>(true));
            QFile file(albumFolder + QLatin1Char('/') + names.at(i));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file is the ID3v2 tag, then the audio as the rip read it.
            const QByteArray pcm = m_disc.track(i + 1)->pcm;
            const QByteArray bytes = file.readAll();
            // The file must be longer than the audio, since a tag comes before it. The comparison
            // that follows is what finds samples shifted by a header or swapped in byte order:
            // such a mistake is the same on each pass, so `verified` alone would still be true.
            QVERIFY(bytes.size() > pcm.size());
            QVERIFY2(bytes.endsWith(pcm), qPrintable(names.at(i)));
            QCOMPARE(bytes.left(3), QByteArray("ID3"));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Keeps numbers formatted through the default locale the same on machines set to other
        // languages, as the report's text is compared literally.
        QLocale::setDefault(QLocale::c());
        // Lengths in sectors, 75 to the second and 2,352 bytes each. The tracks last 2.2 s, 2.53 s
        // and 3.03 s and hold 388,080, 446,880 and 533,904 bytes; together they make 582 sectors,
        // or 7.76 s. Expected times in the tests below follow from these numbers.
        m_disc = makeDisc(DiscLayout::plainAudio, {165, 190, 227});
        const CDVolume volume = writeCDVolume(m_dir.filePath(QStringLiteral("volume")), m_disc);
        m_folderDisc = AudioDisc::load(volume.url);
        QCOMPARE(m_folderDisc.tracks.size(), 3);
        const CueBinImage image = writeCueBin(m_dir.filePath(QStringLiteral("image")), m_disc);
        m_cueDisc = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
        QCOMPARE(m_cueDisc.tracks.size(), 3);
    }

    // The rows that must be refused show how narrow the rule is: the prefix, an upper-case UUID,
    // an extension the engine writes, and nothing after it. The rule matters because a rip deletes
    // files with such names from the album folder, and a wider match would take files that belong
    // to the user.
    void temporaryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("part mp3") << stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3")) << true;
        QTest::newRow("tagged m4a") << stableUuidName(QStringLiteral(".tagged-"), QStringLiteral("m4a")) << true;
        QTest::newRow("part jpg") << stableUuidName(QStringLiteral(".part-"), QStringLiteral("jpg")) << true;
        QTest::newRow("user's name") << QStringLiteral(".part-old") << false;
        QTest::newRow("foreign extension") << stableUuidName(QStringLiteral(".part-"), QStringLiteral("txt")) << false;
        QTest::newRow("lower-case uuid") << stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3")).toLower()
                                         << false;
        QTest::newRow("trailing text") << stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3"))
                + QStringLiteral(".bak")
                                       << false;
    }

    void temporaryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QCOMPARE(RipEngine::isTemporaryFileName(name), ours);
    }

    void ripsEveryFormatAndLayout_data()
    {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<FolderLayout>("layout");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("folder");

        const QMap<FolderLayout, QString> folders{
            {FolderLayout::artistAlbum, QStringLiteral("John Coltrane/Blue Train")},
            {FolderLayout::artistYearAlbum, QStringLiteral("John Coltrane/1957 - Blue Train")},
            {FolderLayout::album, QStringLiteral("Blue Train")},
            {FolderLayout::flat, QString()},
        };
        // Every format meets every layout; each format is ripped with and without verification,
        // from both sources.
        for (AudioFormat format : allCases<AudioFormat>()) {
            // Counts the layouts within one format and drives the two choices below. For a format
            // with an even value, l = 0 to 3 gives folder, folder verified, cue, cue verified; an
            // odd value swaps the two sources.
            int l = 0;
            for (FolderLayout layout : allCases<FolderLayout>()) {
                const bool verify = l % 2 == 1;
                const Source source = (l / 2 + int(format)) % 2 == 0 ? Source::folderVolume : Source::cueImage;
                const QString name =
                    QStringLiteral("%1 %2%3 %4")
                        .arg(toString(format), toString(layout), verify ? QStringLiteral(" verified") : QString(),
                             source == Source::folderVolume ? QStringLiteral("folder") : QStringLiteral("cue"));
                QTest::newRow(qPrintable(name)) << format << layout << verify << source << folders.value(layout);
                ++l;
            }
        }
    }

    void ripsEveryFormatAndLayout()
    {
        QFETCH(AudioFormat, format);
        QFETCH(FolderLayout, layout);
        QFETCH(bool, verify);
        QFETCH(Source, source);
        QFETCH(QString, folder);

        const QString library = newLibrary();
        RipJob job = jobFor(source == Source::folderVolume ? m_folderDisc : m_cueDisc, library);
        job.settings.format = format;
        job.layout = layout;
        job.verify = verify;
        // Wider than the limit for embedded covers but below the one for cover.jpg, so the two
        // results have different sizes and cannot be mistaken for each other.
        job.artworkSource = solidImage(1600, 1200);
        job.savesCoverFile = true;

        // Started before the rip so that the elapsed time handed to the report covers all of it.
        QElapsedTimer clock;
        clock.start();
        const QList<RipEvent> events = drain(RipEngine::run(job));
        const QString problem = orderProblem(events, {1, 2, 3}, verify, true);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char('\n') + describeAll(events)));

        const QString albumFolder = folder.isEmpty() ? library : library + QLatin1Char('/') + folder;
        QCOMPARE(eventsOf<RipEvent::Finished>(events).constFirst().folder, QUrl::fromLocalFile(albumFolder));

        const QString ext = RipEngine::fileExtension(format);
        const QStringList names{QStringLiteral("01 Blue Train.") + ext, QStringLiteral("02 Moment’s Notice.") + ext,
                                QStringLiteral("03 Locomotion.") + ext};
        // In the flat layout the library itself is the album folder, and no cover.jpg is written
        // there although the job asks for one.
        QStringList expected = names;
        if (layout != FolderLayout::flat)
            expected << QStringLiteral("cover.jpg");
        expected.sort();
        // Compares the complete listing, hidden entries included, so a temporary file left behind
        // fails the test as surely as a missing track.
        QCOMPARE(entriesOf(albumFolder), expected);

        const QList<RipEvent::TrackFinished> finished = eventsOf<RipEvent::TrackFinished>(events);
        const QList<RipEvent::TrackStats> stats = eventsOf<RipEvent::TrackStats>(events);
        for (int i = 0; i < 3; ++i) {
            const QString path = albumFolder + QLatin1Char('/') + names.at(i);
            QCOMPARE(finished.at(i).url, QUrl::fromLocalFile(path));
            QCOMPARE(finished.at(i).verified, verify ? std::optional<bool>(true) : std::nullopt);
            // Must equal the size of the file as it stands at the end, tags included, and not the
            // amount of audio read or encoded.
            QCOMPARE(stats.at(i).bytes, std::optional<qint64>(QFileInfo(path).size()));
            QCOMPARE(stats.at(i).rereads, 0);

            TagLib::FileRef file(QFile::encodeName(path).constData());
            QVERIFY2(!file.isNull() && file.tag(), qPrintable(path));
            const TrackInfo info = job.album.tracks.at(i);
            // to8Bit(true) asks for UTF-8, without which the apostrophe in the second title would
            // be lost in the comparison.
            QCOMPARE(QString::fromStdString(file.tag()->title().to8Bit(true)), info.title);
            QCOMPARE(QString::fromStdString(file.tag()->album().to8Bit(true)), QStringLiteral("Blue Train"));
            QCOMPARE(QString::fromStdString(file.tag()->artist().to8Bit(true)),
                     info.artist.isEmpty() ? QStringLiteral("John Coltrane") : info.artist);
            QCOMPARE(file.tag()->track(), unsigned(i + 1));
            // The album's year is the date 1957-09-15; the tag is expected to hold only the
            // leading year.
            QCOMPARE(file.tag()->year(), 1957u);
            QCOMPARE(QString::fromStdString(file.tag()->genre().to8Bit(true)), QStringLiteral("Jazz"));
            // A loose lower bound: the shortest track lasts 165 / 75 = 2.2 s, which leaves room
            // for the way a codec pads or rounds its length.
            QVERIFY2(file.audioProperties() && file.audioProperties()->lengthInMilliseconds() > 1500, qPrintable(path));
        }

        // The embedded cover is the 1,400-pixel copy of the chosen image; cover.jpg is not scaled
        // below 3,000 pixels.
        const QString first = albumFolder + QLatin1Char('/') + names.at(0);
        QByteArray embedded;
        if (format == AudioFormat::mp3) {
            TagLib::MPEG::File mp3(QFile::encodeName(first).constData());
            const auto frames = mp3.ID3v2Tag()->frameListMap()["APIC"];
            QCOMPARE(frames.size(), 1u);
            QFile raw(first);
            QVERIFY(raw.open(QIODevice::ReadOnly));
            // An ID3v1 tag fills the last 128 bytes of a file and begins with the letters TAG.
            raw.seek(raw.size() - 128);
            QCOMPARE(raw.read(3), QByteArray("TAG")); // the default options add an ID3v1 tag
        } else if (format == AudioFormat::flac) {
            TagLib::FLAC::File flac(QFile::encodeName(first).constData());
            QCOMPARE(flac.pictureList().size(), 1u);
            // The sides keep their ratio: 1,200 × 1,400 / 1,600 = 1,050.
            QCOMPARE(flac.pictureList().front()->width(), 1400);
            QCOMPARE(flac.pictureList().front()->height(), 1050);
        } else {
            TagLib::MP4::File m4a(QFile::encodeName(first).constData());
            QVERIFY(m4a.tag()->contains("covr"));
        }
        if (layout != FolderLayout::flat) {
            const QImage cover(albumFolder + QStringLiteral("/cover.jpg"));
            QCOMPARE(cover.size(), QSize(1600, 1200));
        }

        // The session's report of this rip.
        const RipReport report = ripReportFrom(job, events, double(clock.elapsed()) / 1000.0);
        // The first lines are checked by position, so a line added near the top of the report
        // moves the others and fails here.
        const QStringList lines = report.plainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.at(0), QStringLiteral("John Coltrane - Blue Train"));
        QCOMPARE(lines.at(1), QStringLiteral("Rip Complete"));
        QCOMPARE(lines.at(4), QStringLiteral("Tracks: 3 of 3 ripped, 0 failed"));
        QCOMPARE(lines.at(5), QStringLiteral("Audio: 0:07")); // 582 sectors
        QVERIFY(lines.contains(QStringLiteral("Read errors: none")));
        QVERIFY(lines.contains(QStringLiteral("Folder: ") + albumFolder));
        const QString verifiedText = verify ? QStringLiteral(", verified") : QString();
        // Size and duration depend on the encoder and the machine and are matched as plain digits.
        // The time is 227 / 75 = 3.03 s, shown as 0:03. The pattern is anchored at both ends, so a
        // report of an unverified rip that still said “verified” would not match.
        const QRegularExpression trackLine(
            QStringLiteral("^ 3\\. Locomotion \\(Guest\\) - 0:03, \\d+ KB, ripped in \\d+ s%1$")
                .arg(QRegularExpression::escape(verifiedText)));
        // The text ends with a line break, which leaves an empty string as the last entry; the
        // line of the third track is the one before it.
        QVERIFY2(trackLine.match(lines.at(lines.size() - 2)).hasMatch(), qPrintable(lines.at(lines.size() - 2)));
    }

    void verifiedReads_data()
    {
        QTest::addColumn<QList<int>>("passVariants");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("retrying");
        QTest::addColumn<std::optional<bool>>("verified");
        QTest::addColumn<qint64>("rereads");

        // Verification takes at least two passes. Identical reads settle at once. Variants {1, 2,
        // 2} differ, then agree on the third pass, which makes one re-read. Variants {1, 2, 4, 8}
        // set a different bit each time, so no two passes match and the engine gives up after two
        // re-reads, four passes in all.
        QTest::newRow("identical reads") << QList<int>{0} << 2 << 0 << std::optional<bool>(true) << qint64(0);
        QTest::newRow("settles after one re-read")
            << QList<int>{1, 2, 2} << 3 << 1 << std::optional<bool>(true) << qint64(1);
        QTest::newRow("differs every pass")
            << QList<int>{1, 2, 4, 8} << 4 << 2 << std::optional<bool>(false) << qint64(2);
    }

    void verifiedReads()
    {
        QFETCH(QList<int>, passVariants);
        QFETCH(int, passes);
        QFETCH(int, retrying);
        QFETCH(std::optional<bool>, verified);
        QFETCH(qint64, rereads);

        MemoryReader::Script script;
        script.passVariants = passVariants;
        script.failedReads = 2;
        // Taken before the script is copied into the job; the shared counter lets the test see how
        // many passes the reader on the worker served.
        const std::shared_ptr<std::atomic<int>> passCount = script.passes;
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {script});
        job.verify = true;
        job.settings.format = AudioFormat::flac;
        // Held back so that every pass lasts long enough to report its progress.
        job.debugBytesPerSecondLimit = 1'000'000;

        const QList<RipEvent> events = drain(RipEngine::run(job));
        QVERIFY2(orderProblem(events, {1}, true, true).isEmpty(), qPrintable(describeAll(events)));
        QCOMPARE(passCount->load(), passes);
        int retries = 0;
        for (const auto &started : eventsOf<RipEvent::TrackStarted>(events))
            retries += started.phase == RipPhase::retrying ? 1 : 0;
        QCOMPARE(retries, retrying);

        const qint64 length = m_disc.track(1)->pcm.size();
        const auto progress = eventsOf<RipEvent::Progress>(events);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.constFirst().totalBytes, 2 * length); // a verified track counts two passes
        // The total grows as re-reads are added. For the row that never settles it starts at 2 ×
        // 388,080 = 776,160 bytes and ends at 4 × 388,080 = 1,552,320.
        QCOMPARE(progress.constLast().totalBytes, (2 + rereads) * length);

        const auto stats = eventsOf<RipEvent::TrackStats>(events).constFirst();
        QCOMPARE(stats.rereads, rereads);
        // The number the reader itself reports, taken once and not added up over the passes.
        QCOMPARE(stats.readRetries, 2);
        const auto finished = eventsOf<RipEvent::TrackFinished>(events).constFirst();
        QCOMPARE(finished.verified, verified);
        // Even reads that never agreed leave the file of the last pass in place.
        QVERIFY(QFileInfo::exists(finished.url.toLocalFile()));
        QCOMPARE(temporaryFilesIn(QFileInfo(finished.url.toLocalFile()).path()), QStringList());

        const RipReport report = ripReportFrom(job, events, 1);
        // True only when the optional holds `false`; an empty one does not compare equal to it.
        // Reads that differed count as a warning, so the title still says the rip is complete.
        if (verified == false) {
            QCOMPARE(report.title(), QStringLiteral("Rip Complete"));
            QVERIFY(report.plainText().contains(
                QStringLiteral("Read errors: 0 tracks failed, 1 with reads that differed, 4 recovered\n")));
            QVERIFY(report.plainText().contains(QStringLiteral(", reads differed, 4 read errors recovered\n")));
        }
    }

    void progressFractionsOfAnUnverifiedTrack()
    {
        // Throttled so that several progress events come out of one short track.
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}});
        job.settings.format = AudioFormat::flac;
        // Four times the speed of playback: the 2.2 s of the first track are spread over roughly
        // 0.55 s.
        job.debugBytesPerSecondLimit = 4 * TrackReader::bytesPerSecond;
        const QList<RipEvent> events = drain(RipEngine::run(job));
        const auto progress = eventsOf<RipEvent::Progress>(events);
        QVERIFY(progress.size() >= 2);
        // Strictly greater, so an event that merely repeats the last fraction is an error too.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i).trackFraction > progress.at(i - 1).trackFraction);
        QVERIFY(progress.constLast().trackFraction <= 1.0);
        // One pass counts once here, 388,080 bytes, where the verified rips above begin with twice
        // the length.
        QCOMPARE(progress.constFirst().totalBytes, m_disc.track(1)->pcm.size());
    }

    void oneReaderFailsToOpen()
    {
        const QString library = newLibrary();
        RipJob job = jobFor(m_folderDisc, library);
        // The real factory is kept and still serves tracks 1 and 3, so the failure stays confined
        // to one track of an otherwise ordinary rip.
        const RipJob::ReaderFactory real = RipJob::defaultReaderFactory();
        job.makeReader = [real](const AudioDisc::Track &track, std::stop_token stop) -> std::unique_ptr<TrackReader> {
            if (track.number == 2)
                throw TrackReader::ReadError::openFailed(ENOENT);
            return real(track, stop);
        };
        const QList<RipEvent> events = drain(RipEngine::run(job));
        QVERIFY2(orderProblem(events, {1, 2, 3}, false, true).isEmpty(), qPrintable(describeAll(events)));

        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.constFirst().number, 2);
        QCOMPARE(failed.constFirst().message, TrackReader::ReadError::openFailed(ENOENT).message());
        // The failure must come without a start event. orderProblem would accept a track that
        // started and then failed, so it is checked separately.
        for (const RipEvent &event : events)
            QVERIFY(!(event.as<RipEvent::TrackStarted>() && event.number() == 2));
        QCOMPARE(eventsOf<RipEvent::TrackFinished>(events).size(), 2);
        // The failed track's bytes never enter the rip's total.
        const qint64 expectedTotal = m_disc.track(1)->pcm.size() + m_disc.track(3)->pcm.size();
        for (const auto &progress : eventsOf<RipEvent::Progress>(events))
            QCOMPARE(progress.totalBytes, expectedTotal);

        const QStringList lines = ripReportFrom(job, events, 1).plainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.at(1), QStringLiteral("Rip Finished with Problems"));
        // The length shown is 190 / 75 = 2.53 s, cut to 0:02. A failed track keeps its line in the
        // report, with the reason in place of size and time.
        QVERIFY(lines.contains(QStringLiteral(" 2. Moment’s Notice - 0:02 - FAILED: ")
                               + TrackReader::ReadError::openFailed(ENOENT).message()));
    }

    void readThatEndsEarly()
    {
        MemoryReader::Script shortRead;
        // 10 × 2,352 × 8 = 188,160 bytes of the track's 446,880; at 176,400 bytes a second that is
        // 1.07 s, which the message gives as 0:01.
        shortRead.endsAt = 10 * 2352 * 8; // about 1.07 s into the track
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}, shortRead, MemoryReader::Script{}});
        const QList<RipEvent> events = drain(RipEngine::run(job));
        QVERIFY2(orderProblem(events, {1, 2, 3}, false, true).isEmpty(), qPrintable(describeAll(events)));

        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.constFirst().number, 2);
        QCOMPARE(failed.constFirst().message,
                 QStringLiteral("The track ended early, at 0:01. The disc may be damaged."));
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        // The part already encoded must not remain, neither under the track's name nor under a
        // temporary one, and the track after the failure is ripped as usual.
        QCOMPARE(entriesOf(albumFolder),
                 QStringList({QStringLiteral("01 Blue Train.mp3"), QStringLiteral("03 Locomotion.mp3")}));
    }

    void cancellationMidTrack()
    {
        // The second track's reads hang after its first block until the rip is stopped.
        const auto life = std::make_shared<ReaderLife>();
        const QString library = newLibrary();
        MemoryReader::Script hangs;
        // The first read, at offset 0, succeeds; the next one, a block further on, waits until the
        // rip is stopped. Without the hang the worker could finish the track before the
        // cancellation reached it.
        hangs.holdsAt = RipEngine::readBlockBytes;
        RipJob job = memoryJob(library, {MemoryReader::Script{}, hangs, MemoryReader::Script{}}, life);

        AsyncStream<RipEvent> stream = RipEngine::run(job);
        QList<RipEvent> events;
        QCoro::Task<> cancelling = forEachValue(stream, [&](RipEvent event) {
            events.append(event);
            // Cancels from within the consumer, at the moment the second track is announced.
            if (event.as<RipEvent::TrackStarted>() && event.number() == 2)
                stream.cancel();
        });
        QCoro::waitFor(std::move(cancelling));

        // The stream ended right after the cancellation: track 1 is done, track 2 was cut short.
        QVERIFY(eventsOf<RipEvent::Finished>(events).isEmpty());
        QVERIFY(eventsOf<RipEvent::TrackFailed>(events).isEmpty());
        QCOMPARE(eventsOf<RipEvent::TrackFinished>(events).size(), 1);
        // Nothing that the worker still sends after the cancellation may reach the consumer, so
        // the start of track 2 stays the last event.
        QCOMPARE(events.constLast(), RipEvent(RipEvent::TrackStarted{2, RipPhase::encoding}));

        // The worker stops at its next check and cleans up after itself.
        QTRY_VERIFY_WITH_TIMEOUT(life->allReleased(3), 20000);
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        QCOMPARE(entriesOf(albumFolder), QStringList{QStringLiteral("01 Blue Train.mp3")});
    }

    void cancelledBeforeTheFirstTrack()
    {
        // The rip ends silently, and takes back the folders and the cover file it made: it saved
        // no track.
        const auto life = std::make_shared<ReaderLife>();
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}, MemoryReader::Script{}}, life);
        job.artworkSource = solidImage(1600, 1200);
        job.savesCoverFile = true;
        AsyncStream<RipEvent> stream = RipEngine::run(job);
        // Cancelled before the event loop has run, so not a single event has been delivered yet.
        stream.cancel();
        QCOMPARE(drain(std::move(stream)), QList<RipEvent>());
        QTRY_VERIFY_WITH_TIMEOUT(life->allReleased(2), 20000);
        // Polled because the worker removes the folders on its own, after the stream has already
        // ended. The library is expected to stay, as the rip did not create it.
        QTRY_VERIFY_WITH_TIMEOUT(entriesOf(library).isEmpty(), 20000);
        QVERIFY(QFileInfo(library).isDir());
    }

    // A rip that saves no track leaves no folder it made: each one it created goes while it is
    // empty, the innermost first; a folder that was there before, or that holds anything else,
    // stays, and so do its parents.
    void nothingSavedLeavesNoFolderItMade_data()
    {
        QTest::addColumn<QString>("before");   // folder there before the rip, under the library
        QTest::addColumn<QString>("ending");   // "failed", "stopped", "stranger": every track fails,
                                               // after another program put a file in the album folder
        QTest::addColumn<bool>("cover");       // a cover.jpg is written
        QTest::addColumn<QStringList>("left"); // what is left under the library

        const QString artist = QStringLiteral("John Coltrane");
        const QString album = QStringLiteral("John Coltrane/Blue Train");
        QTest::newRow("every track fails") << QString() << "failed" << false << QStringList();
        QTest::newRow("every track fails, with a cover") << QString() << "failed" << true << QStringList();
        QTest::newRow("stopped before the first track") << QString() << "stopped" << true << QStringList();
        QTest::newRow("artist folder there before") << artist << "failed" << true << QStringList{artist};
        // The contrast to the row above: there the album folder was made by the rip and goes
        // together with its cover, here it was the user's and stays, and the cover written into it
        // stays too.
        QTest::newRow("album folder there before")
            << album << "failed" << true << QStringList{artist, album, album + QStringLiteral("/cover.jpg")};
        QTest::newRow("another program's file in it")
            << QString() << "stranger" << false << QStringList{artist, album, album + QStringLiteral("/notes.txt")};
    }

    void nothingSavedLeavesNoFolderItMade()
    {
        QFETCH(QString, before);
        QFETCH(QString, ending);
        QFETCH(bool, cover);
        QFETCH(QStringList, left);

        const QString library = newLibrary();
        if (!before.isEmpty())
            QVERIFY(QDir(library).mkpath(before));
        const auto life = std::make_shared<ReaderLife>();
        RipJob job = memoryJob(library, {MemoryReader::Script{}, MemoryReader::Script{}}, life);
        if (cover) {
            job.artworkSource = solidImage(1600, 1200);
            job.savesCoverFile = true;
        }
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        const RipEngine::EncoderFactory failing = [albumFolder, ending](const EncodingSettings &, const QString &path,
                                                                        const QByteArray &,
                                                                        const std::optional<QByteArray> &) {
            return std::unique_ptr<TrackEncoder>(new FailingWriteEncoder(path, [albumFolder, ending](const QString &) {
                // Written during the first write, when the album folder already exists and before
                // the failure. The foreign file is therefore in place when the rip comes to remove
                // its folders. The second track writes the same file again, which changes nothing.
                if (ending == QLatin1String("stranger"))
                    writeFile(albumFolder + QStringLiteral("/notes.txt"), "someone else's");
                throw Error(QStringLiteral("The disk is full."));
            }));
        };
        AsyncStream<RipEvent> stream = RipEngine::run(job, failing);
        if (ending == QLatin1String("stopped"))
            stream.cancel();
        // The cancellation, where there is one, comes before the draining, so the “stopped” row
        // sees no track at all.
        const QList<RipEvent> events = drain(std::move(stream));
        QTRY_VERIFY_WITH_TIMEOUT(life->allReleased(2), 20000);

        QVERIFY(eventsOf<RipEvent::TrackFinished>(events).isEmpty());
        if (ending == QLatin1String("stopped")) {
            QVERIFY(eventsOf<RipEvent::Finished>(events).isEmpty());
        } else {
            QCOMPARE(eventsOf<RipEvent::TrackFailed>(events).size(), 2);
            // The report of such a rip has no folder to show.
            const QList<RipEvent::Finished> finished = eventsOf<RipEvent::Finished>(events);
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.constFirst().folder, std::nullopt);
        }
        // Lists everything below the library with paths relative to it, folders included. After
        // sorting, a folder stands before what it contains, which is the order used in the `left`
        // column.
        QStringList found;
        QDirIterator walk(library, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            found << QDir(library).relativeFilePath(walk.next());
        found.sort();
        QCOMPARE(found, left);
    }

    void destinationThatIsNoLocalFolder_data()
    {
        QTest::addColumn<QUrl>("destination");
        // The local path of an empty URL is "", which would put the album at the root of the disk.
        QTest::newRow("empty") << QUrl();
        QTest::newRow("web address") << QUrl(QStringLiteral("https://example.org/Music"));
        // Such a path would be resolved against whatever the working directory happens to be.
        QTest::newRow("relative file URL") << QUrl::fromLocalFile(QStringLiteral("Music"));
    }

    void destinationThatIsNoLocalFolder()
    {
        QFETCH(QUrl, destination);
        // The empty library path is a placeholder; the next line puts the destination under test
        // in its place.
        RipJob job = memoryJob(QString(), {MemoryReader::Script{}, MemoryReader::Script{}});
        job.destination = destination;
        const QList<RipEvent> events = drain(RipEngine::run(job));
        // With no usable destination each track fails and the rip ends without a finished event.
        QVERIFY2(eventsOf<RipEvent::Finished>(events).isEmpty(), qPrintable(describeAll(events)));
        QVERIFY(eventsOf<RipEvent::TrackFinished>(events).isEmpty());
        QCOMPARE(eventsOf<RipEvent::TrackFailed>(events).size(), 2);
        // Looks where a careless join would have put the album: at the root of the disk for the
        // empty URL, and in the working directory for a bare relative path.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/John Coltrane")));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("John Coltrane"))));
    }

    void albumFolderCannotBeMade()
    {
        // The library "folder" is a file, so nothing can be created below it.
        const QString library = m_dir.filePath(QStringLiteral("not-a-folder"));
        QVERIFY(writeFile(library, "x"));
        RipJob job = jobFor(m_folderDisc, library);
        const QList<RipEvent> events = drain(RipEngine::run(job));
        // Three failures and nothing else: no track is started and no finished event follows,
        // because there is no folder in which to work.
        QCOMPARE(events.size(), 3);
        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(failed.at(i).number, i + 1);
            QCOMPARE(failed.at(i).message, failed.at(0).message);
        }
        // The system's text for ENOTDIR must reach the user, so that the message gives the actual
        // cause.
        QVERIFY(failed.at(0).message.contains(QStringLiteral("Not a directory")));
    }

    void finishThatFails()
    {
        const QString library = newLibrary();
        RipJob job = jobFor(m_folderDisc, library);
        job.settings.format = AudioFormat::flac;
        // Counts the encoders made. An unverified rip makes one per track, in job order, so the
        // second belongs to track 2. It is shared because the factory runs on the engine's side
        // and may be copied.
        auto made = std::make_shared<std::atomic<int>>(0);
        const RipEngine::EncoderFactory encoders = [made](const EncodingSettings &settings, const QString &path,
                                                          const QByteArray &v2, const std::optional<QByteArray> &v1) {
            // The real encoder is built first, so a file has been opened at the path before the
            // wrapper takes over.
            std::unique_ptr<TrackEncoder> encoder = RipEngine::makeDefaultEncoder(settings, path, v2, v1);
            if (++*made == 2)
                return std::unique_ptr<TrackEncoder>(new FailingFinishEncoder(std::move(encoder)));
            return encoder;
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, encoders));
        QVERIFY2(orderProblem(events, {1, 2, 3}, false, true).isEmpty(), qPrintable(describeAll(events)));
        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.constFirst().number, 2);
        QCOMPARE(failed.constFirst().message, QStringLiteral("The disk is full."));
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        QCOMPARE(entriesOf(albumFolder),
                 QStringList({QStringLiteral("01 Blue Train.flac"), QStringLiteral("03 Locomotion.flac")}));
    }

    void taggingFailureLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<QString>("message");
        // Taken from the taggers' own error classes, so that a change of wording there does not
        // break the test.
        QTest::newRow("m4a export") << AudioFormat::aac << M4ATagger::TagError().message();
        QTest::newRow("flac rewrite") << AudioFormat::flac << FLACTagger::TagError().message();
    }

    void taggingFailureLeavesNoTemporaryFile()
    {
        QFETCH(AudioFormat, format);
        QFETCH(QString, message);
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}});
        job.settings.format = format;
        // The encoding succeeds, but what it leaves has no container. The tagger, which has to
        // open the finished file for these two formats, is then the step that fails.
        const RipEngine::EncoderFactory raw = [](const EncodingSettings &, const QString &path, const QByteArray &,
                                                 const std::optional<QByteArray> &) {
            return std::unique_ptr<TrackEncoder>(new RawEncoder(path));
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, raw));
        QVERIFY2(orderProblem(events, {1}, false, true).isEmpty(), qPrintable(describeAll(events)));
        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.constFirst().message, message);
        // Holds whether the album folder was left empty or removed, since a missing folder lists
        // as empty too.
        QCOMPARE(entriesOf(library + QStringLiteral("/John Coltrane/Blue Train")), QStringList());
    }

    // Failures of the file being written name the track's file, never the temporary one.
    void fileFailuresNameTheTrack_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("asFileError");
        QTest::newRow("disk full") << ENOSPC << true;
        QTest::newRow("permission refused") << EACCES << true;
        QTest::newRow("encoder's own wording") << EIO << false;
    }

    void fileFailuresNameTheTrack()
    {
        QFETCH(int, error);
        QFETCH(bool, asFileError);
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}, MemoryReader::Script{}});
        job.settings.format = AudioFormat::flac;
        const RipEngine::EncoderFactory failing = [error, asFileError](const EncodingSettings &, const QString &path,
                                                                       const QByteArray &,
                                                                       const std::optional<QByteArray> &) {
            return std::unique_ptr<TrackEncoder>(
                new FailingWriteEncoder(path, [error, asFileError](const QString &path) {
                    // The two ways a failure arrives: as a FileError that carries error number and
                    // path, or as a plain text that already contains the temporary file's name.
                    // The message expected from the engine is the same for both, with the track's
                    // final file name in it.
                    if (asFileError)
                        throw FileError(error, path, fileErrorMessage(path, error, "written"));
                    throw Error(QStringLiteral("“%1” couldn’t be written: %2")
                                    .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))));
                }));
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, failing));
        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        // Both tracks fail, which shows that each message gets its own track's name and not that
        // of the first.
        QCOMPARE(failed.size(), 2);
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        QCOMPARE(failed.at(0).message, QStringLiteral("“01 Blue Train.flac” couldn’t be written: ") + reason);
        QCOMPARE(failed.at(1).message, QStringLiteral("“02 Moment’s Notice.flac” couldn’t be written: ") + reason);
    }

    // A disk that fills up under the real encoders and taggers (here by the limit of a file's size,
    // which the kernel enforces as a full disk is: a short write, then an error): the track fails
    // with its own name, and nothing the rip wrote is left behind, part file or folder.
    void fullDiskUnderTheRealEncoders_data()
    {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<bool>("verify");
        QTest::newRow("mp3") << AudioFormat::mp3 << false;
        QTest::newRow("flac") << AudioFormat::flac << false;
        QTest::newRow("aac") << AudioFormat::aac << false;
        QTest::newRow("alac, verified") << AudioFormat::alac << true;
    }

    void fullDiskUnderTheRealEncoders()
    {
        QFETCH(AudioFormat, format);
        QFETCH(bool, verify);
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}});
        job.settings.format = format;
        job.verify = verify;

        // The limit applies to the whole process, so it has to be put back once the rip is over.
        // No check stands between lowering and restoring it, because a failed QCOMPARE would leave
        // the function with the limit still in force.
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write return an error, which is what the encoders have to cope with.
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged
        // process is allowed to raise the soft one again. At 4,096 bytes the limit is far below
        // the size of an encoded track.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const QList<RipEvent> events = drain(RipEngine::run(job));
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        ::signal(SIGXFSZ, previousSignal);

        QVERIFY(eventsOf<RipEvent::TrackFinished>(events).isEmpty());
        const auto failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        const QString name = QStringLiteral("01 Blue Train.") + RipEngine::fileExtension(format);
        QVERIFY2(failed.constFirst().message.contains(name), qPrintable(failed.constFirst().message));
        QVERIFY2(!failed.constFirst().message.contains(QLatin1String(".part-"))
                     && !failed.constFirst().message.contains(QLatin1String(".tagged-")),
                 qPrintable(failed.constFirst().message));
        // The library itself must be empty: the artist and album folders were made by this rip and
        // have to go with the part file.
        QCOMPARE(entriesOf(library), QStringList());
    }

    // Every pass of a verified rip reads the track file itself, not what the pass before left in
    // the page cache.
    void everyPassReadsPastThePageCache()
    {
        const QString folder = newLibrary();
        struct statfs fileSystem;
        QVERIFY(::statfs(QFile::encodeName(folder).constData(), &fileSystem) == 0);
        if (fileSystem.f_type == TMPFS_MAGIC)
            QSKIP("A file on tmpfs lives in the page cache and cannot leave it");
        // 2,200 sectors of 2,352 bytes are 5,174,400 bytes, a file of many pages, so that one left
        // in memory between passes would be counted.
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {2200}); // about 5 MB
        const CDVolume volume = writeCDVolume(folder + QStringLiteral("/volume"), disc);
        const QString trackFile = volume.trackFiles.value(1);
        {
            // Written back, so that nothing holds its pages in memory but the cache itself.
            const int fd = ::open(QFile::encodeName(trackFile).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0 && ::fsync(fd) == 0);
            ::close(fd);
        }
        const AudioDisc loaded = AudioDisc::load(volume.url);
        RipJob job = jobFor(loaded, folder);
        job.verify = true;
        // Built here and passed to ripTrack directly, since a reader made by the job's factory
        // would belong to the worker and its notes could not be read afterwards.
        ResidencyProbe reader(loaded.tracks.first().fileURL);
        RipEngine::Counter counter;
        const RipEngine::EncoderFactory raw = [](const EncodingSettings &, const QString &path, const QByteArray &,
                                                 const std::optional<QByteArray> &) {
            return std::unique_ptr<TrackEncoder>(new RawEncoder(path));
        };
        const RipEngine::TrackResult result = RipEngine::ripTrack(
            loaded.tracks.first(), reader, job, folder, counter, [](RipEvent) {}, {}, raw);
        QCOMPARE(result.verified, std::optional<bool>(true));
        // Two passes, each beginning with no page of the file in memory, the first included,
        // whatever was read while the disc was loaded. A failed measurement gives -1 and would not
        // pass for 0.
        QCOMPARE(reader.residentAtPassStart, (QList<qint64>{0, 0}));
    }

    void mp3TagOptionsReachTheFile()
    {
        const QString library = newLibrary();
        RipJob job = memoryJob(library, {MemoryReader::Script{}});
        job.id3Options = ID3Options{ID3v2Version::v2_4, false};
        const auto finished = eventsOf<RipEvent::TrackFinished>(drain(RipEngine::run(job)));
        QCOMPARE(finished.size(), 1);
        QFile file(finished.constFirst().url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The byte after the letters ID3 is the major version of the tag, here 4.
        QCOMPARE(bytes.left(4), QByteArray("ID3\x04"));
        QVERIFY(bytes.mid(bytes.size() - 128, 3) != QByteArray("TAG"));
    }

    // A whole rip's files, byte for byte: the tags, the audio of the pass that counts, the names.
    // The digests come from a rip known to be right; a change to the engine that moves one byte
    // of what it writes shows here.
    void wholeRipKeepsItsBytes_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QList<QList<int>>>("passVariants");
        QTest::addColumn<ID3Options>("options");
        QTest::addColumn<QStringList>("digests");

        // The third digest is the same in this row and the next: the options are equal and the
        // reads of that track agree, so verifying it must not change its file. The first two
        // differ there because the pass that is kept has an altered first byte.
        QTest::newRow("unverified")
            << false << QList<QList<int>>{{}, {}, {}} << ID3Options{}
            << QStringList{QStringLiteral("feb64dfb2702bfdb44f3ea1b2fdd4d275287a209b45831c04cb79e5f735129a7"),
                           QStringLiteral("8f30e81b3be39740c9680e98410b12bd22ee18ad1c80ee9684985de46ec42dcb"),
                           QStringLiteral("7afdccd8b38d65e357aea3cda3520516dc75e6ec477a79908aac24a0fa5a838a")};
        // The first track settles after one re-read, the second never does (its last pass is kept).
        QTest::newRow("verified with re-reads")
            << true << QList<QList<int>>{{1, 2, 2}, {1, 2, 4, 8}, {}} << ID3Options{}
            << QStringList{QStringLiteral("316084c1fe2fbda17eda5bb1378c34591680388c17b3c877680e873cd3bce22e"),
                           QStringLiteral("35fba191dce5f1945d23650c38b66e670fc1566ffad96eac7bf278c775ba7d0e"),
                           QStringLiteral("7afdccd8b38d65e357aea3cda3520516dc75e6ec477a79908aac24a0fa5a838a")};
        // The audio is unaltered, as in the first row; only the tag version and the missing ID3v1
        // tag make the digests differ.
        QTest::newRow("ID3v2.4 without ID3v1")
            << true << QList<QList<int>>{{}, {}, {}} << ID3Options{ID3v2Version::v2_4, false}
            << QStringList{QStringLiteral("17c80a6035edb408c04270786a30ebff3e598f8b27f037301df9bd98e65bd268"),
                           QStringLiteral("e49230ded1eb54389f043bb9f95823b05a3621183367c2fc8728d00b90bde913"),
                           QStringLiteral("d358a65b6b3a43ba968663701b803052da193744ecf460bdcba6c9ff80d82240")};
    }

    void wholeRipKeepsItsBytes()
    {
        QFETCH(bool, verify);
        QFETCH(QList<QList<int>>, passVariants);
        QFETCH(ID3Options, options);
        QFETCH(QStringList, digests);

        QList<MemoryReader::Script> scripts;
        // An empty list leaves the reader's samples as they are on every pass.
        for (const QList<int> &variants : passVariants) {
            MemoryReader::Script script;
            script.passVariants = variants;
            scripts << script;
        }
        const QString library = newLibrary();
        RipJob job = memoryJob(library, scripts);
        job.verify = verify;
        job.id3Options = options;
        const RipEngine::EncoderFactory transcript = [](const EncodingSettings &, const QString &path,
                                                        const QByteArray &leadingTag,
                                                        const std::optional<QByteArray> &id3v1Tag) {
            return std::unique_ptr<TrackEncoder>(new TranscriptEncoder(path, leadingTag, id3v1Tag));
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, transcript));
        QVERIFY2(orderProblem(events, {1, 2, 3}, verify, true).isEmpty(), qPrintable(describeAll(events)));

        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        const QStringList names{QStringLiteral("01 Blue Train.mp3"), QStringLiteral("02 Moment’s Notice.mp3"),
                                QStringLiteral("03 Locomotion.mp3")};
        // The names are already in sorted order, so the list can be compared directly with what
        // entriesOf returns.
        QCOMPARE(entriesOf(albumFolder), names);
        QStringList found;
        for (const QString &name : names) {
            QFile file(albumFolder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            found << QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        QCOMPARE(found, digests);
    }

    // A verified rip of a disc image whose audio is a WAVE file, big-endian, or a file per track
    // writes each track's very samples, neither shifted by a header nor with their bytes swapped.
    void ripsImagesOfEveryForm_data()
    {
        QTest::addColumn<ImageForm>("form");
        QTest::newRow("WAVE") << ImageForm::wave;
        QTest::newRow("big-endian") << ImageForm::bigEndian;
        QTest::newRow("WAVE per track") << ImageForm::wavePerTrack;
    }
    void ripsImagesOfEveryForm()
    {
        QFETCH(ImageForm, form);
        // Numbers the folders, so that each row writes its image into one of its own.
        static int n = 0;
        ripsVerifiedAsTheDisc(writeImageOfForm(m_dir.filePath(QStringLiteral("form-%1").arg(++n)), m_disc, form));
    }

    // A verified rip of an image of an enhanced CD writes every audio track whole, however the image
    // holds the gap before its data track (the audio tracks here are all shorter than that gap).
    void ripsEnhancedImagesWhole_data()
    {
        QTest::addColumn<DataTrackForm>("form");
        QTest::newRow("no gap") << DataTrackForm{};
        QTest::newRow("PREGAP line") << DataTrackForm{"MODE1/2352", 2352, DataGap::pregapLine};
        QTest::newRow("one FILE per track") << DataTrackForm{"MODE1/2352", 2352, DataGap::none, true};
        QTest::newRow("MODE1/2048 data track") << DataTrackForm{"MODE1/2048", 2048};
    }
    void ripsEnhancedImagesWhole()
    {
        QFETCH(DataTrackForm, form);
        static int n = 0;
        // The image is written from this disc, but the helper compares the files with m_disc. The
        // lengths must therefore stay the same as in initTestCase, and makeDisc has to give the
        // same samples for both layouts.
        const FixtureDisc enhanced = makeDisc(DiscLayout::enhanced, {165, 190, 227});
        ripsVerifiedAsTheDisc(
            writeImageWithDataTrack(m_dir.filePath(QStringLiteral("enhanced-%1").arg(++n)), enhanced, form));
    }

    // A disc image that holds less than its table: a WAVE file whose header promises more audio
    // than the copy holds, or a BIN cut after the disc was loaded. The track in which the file
    // ends fails, saying where, and is never reported verified; every other track is ripped,
    // verified, sample for sample as its source.
    void imageShorterThanItsTableFailsThatTrack_data()
    {
        QTest::addColumn<QString>("shape"); // how the image is held and cut
        QTest::addColumn<qint64>("cutTrack");
        // In the row that claims 44 bytes too many this is 228 and not 227: the extra bytes reach
        // into one more sector, which the table then counts. The audio really held still ends at
        // 227 / 75 = 3.03 s, hence 0:03 in its message.
        QTest::addColumn<qint64>("tableSectors"); // of the cut track, as the image states it
        QTest::addColumn<QString>("message");
        QTest::newRow("one WAVE file, its copy stopped a second into the last track")
            << "wave" << qint64(3) << qint64(227)
            << QStringLiteral("The image file “disc.img” ends at 0:01 of this track, before the track does: the "
                              "file is incomplete.");
        QTest::newRow("a WAVE file per track, the second stopped a second in")
            << "wave per track" << qint64(2) << qint64(190)
            << QStringLiteral("The image file “02.wav” ends at 0:01 of this track, before the track does: the "
                              "file is incomplete.");
        QTest::newRow("a WAVE file claiming 44 bytes more than it holds")
            << "wave claiming more" << qint64(3) << qint64(228)
            << QStringLiteral("The image file “disc.img” ends at 0:03 of this track, before the track does: the "
                              "file is incomplete.");
        QTest::newRow("a BIN cut a second into the last track after the disc was loaded")
            << "bin" << qint64(3) << qint64(227)
            << QStringLiteral("The image file “disc.img” ends at 0:01 of this track, before the track does: the "
                              "file is incomplete.");
    }
    void imageShorterThanItsTableFailsThatTrack()
    {
        QFETCH(QString, shape);
        QFETCH(qint64, cutTrack);
        QFETCH(qint64, tableSectors);
        QFETCH(QString, message);
        static int n = 0;
        const QDir folder(m_dir.filePath(QStringLiteral("short-%1").arg(++n)));
        // The “bin” shape falls through to the raw form. The image is first written whole; the
        // wave shapes that are cut have their file replaced below, and the one claiming more is
        // left as written.
        const ImageForm form = shape == QLatin1String("wave") ? ImageForm::wave
            : shape == QLatin1String("wave per track")        ? ImageForm::wavePerTrack
            : shape == QLatin1String("wave claiming more")    ? ImageForm::waveClaimingMore
                                                              : ImageForm::raw;
        const QString cue = writeImageOfForm(folder.path(), m_disc, form);
        // A second of the cut track, counted from the start of the file that holds it.
        const qint64 kept = (shape == QLatin1String("wave per track")
                                 ? 0
                                 : (m_disc.track(cutTrack)->startSector - kMSFOffset) * kBytesPerSector)
            + 75 * kBytesPerSector;
        // `kept` for the last track in a single file is the 165 + 190 = 355 sectors before it plus
        // 75, so 430 × 2,352 = 1,011,360 bytes. With a file per track nothing comes before it and
        // 75 × 2,352 = 176,400 bytes remain.
        QByteArray all;
        for (const FixtureTrack &track : m_disc.tracks)
            all += track.pcm;
        // The file is replaced by a shorter one whose header still promises the full length. The
        // last value is the number of bytes claimed beyond those present: 1,368,864 − 1,011,360 =
        // 357,504.
        if (shape == QLatin1String("wave")) {
            QVERIFY(writeFile(folder.filePath(QStringLiteral("disc.img")),
                              waveFile(all.left(kept), {1, 2, 44100, 16, false, all.size() - kept})));
        } else if (shape == QLatin1String("wave per track")) {
            // The same for a single track's file, where 446,880 − 176,400 = 270,480 bytes are
            // promised and absent.
            const QByteArray pcm = m_disc.track(cutTrack)->pcm;
            QVERIFY(writeFile(folder.filePath(QStringLiteral("02.wav")),
                              waveFile(pcm.left(kept), {1, 2, 44100, 16, false, pcm.size() - kept})));
        }
        const AudioDisc disc = AudioDisc::load(QUrl::fromLocalFile(cue));
        // The table is the one the image states, whatever its copy holds.
        QCOMPARE(disc.tracks.size(), 3);
        // The duration is in seconds and may not be exact as a floating-point number, so it is
        // rounded to whole sectors before the comparison.
        for (const AudioDisc::Track &track : disc.tracks)
            QCOMPARE(qRound64(track.duration * 75),
                     track.number == cutTrack ? tableSectors : m_disc.track(track.number)->sectorCount);
        // Cut only now, because a raw image has no header to state its length: the last track's
        // length follows from the file's size, and a cut before loading would simply have produced
        // a shorter table.
        if (shape == QLatin1String("bin"))
            QVERIFY(QFile::resize(folder.filePath(QStringLiteral("disc.img")), kept));

        const QString library = newLibrary();
        RipJob job = jobFor(disc, library);
        job.verify = true;
        // Without an ID3v1 tag the files end with their audio, as the comparison below needs.
        job.id3Options = ID3Options{ID3v2Version::v2_4, false};
        const RipEngine::EncoderFactory transcript = [](const EncodingSettings &, const QString &path,
                                                        const QByteArray &leadingTag,
                                                        const std::optional<QByteArray> &id3v1Tag) {
            return std::unique_ptr<TrackEncoder>(new TranscriptEncoder(path, leadingTag, id3v1Tag));
        };
        const QList<RipEvent> events = drain(RipEngine::run(job, transcript));
        QVERIFY2(orderProblem(events, {1, 2, 3}, true, true).isEmpty(), qPrintable(describeAll(events)));

        const QList<RipEvent::TrackFailed> failed = eventsOf<RipEvent::TrackFailed>(events);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().number, cutTrack);
        QCOMPARE(failed.first().message, message);
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        const QStringList names{QStringLiteral("01 Blue Train.mp3"), QStringLiteral("02 Moment’s Notice.mp3"),
                                QStringLiteral("03 Locomotion.mp3")};
        const QList<RipEvent::TrackFinished> finished = eventsOf<RipEvent::TrackFinished>(events);
        QCOMPARE(finished.size(), 2);
        for (const RipEvent::TrackFinished &track : finished) {
            QVERIFY(track.number != cutTrack);
            QCOMPARE(track.verified, std::optional<bool>(true));
            QFile file(albumFolder + QLatin1Char('/') + names.at(track.number - 1));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray pcm = m_disc.track(track.number)->pcm;
            QVERIFY2(file.readAll().endsWith(pcm), qPrintable(names.at(track.number - 1)));
        }
        // The second that could be read must not be left behind under the track's name.
        QVERIFY(!QFileInfo::exists(albumFolder + QLatin1Char('/') + names.at(cutTrack - 1)));
    }

    void nameClashKeepsTheExistingFile()
    {
        const QString library = newLibrary();
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        QVERIFY(QDir().mkpath(albumFolder));
        const QString existing = albumFolder + QStringLiteral("/01 Blue Train.mp3");
        QVERIFY(writeFile(existing, "the user's own file"));

        RipJob job = memoryJob(library, {MemoryReader::Script{}});
        const QList<RipEvent> events = drain(RipEngine::run(job));
        const auto finished = eventsOf<RipEvent::TrackFinished>(events);
        QCOMPARE(finished.size(), 1);
        // The number goes before the extension and starts at 2, and the event has to name the file
        // really written.
        QCOMPARE(finished.constFirst().url, QUrl::fromLocalFile(albumFolder + QStringLiteral("/01 Blue Train 2.mp3")));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file"));
    }

    void placingNeverReplaces()
    {
        // Taken names, including a dangling link, are passed over.
        const QString folder = newLibrary();
        QVERIFY(writeFile(folder + QStringLiteral("/a.mp3"), "one"));
        // A dangling link counts as non-existent for a check that follows links, yet its name is
        // taken. Passing over it leads to the number 3.
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/a 2.mp3")));
        QVERIFY(writeFile(folder + QStringLiteral("/new"), "new"));
        const QString placed = RipEngine::placeFile(folder + QStringLiteral("/new"), folder, QStringLiteral("a.mp3"));
        QCOMPARE(placed, folder + QStringLiteral("/a 3.mp3"));
        QFile original(folder + QStringLiteral("/a.mp3"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray("one"));
        // Placing moves the file, so nothing may remain under the name it had.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/new")));
    }

    void staleTemporaryFilesAreRemovedAndNothingElse()
    {
        const QString library = newLibrary();
        const QString albumFolder = library + QStringLiteral("/John Coltrane/Blue Train");
        QVERIFY(QDir().mkpath(albumFolder + QStringLiteral("/sub")));
        // Five names of the engine's own form. The first two become plain files in the album
        // folder and must go. The others must stay although their names match: one is a link, one
        // a folder, and one lies in a subfolder.
        const QString stalePart = stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3"));
        const QString staleTagged = stableUuidName(QStringLiteral(".tagged-"), QStringLiteral("m4a"));
        const QString linkName = stableUuidName(QStringLiteral(".part-"), QStringLiteral("flac"));
        const QString folderName = stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3"));
        const QString nested = stableUuidName(QStringLiteral(".part-"), QStringLiteral("mp3"));
        const QString outside = m_dir.filePath(QStringLiteral("precious.flac"));
        QVERIFY(writeFile(outside, "precious"));
        QVERIFY(writeFile(albumFolder + QLatin1Char('/') + stalePart, "x"));
        QVERIFY(writeFile(albumFolder + QLatin1Char('/') + staleTagged, "x"));
        QVERIFY(writeFile(albumFolder + QStringLiteral("/.hidden"), "x"));
        QVERIFY(writeFile(albumFolder + QStringLiteral("/sub/") + nested, "x"));
        QVERIFY(QDir().mkpath(albumFolder + QStringLiteral("/.part-old")));
        QVERIFY(QDir().mkpath(albumFolder + QLatin1Char('/') + folderName));
        // Points to a file outside the library, so that following the link while deleting would
        // destroy something that never belonged to the rip.
        QVERIFY(QFile::link(outside, albumFolder + QLatin1Char('/') + linkName));

        RipJob job = jobFor(m_folderDisc, library);
        // With no tracks the rip does only its housekeeping, so what changes in the folder is due
        // to that alone.
        job.tracks.clear();
        const QList<RipEvent> events = drain(RipEngine::run(job));
        QCOMPARE(events.size(), 1);
        // No track was saved: the rip has no folder to show.
        QCOMPARE(events.constFirst().as<RipEvent::Finished>()->folder, std::nullopt);

        QStringList kept{QStringLiteral(".hidden"), QStringLiteral(".part-old"), folderName, linkName,
                         QStringLiteral("sub")};
        kept.sort();
        QCOMPARE(entriesOf(albumFolder), kept);
        // The clearing does not go down into subfolders.
        QCOMPARE(entriesOf(albumFolder + QStringLiteral("/sub")), QStringList{nested});
        QVERIFY(QFileInfo::exists(outside));
    }

    void coverFile_data()
    {
        QTest::addColumn<FolderLayout>("layout");
        QTest::addColumn<QString>("existing"); // "", "file" or "link"
        QTest::addColumn<bool>("savesCoverFile");
        QTest::addColumn<bool>("readyMade");
        QTest::addColumn<QSize>("written"); // invalid: no cover.jpg written
        QTest::addColumn<QByteArray>("source");

        // The chosen image and the ready-made cover differ in size, 1,600 by 1,200 against 20 by
        // 10, so the size of cover.jpg tells which of them was written.
        const QByteArray chosen = solidImage(1600, 1200);
        QTest::newRow("derived") << FolderLayout::album << QString() << true << false << QSize(1600, 1200) << chosen;
        QTest::newRow("ready-made kept when not derived")
            << FolderLayout::album << QString() << false << true << QSize(20, 10) << chosen;
        QTest::newRow("not asked") << FolderLayout::album << QString() << false << false << QSize() << chosen;
        QTest::newRow("flat library") << FolderLayout::flat << QString() << true << true << QSize() << chosen;
        QTest::newRow("existing file") << FolderLayout::album << QStringLiteral("file") << true << false << QSize()
                                       << chosen;
        QTest::newRow("existing link") << FolderLayout::album << QStringLiteral("link") << true << false << QSize()
                                       << chosen;
        // The header claims 30,000 × 30,000, which is 900 million pixels. Such an image must not
        // be turned into a cover, and no file may appear.
        QTest::newRow("cover claiming too many pixels")
            << FolderLayout::album << QString() << true << false << QSize() << jpegClaimingSize(30000, 30000);
    }

    void coverFile()
    {
        QFETCH(FolderLayout, layout);
        QFETCH(QString, existing);
        QFETCH(bool, savesCoverFile);
        QFETCH(bool, readyMade);
        QFETCH(QSize, written);
        QFETCH(QByteArray, source);

        const QString library = newLibrary();
        const QString albumFolder = layout == FolderLayout::flat ? library : library + QStringLiteral("/Blue Train");
        QVERIFY(QDir().mkpath(albumFolder));
        const QString cover = albumFolder + QStringLiteral("/cover.jpg");
        const QString target =
            m_dir.filePath(QStringLiteral("elsewhere-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
        if (existing == QLatin1String("file"))
            QVERIFY(writeFile(cover, "mine"));
        if (existing == QLatin1String("link"))
            QVERIFY(QFile::link(target, cover)); // dangling: writing through it would create the target

        RipJob job = jobFor(m_folderDisc, library);
        // No tracks are needed: the cover is handled even when there is nothing to rip.
        job.tracks.clear();
        job.layout = layout;
        job.artworkSource = source;
        job.savesCoverFile = savesCoverFile;
        if (readyMade)
            job.coverFile = solidImage(20, 10, "JPEG", Qt::blue);
        drain(RipEngine::run(job));

        // An invalid size means the rip must not have written a cover. What has to be true then
        // depends on what was there before: the user's file unchanged, the link still a link, or
        // no file at all.
        if (written.isValid()) {
            QCOMPARE(QImage(cover).size(), written);
        } else if (existing == QLatin1String("file")) {
            QFile file(cover);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("mine"));
        } else if (existing == QLatin1String("link")) {
            QVERIFY(QFileInfo(cover).isSymLink());
            // Had the rip written through the link, a file would now exist at its target.
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QVERIFY(!QFileInfo::exists(cover));
        }
        // A cover that was refused, or whose name was taken, must not leave its temporary file
        // either.
        QCOMPARE(temporaryFilesIn(albumFolder), QStringList());
    }
};

// Gives the tests a core application without a GUI, so no display is needed. Its event loop
// support is what drain and the polling checks run on.
QTEST_GUILESS_MAIN(TestRipEngine)
#include "tst_ripengine.moc"
