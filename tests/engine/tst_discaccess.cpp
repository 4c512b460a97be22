/*
 * Tests how a disc source is found, chosen, resolved to its CUE sheet and ejected, with no real
 * drive needed. The static functions of DiscAccess take their outside dependencies as arguments,
 * so the tests pass lambdas in place of the drive probe, the file chooser and the eject commands.
 * The choosing tests write volumes and images into one temporary folder that the tests share,
 * under subfolder names of their own. The eject tests use a script whose answers may block, and
 * release it after the call so that no abandoned thread stays waiting.
 */
#include "engine/DiscAccess.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <QCoroTask>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

using namespace ripwell;
using namespace ripwell::testsupport;
using DiscKind = CdDrive::DiscKind;

Q_DECLARE_METATYPE(ripwell::CdDrive::DiscKind)

namespace {

// Records what the injected ejects were asked and answers as told; "hang" blocks until released.
struct EjectScript {
    enum Answer { yes, no, hang };
    Answer desktop = no;
    Answer forced = no;

    // Shared between the script and the functions it hands out. An eject that misses its deadline
    // is still running after the call has returned, so the state has to live as long as the last
    // of those functions, not as long as the script.
    struct State {
        std::atomic<int> desktopCalls = 0;
        std::atomic<int> forcedCalls = 0;
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        QString lastDevice;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    DiscAccess::EjectFunctions functions(double deadline)
    {
        // Notes the device, then answers. The first lock ends with its own block because the
        // hanging branch locks the same mutex again, which a std::mutex held by the same thread
        // does not allow.
        auto answer = [state = state](Answer a, const QString &device) {
            {
                std::lock_guard lock(state->mutex);
                state->lastDevice = device;
            }
            if (a == hang) {
                std::unique_lock lock(state->mutex);
                // The predicate covers a release that came before the wait began, and spurious
                // wake-ups: with open already true the wait returns at once.
                state->released.wait(lock, [&] { return state->open; });
                return true; // too late to count
            }
            return a == yes;
        };
        DiscAccess::EjectFunctions f;
        // The answer is copied here, so desktop and forced must be set before functions() is
        // called. The call is counted before it answers, so one that hangs counts too.
        f.desktopEject = [state = state, a = desktop, answer](const QString &device) {
            ++state->desktopCalls;
            return answer(a, device);
        };
        f.forcedEject = [state = state, a = forced, answer](const QString &device) {
            ++state->forcedCalls;
            return answer(a, device);
        };
        // The only drive these functions know is /dev/sr0, whatever the machine has. A test can
        // replace this member before handing the struct to eject.
        f.driveDevices = [] { return QStringList{QStringLiteral("/dev/sr0")}; };
        f.deadlineSeconds = deadline;
        return f;
    }

    void release()
    {
        {
            // open is changed under the mutex, otherwise a waiter could test it, find it false,
            // and go to sleep just after the notification had passed.
            std::lock_guard lock(state->mutex);
            state->open = true;
        }
        state->released.notify_all();
    }
};

} // namespace

class TestDiscAccess : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void audioCDVolumes_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QList<DiscKind>>("kinds");
        QTest::addColumn<QString>("expected");

        const QStringList two{QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")};
        QTest::newRow("no drive") << QStringList() << QList<DiscKind>() << QString();
        QTest::newRow("empty drives") << two << QList<DiscKind>{DiscKind::none, DiscKind::none} << QString();
        QTest::newRow("data disc passed over")
            << two << QList<DiscKind>{DiscKind::data, DiscKind::audio} << QStringLiteral("/dev/sr1");
        QTest::newRow("mixed mode counts")
            << two << QList<DiscKind>{DiscKind::mixed, DiscKind::none} << QStringLiteral("/dev/sr0");
        QTest::newRow("the first of two")
            << two << QList<DiscKind>{DiscKind::audio, DiscKind::audio} << QStringLiteral("/dev/sr0");
        // A drive the user may not read is named, so that reading it says why; one that holds an
        // audio CD comes first.
        QTest::newRow("refused drive") << two << QList<DiscKind>{DiscKind::none, DiscKind::refused}
                                       << QStringLiteral("/dev/sr1");
        QTest::newRow("refused, then audio")
            << two << QList<DiscKind>{DiscKind::refused, DiscKind::audio} << QStringLiteral("/dev/sr1");
    }

    void audioCDVolumes()
    {
        QFETCH(QStringList, devices);
        QFETCH(QList<DiscKind>, kinds);
        QFETCH(QString, expected);
        // Each device is looked up by its place in the row, so kinds needs one entry for each
        // device. An empty expected path stands for no volume.
        const auto found = DiscAccess::audioCDVolumes(
            devices, [&](const QString &device) { return kinds.at(devices.indexOf(device)); });
        QCOMPARE(found, expected.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(expected)));
    }

    void requestAccess_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("volume folder") << QStringLiteral("volume") << true;
        QTest::newRow("CUE sheet") << QStringLiteral("cue") << true;
        QTest::newRow("device node") << QStringLiteral("/dev/null") << true;
        // Reading it says what it is not.
        QTest::newRow("some other file") << QStringLiteral("other") << true;
        QTest::newRow("cancelled") << QString() << false;
    }

    void requestAccess()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, accepted);
        const CDVolume volume =
            writeCDVolume(m_dir.filePath(QStringLiteral("Volume")), makeDisc(DiscLayout::plainAudio));
        const CueBinImage image =
            writeCueBin(m_dir.filePath(QStringLiteral("Image")), makeDisc(DiscLayout::plainAudio));
        const QString other = m_dir.filePath(QStringLiteral("notes.txt"));
        writeFile(other, "x");

        // Rows name what to choose by a word, since the paths exist only once the test has written
        // the files. A text that is no such word, like /dev/null, is used as it stands, and an
        // empty one makes the chooser answer as if cancelled.
        QString path = chosen;
        if (chosen == QLatin1String("volume"))
            path = volume.path;
        else if (chosen == QLatin1String("cue"))
            path = image.cuePath;
        else if (chosen == QLatin1String("other"))
            path = other;

        // Filled by the chooser during the call. requestAccess has to ask before it returns, or
        // the comparisons below would look at a default choice.
        DiscSourceChoice shown;
        const auto result =
            DiscAccess::requestAccess(QUrl::fromLocalFile(image.cuePath), [&](const DiscSourceChoice &c) {
                shown = c;
                return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
            });
        QCOMPARE(shown.acceptLabel, QStringLiteral("Allow Access"));
        QCOMPARE(shown.message, QStringLiteral("Click Allow Access to read this CD."));
        QCOMPARE(QDir(shown.startFolder), QDir(QFileInfo(image.cuePath).absolutePath()));
        QCOMPARE(result, accepted ? std::optional<QUrl>(QUrl::fromLocalFile(path)) : std::nullopt);
    }

    // Without a volume, the chooser opens a disc: it says what it takes and lists CUE sheets.
    void openChoice()
    {
        const DiscSourceChoice choice = DiscAccess::sourceChoice(std::nullopt);
        QCOMPARE(choice.title, QStringLiteral("Open Audio CD"));
        QCOMPARE(choice.acceptLabel, QStringLiteral("Open"));
        QCOMPARE(choice.message,
                 QStringLiteral("Choose a CD drive, a folder laid out as an audio CD, or the CUE "
                                "sheet (.cue) of a disc image."));
        QCOMPARE(choice.nameFilters,
                 (QStringList{QStringLiteral("CD images (*.cue)"), QStringLiteral("All Files (*)")}));
        QVERIFY(QFileInfo(choice.startFolder).isDir());
    }

    // A disc image's .bin or .img stands for the CUE sheet beside it that names it.
    void imageFileOpensItsSheet()
    {
        const QString folder = m_dir.filePath(QStringLiteral("Images"));
        const CueBinImage image =
            writeCueBin(folder, makeDisc(DiscLayout::plainAudio), {true, false, QStringLiteral("Album")});
        // Another sheet beside it names another image.
        writeFile(QDir(folder).filePath(QStringLiteral("Another.cue")), "FILE \"other.bin\" BINARY\n");
        const QString lone = QDir(folder).filePath(QStringLiteral("lone.img"));
        writeFile(lone, "x");
        // Plays a user who picks the given path, whatever is offered.
        const auto choose = [](const QString &path) {
            return DiscAccess::requestAccess(std::nullopt,
                                             [path](const DiscSourceChoice &) { return std::optional(path); });
        };
        // The chooser hands back what was chosen; its sheet is looked for later, off the main
        // thread.
        QCOMPARE(choose(image.binPath), std::optional(QUrl::fromLocalFile(image.binPath)));
        QCOMPARE(DiscAccess::discSourceFor(image.binPath), image.cuePath);
        // Without a sheet that names it, the image itself: reading it says it needs its sheet.
        QCOMPARE(DiscAccess::discSourceFor(lone), lone);
    }

    // The sheet that names an image is found among others of any size and form: sheets that are
    // named pipes or too large are passed over without waiting on them.
    void imageFileFindsItsSheetAmongOthers_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("a named pipe") << QStringLiteral("fifo");
        QTest::newRow("a sheet of 17 MB") << QStringLiteral("huge");
        QTest::newRow("a big sheet naming another image") << QStringLiteral("big");
        QTest::newRow("a sheet of upper-case name") << QStringLiteral("upper");
    }
    void imageFileFindsItsSheetAmongOthers()
    {
        QFETCH(QString, other);
        const QDir folder(m_dir.filePath(QStringLiteral("Among-") + other));
        const CueBinImage image =
            writeCueBin(folder.path(), makeDisc(DiscLayout::plainAudio), {true, false, QStringLiteral("Zed")});
        // Listed before the image's own sheet.
        const QString first = folder.filePath(QStringLiteral("A.cue"));
        // Opening a named pipe for reading blocks until something opens it for writing, and
        // nothing here does, so a search that simply opened A.cue would hang the test. For "upper"
        // no second sheet is written at all.
        if (other == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(first).constData(), 0600), 0);
        } else if (other != QLatin1String("upper")) {
            QFile sheet(first);
            QVERIFY(sheet.open(QIODevice::WriteOnly));
            QVERIFY(sheet.write(other == QLatin1String("big") ? "FILE \"other.bin\" BINARY\n" : "REM\n") > 0);
            // resize() extends the file with zero bytes, which on common file systems take no
            // space. The 17,000,000 bytes of "huge" lie above 16 MiB (16,777,216), the 8,000,000
            // of "big" below, so the latter can still be read and found to name other.bin.
            QVERIFY(sheet.resize(other == QLatin1String("huge") ? 17 * 1000 * 1000 : 8 * 1000 * 1000));
        }
        QString expected = image.cuePath;
        if (other == QLatin1String("upper")) {
            // Only the extension's case changes, so the sheet is found only if .CUE counts as
            // .cue.
            expected = folder.filePath(QStringLiteral("Zed.CUE"));
            QVERIFY(QFile::rename(image.cuePath, expected));
        }
        QCOMPARE(DiscAccess::discSourceFor(image.binPath), expected);
    }

    void requestAccessStartsAtTheVolumeOrRemovableMedia()
    {
        const CDVolume volume =
            writeCDVolume(m_dir.filePath(QStringLiteral("Start")), makeDisc(DiscLayout::plainAudio));
        QString start;
        // Remembers the folder it was offered and then cancels, so both calls below return nothing
        // and only the starting folder is of interest.
        auto chooser = [&](const DiscSourceChoice &c) {
            start = c.startFolder;
            return std::optional<QString>();
        };
        QCOMPARE(DiscAccess::requestAccess(volume.url, chooser), std::nullopt);
        QCOMPARE(QDir(start), QDir(volume.path));
        DiscAccess::requestAccess(std::nullopt, chooser);
        QVERIFY(QFileInfo(start).isDir());
    }

    void eject_data()
    {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<int>("forced");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("forcedCalls");

        QTest::newRow("desktop ejects") << int(EjectScript::yes) << int(EjectScript::no) << true << 0;
        QTest::newRow("desktop fails, forced ejects") << int(EjectScript::no) << int(EjectScript::yes) << true << 1;
        // The desktop eject uses up its 0.2 s deadline, then the forced one is tried. A late true
        // must not count, which the "both hang" row shows: each answers true in the end, yet the
        // result is false.
        QTest::newRow("desktop hangs, forced ejects") << int(EjectScript::hang) << int(EjectScript::yes) << true << 1;
        // A refused eject is a failure, not a success.
        QTest::newRow("both refuse") << int(EjectScript::no) << int(EjectScript::no) << false << 1;
        QTest::newRow("both hang") << int(EjectScript::hang) << int(EjectScript::hang) << false << 1;
    }

    void eject()
    {
        QFETCH(int, desktop);
        QFETCH(int, forced);
        EjectScript script{EjectScript::Answer(desktop), EjectScript::Answer(forced)};
        const bool ejected =
            QCoro::waitFor(DiscAccess::eject(QUrl::fromLocalFile(QStringLiteral("/dev/sr0")), script.functions(0.2)));
        // Released before the comparisons, since a failed one returns from the test and would
        // leave the hung threads blocked.
        script.release();
        QTEST(ejected, "result");
        QCOMPARE(script.state->desktopCalls.load(), 1);
        QTEST(script.state->forcedCalls.load(), "forcedCalls");
        QCOMPARE(script.state->lastDevice, QStringLiteral("/dev/sr0"));
    }

    // Finding the drives can stall on a hung drive as much as the eject itself: it runs off the
    // caller's thread, under the deadline.
    void ejectScansDrivesUnderTheDeadline_data()
    {
        QTest::addColumn<bool>("scanHangs");
        QTest::newRow("scan answers") << false;
        QTest::newRow("scan hangs") << true;
    }

    void ejectScansDrivesUnderTheDeadline()
    {
        QFETCH(bool, scanHangs);
        EjectScript script{EjectScript::yes, EjectScript::yes};
        DiscAccess::EjectFunctions functions = script.functions(0.2);
        auto scanThreads = std::make_shared<QList<QThread *>>();
        auto scanMutex = std::make_shared<std::mutex>();
        // Replaces the script's drive list. The hang waits on the script's own state, so
        // script.release() frees it along with the ejects, and everything it uses is captured by
        // value because it may outlive the test.
        functions.driveDevices = [scanThreads, scanMutex, state = script.state, scanHangs] {
            {
                std::lock_guard lock(*scanMutex);
                scanThreads->append(QThread::currentThread());
            }
            if (scanHangs) {
                std::unique_lock lock(state->mutex);
                state->released.wait(lock, [&] { return state->open; });
            }
            return QStringList{QStringLiteral("/dev/sr0")};
        };
        const bool ejected =
            QCoro::waitFor(DiscAccess::eject(QUrl::fromLocalFile(QStringLiteral("/dev/sr0")), functions));
        script.release();
        // Both ejects would succeed, so the outcome rests on the scan alone: a hung scan makes the
        // eject fail.
        QCOMPARE(ejected, !scanHangs);
        // A scan thread may still be running here, so the list is read under the same lock it is
        // written under.
        std::lock_guard lock(*scanMutex);
        QVERIFY(!scanThreads->isEmpty());
        for (QThread *thread : std::as_const(*scanThreads))
            QVERIFY(thread != QThread::currentThread());
    }

    void ejectNeedsADrive_data()
    {
        QTest::addColumn<QUrl>("url");
        const CueBinImage image =
            writeCueBin(m_dir.filePath(QStringLiteral("Eject")), makeDisc(DiscLayout::plainAudio));
        QTest::newRow("CUE sheet") << QUrl::fromLocalFile(image.cuePath);
        QTest::newRow("folder on no CD") << QUrl::fromLocalFile(m_dir.path());
        QTest::newRow("a device that is no CD drive") << QUrl::fromLocalFile(QStringLiteral("/dev/sda"));
        QTest::newRow("web address") << QUrl(QStringLiteral("https://example.org/"));
    }

    void ejectNeedsADrive()
    {
        QFETCH(QUrl, url);
        // Both answers are yes, so a false result can only come from refusing the URL first. The
        // call counts confirm it: neither eject was tried.
        EjectScript script{EjectScript::yes, EjectScript::yes};
        QCOMPARE(QCoro::waitFor(DiscAccess::eject(url, script.functions(0.2))), false);
        QCOMPARE(script.state->desktopCalls.load() + script.state->forcedCalls.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDiscAccess)
#include "tst_discaccess.moc"
