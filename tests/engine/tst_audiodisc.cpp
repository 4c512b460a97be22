/*
 * Checks how an audio disc is loaded from a volume folder or a disc image, which failures are
 * reported, and how a source is recognised later. Fixture helpers write a disc with known contents
 * into a temporary folder; a test then loads it and compares the outcome with the fixture, or
 * spoils the folder first and expects a certain exception. Later states are covered too:
 * OpenedDiscSource is asked whether its source is still present after a change, and
 * AudioDisc::recheck compares an earlier load with a new one. Slots ending in _data supply the
 * rows for the slot of the same name.
 */
#include "engine/AudioDisc.h"
#include "engine/AIFFReader.h"
#include "platform/LocalPaths.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/TrackReading.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

// Makes these types known to Qt's type system, through which QtTest stores the values of a data
// column and QFETCH gets them back.
Q_DECLARE_METATYPE(ripwell::testsupport::TOCForm)
Q_DECLARE_METATYPE(ripwell::testsupport::PlistEncoding)
Q_DECLARE_METATYPE(ripwell::testsupport::TrackFileFormat)
Q_DECLARE_METATYPE(ripwell::AudioDisc::Recheck::Kind)

namespace {

// Turns a LoadError into its code so that a test can compare it. A load that succeeds gives
// nullopt, and exceptions of another type pass through to the caller.
std::optional<AudioDisc::LoadErrorCode> loadErrorOf(const std::function<void()> &load)
{
    try {
        load();
    } catch (const AudioDisc::LoadError &e) {
        return e.code();
    }
    return std::nullopt;
}

// Exit codes of the unprivileged child below.
constexpr int kChildAccessDenied = 10;
constexpr int kChildOtherError = 11;
constexpr int kChildLoaded = 12;
// Kept apart from the other failures because it says nothing about the load: the test is then
// skipped instead of failed.
constexpr int kChildStillPrivileged = 13;

// Loads the volume as an unprivileged user: as root, permissions are never refused, so the load
// runs in a child process that has given up root first.
int loadAsUnprivileged(const QUrl &url)
{
    // Reports the outcome as a number, the one thing a child process can hand back through its
    // exit status. Everything thrown is caught here, because an exception leaving the lambda in
    // the child would unwind into a second copy of the test run.
    auto attempt = [&url] {
        try {
            AudioDisc::load(url);
            return kChildLoaded;
        } catch (const AudioDisc::LoadError &e) {
            return e.code() == AudioDisc::LoadErrorCode::accessDenied ? kChildAccessDenied : kChildOtherError;
        } catch (...) {
            return kChildOtherError;
        }
    };
    // Without root, permissions already apply to this process, so no child is needed.
    if (geteuid() != 0)
        return attempt();
    const pid_t pid = fork();
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        // The order matters: groups can be changed only while the process still has root, so the
        // user id is given up last. If a step fails, the load is not tried at all, since as root
        // it would be refused nothing.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(kChildStillPrivileged);
        // _exit ends the child without running exit handlers or flushing output buffers copied
        // from the parent, so the parent's test output is not written twice.
        _exit(attempt());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status. The -1 matches none of the codes above, so the
    // comparison in the test fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The tests do not depend on one another's order: those that write files do so in a temporary
// folder of their own, removed when the test returns.
class TestAudioDisc : public QObject {
    Q_OBJECT

private slots:
    void loadsVolume_data();
    void loadsVolume();
    void pairsTrackFilesByLeadingNumber_data();
    void pairsTrackFilesByLeadingNumber();
    void titleFromFileName_data();
    void titleFromFileName();
    void durationComesFromTheTable();
    void loadErrors_data();
    void loadErrors();
    void refusedPermissionIsAccessDenied_data();
    void refusedPermissionIsAccessDenied();
    void missingTableIsAFileError();
    void tableThatIsNoPlainFile_data();
    void tableThatIsNoPlainFile();
    void errorMessages_data();
    void errorMessages();
    void openedSourceIsKnownByWhatWasOpened_data();
    void openedSourceIsKnownByWhatWasOpened();
    void volumeFolderNotInUtf8();
    void recheckTellsAnotherDiscFromOneCutShort_data();
    void recheckTellsAnotherDiscFromOneCutShort();
};

// Four rows go through three layouts, three forms of the table, two plist encodings and three
// track file formats, so each value used here appears at least once without running all 54
// combinations.
void TestAudioDisc::loadsVolume_data()
{
    QTest::addColumn<DiscLayout>("layout");
    QTest::addColumn<TOCForm>("form");
    QTest::addColumn<PlistEncoding>("encoding");
    QTest::addColumn<TrackFileFormat>("fileFormat");
    QTest::newRow("plain, raw xml, AIFF")
        << DiscLayout::plainAudio << TOCForm::raw << PlistEncoding::xml << TrackFileFormat::aiff;
    QTest::newRow("plain, sessions binary, AIFC NONE")
        << DiscLayout::plainAudio << TOCForm::sessions << PlistEncoding::binary << TrackFileFormat::aifcNone;
    QTest::newRow("enhanced, both binary, AIFC sowt")
        << DiscLayout::enhanced << TOCForm::both << PlistEncoding::binary << TrackFileFormat::aifcSowt;
    QTest::newRow("data-first, sessions xml, AIFF")
        << DiscLayout::dataFirst << TOCForm::sessions << PlistEncoding::xml << TrackFileFormat::aiff;
}

void TestAudioDisc::loadsVolume()
{
    QFETCH(DiscLayout, layout);
    QFETCH(TOCForm, form);
    QFETCH(PlistEncoding, encoding);
    QFETCH(TrackFileFormat, fileFormat);
    QTemporaryDir tmp;
    const FixtureDisc disc = makeDisc(layout);
    // The folder's name matters: loading must report it as the volume name further down.
    const CDVolume volume = writeCDVolume(tmp.filePath(QStringLiteral("My Disc")), disc, {form, encoding, fileFormat});

    const AudioDisc loaded = AudioDisc::load(volume.url);
    QCOMPARE(loaded.volumeURL, volume.url);
    QCOMPARE(loaded.volumeName, QStringLiteral("My Disc"));
    // The table keeps data tracks as well, while loaded.tracks below holds audio tracks alone. The
    // two sizes therefore have to be checked against different lists.
    QCOMPARE(loaded.toc.tracks.size(), disc.tracks.size());
    QCOMPARE(loaded.id(), loaded.toc.musicBrainzDiscID());
    // A MusicBrainz disc ID is a 20-byte SHA-1 digest in a base64 variant, padding included, which
    // comes to 28 characters.
    QCOMPARE(loaded.id().size(), 28);

    const QList<FixtureTrack> audio = disc.audioTracks();
    QCOMPARE(loaded.tracks.size(), audio.size());
    for (qsizetype i = 0; i < audio.size(); ++i) {
        const AudioDisc::Track &t = loaded.tracks[i];
        // Tracks are compared position by position, so this also checks their order. The number
        // comes from the fixture and not from the index, because a data track may take up a number
        // before or between audio tracks.
        QCOMPARE(t.number, audio[i].number);
        // CD audio runs at 75 sectors per second.
        QCOMPARE(t.duration, double(audio[i].sectorCount) / 75.0);
        QCOMPARE(t.fileURL, QUrl::fromLocalFile(volume.trackFiles.value(audio[i].number)));
        // A track without a title of its own is compared as an empty string.
        QCOMPARE(t.fileTitle.value_or(QString()), audio[i].title);
    }
}

void TestAudioDisc::pairsTrackFilesByLeadingNumber_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<qint64>>("expectedNumbers");
    QTest::addColumn<QStringList>("expectedTitles");
    // A leading zero does not change the number, the extension matches in any letter case, and the
    // generic "Audio Track" yields no title.
    QTest::newRow("names and letter case") << QStringList{"01 Audio Track.aiff", "2 Song.AIFF", "3 Third.Aiff"}
                                           << QList<qint64>{1, 2, 3} << QStringList{"", "Song", "Third"};
    QTest::newRow("track without file is left out")
        << QStringList{"1 Audio Track.aiff", "2 Song.aiff"} << QList<qint64>{1, 2} << QStringList{"", "Song"};
    // Two files qualify. "2B.aiff" does so without a space after its number. The others have no
    // number, the wrong extension (.wav and .aif), a number the disc does not have, or no
    // extension at all.
    QTest::newRow("files that are no track")
        << QStringList{"1 A.aiff", "Bonus.aiff", "05 x.wav", "3 C.aif", "2B.aiff", "4 Not On Disc.aiff", "3"}
        << QList<qint64>{1, 2} << QStringList{"A", "B"};
    QTest::newRow("hidden files are not listed")
        << QStringList{"1 A.aiff", ".2 Hidden.aiff"} << QList<qint64>{1} << QStringList{"A"};
    // Other numeric characters end no run early, but only ASCII digits parse as a number.
    QTest::newRow("non-ASCII digits") << QStringList{"1 A.aiff", "\u0662 Arabic.aiff", "3\u00BD Half.aiff"}
                                      << QList<qint64>{1} << QStringList{"A"};
    // Twenty-three digits do not fit into 64 bits. Such a file must be left out, not wrapped round
    // to some other track's number.
    QTest::newRow("number too large") << QStringList{"2 B.aiff", "99999999999999999999999 Huge.aiff"}
                                      << QList<qint64>{2} << QStringList{"B"};
}

void TestAudioDisc::pairsTrackFilesByLeadingNumber()
{
    QFETCH(QStringList, files);
    QFETCH(QList<qint64>, expectedNumbers);
    QFETCH(QStringList, expectedTitles);
    QTemporaryDir tmp;
    CDVolumeOptions options;
    // The fixture writes no track files, so the names listed in the row are the ones the load
    // finds. Their content is a single "x", which is no AIFF data: pairing has to work from the
    // names alone.
    options.writeTrackFiles = false;
    const CDVolume volume = writeCDVolume(tmp.path(), makeDisc(DiscLayout::plainAudio), options);
    for (const QString &name : files)
        QVERIFY(writeFile(QDir(volume.path).filePath(name), QByteArray("x")));

    const AudioDisc disc = AudioDisc::load(volume.url);
    QList<qint64> numbers;
    QStringList titles;
    for (const AudioDisc::Track &t : disc.tracks) {
        numbers.append(t.number);
        // Rows write an empty string for a track without a title.
        titles.append(t.fileTitle.value_or(QString()));
        QVERIFY(QFile::exists(t.fileURL.toLocalFile()));
    }
    QCOMPARE(numbers, expectedNumbers);
    QCOMPARE(titles, expectedTitles);
}

void TestAudioDisc::titleFromFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title"); // empty: none
    QTest::newRow("generic name") << "1 Audio Track.aiff"
                                  << "";
    QTest::newRow("generic name, other case") << "12 audio TRACK.aiff"
                                              << "";
    QTest::newRow("title") << "2 Song.aiff"
                           << "Song";
    // White space is trimmed on both sides, after the number as well as before the extension.
    QTest::newRow("spaces and tabs trimmed") << "03 \t Song Two \t.aiff"
                                             << "Song Two";
    QTest::newRow("only a number") << "5.aiff"
                                   << "";
    QTest::newRow("no number") << "Bonus.aiff"
                               << "Bonus";
    QTest::newRow("other numeric characters dropped") << "\u00BD Half.aiff"
                                                      << "Half";
    // Just the last extension is removed; earlier dots belong to the title.
    QTest::newRow("inner extension kept") << "4 Live.at.Home.aiff"
                                          << "Live.at.Home";
    // The generic name counts as no title only when it is all that is left after the number.
    QTest::newRow("generic name inside a longer one") << "6 Audio Track 2.aiff"
                                                      << "Audio Track 2";
}

void TestAudioDisc::titleFromFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    // The title is worked out from the URL alone, so no such file has to exist.
    const auto result = AudioDisc::Track::titleFromFileName(QUrl::fromLocalFile(QStringLiteral("/cd/") + fileName));
    // An empty title in the row stands for nullopt. A result that holds an empty string would
    // therefore fail here.
    QCOMPARE(result.has_value(), !title.isEmpty());
    if (result)
        QCOMPARE(*result, title);
}

void TestAudioDisc::durationComesFromTheTable()
{
    QTemporaryDir tmp;
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {17595, 100}, 300, false);
    CDVolumeOptions options;
    options.writeTrackFiles = false;
    const CDVolume volume = writeCDVolume(tmp.path(), disc, options);
    // The file is empty, so a length cannot be taken from it. It belongs to the first of two
    // tracks; the second has no file and is left out, which is why one track is expected.
    QVERIFY(writeFile(QDir(volume.path).filePath(QStringLiteral("1 Audio Track.aiff")), QByteArray()));
    const AudioDisc loaded = AudioDisc::load(volume.url);
    QCOMPARE(loaded.tracks.size(), 1);
    // 17595 sectors / 75 = 234.6 seconds.
    QCOMPARE(loaded.tracks.first().duration, 234.6);
}

void TestAudioDisc::loadErrors_data()
{
    QTest::addColumn<DiscLayout>("layout");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("onlyDataTracks");
    QTest::newRow("no track files") << DiscLayout::plainAudio << QStringList{} << false;
    // The file's number does exist on the disc, but it belongs to a data track, so no audio track
    // gets a file.
    QTest::newRow("files only for data tracks") << DiscLayout::enhanced << QStringList{"4 Data.aiff"} << false;
    QTest::newRow("no file name matches") << DiscLayout::plainAudio << QStringList{"Track.aiff", "1 A.wav"} << false;
    // The reverse case: the file name would match track 1, but the table lists no audio.
    QTest::newRow("table of data tracks only") << DiscLayout::plainAudio << QStringList{"1 A.aiff"} << true;
}

void TestAudioDisc::loadErrors()
{
    QFETCH(DiscLayout, layout);
    QFETCH(QStringList, files);
    QFETCH(bool, onlyDataTracks);
    QTemporaryDir tmp;
    FixtureDisc disc = makeDisc(layout);
    if (onlyDataTracks) {
        // Marked before the volume is written, so that the table on disk says the same.
        for (FixtureTrack &t : disc.tracks)
            t.isAudio = false;
    }
    CDVolumeOptions options;
    options.writeTrackFiles = false;
    const CDVolume volume = writeCDVolume(tmp.path(), disc, options);
    for (const QString &name : files)
        QVERIFY(writeFile(QDir(volume.path).filePath(name), QByteArray("x")));
    // A load that succeeds gives nullopt, which differs from the expected code and fails the row
    // as well.
    QVERIFY(loadErrorOf([&] { AudioDisc::load(volume.url); }) == AudioDisc::LoadErrorCode::noAudioTracks);
}

void TestAudioDisc::refusedPermissionIsAccessDenied_data()
{
    QTest::addColumn<bool>("unreadableTable");
    QTest::newRow("table of contents unreadable") << true;
    QTest::newRow("volume folder unlistable") << false;
}

void TestAudioDisc::refusedPermissionIsAccessDenied()
{
    QFETCH(bool, unreadableTable);
    QTemporaryDir tmp;
    // A temporary folder is open to its owner only. Without this the unprivileged user would
    // already be stopped above the volume, and the row would pass without touching the table or
    // the folder it is about.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
    const CDVolume volume = writeCDVolume(tmp.filePath(QStringLiteral("CD")), makeDisc(DiscLayout::plainAudio));
    const QByteArray tablePath = QFile::encodeName(QDir(volume.path).filePath(QStringLiteral(".TOC.plist")));
    const QByteArray folderPath = QFile::encodeName(volume.path);
    // Each row takes away one permission and leaves the other in place, so a refusal can be traced
    // to the table or to the folder.
    QVERIFY(::chmod(tablePath.constData(), unreadableTable ? 0000 : 0644) == 0);
    // Searchable but not listable: the table can be opened, the folder cannot be read.
    QVERIFY(::chmod(folderPath.constData(), unreadableTable ? 0755 : 0311) == 0);

    // The result is kept until the folder's mode is restored. QSKIP and QCOMPARE may leave the
    // function, and the temporary folder could not be cleaned up while the volume cannot be
    // listed.
    const int result = loadAsUnprivileged(volume.url);
    ::chmod(folderPath.constData(), 0755);
    if (result == kChildStillPrivileged)
        QSKIP("Root could not be given up, so no permission can be refused");
    QCOMPARE(result, kChildAccessDenied);
}

// Four ways to have no usable table, told apart by the exception: a table or a volume that is not
// there gives a FileError with ENOENT, content that is no property list gives a PropertyListError,
// and a valid list without sessions gives a TOC::ParseError.
void TestAudioDisc::missingTableIsAFileError()
{
    QTemporaryDir tmp;
    CDVolumeOptions options;
    options.writeTOC = false;
    const CDVolume volume = writeCDVolume(tmp.path(), makeDisc(DiscLayout::plainAudio), options);
    try {
        AudioDisc::load(volume.url);
        QFAIL("expected FileError");
    } catch (const FileError &e) {
        QCOMPARE(e.errnoValue(), ENOENT);
    }
    try {
        AudioDisc::load(QUrl::fromLocalFile(tmp.filePath(QStringLiteral("no such volume"))));
        QFAIL("expected FileError");
    } catch (const FileError &e) {
        QCOMPARE(e.errnoValue(), ENOENT);
    }

    QVERIFY(writeFile(QDir(volume.path).filePath(QStringLiteral(".TOC.plist")), QByteArray("garbage")));
    QVERIFY_THROWS_EXCEPTION(PropertyListError, AudioDisc::load(volume.url));
    // A well-formed property list this time, so reading gets past the plist parser and fails on
    // what the list contains.
    QVERIFY(writeFile(QDir(volume.path).filePath(QStringLiteral(".TOC.plist")),
                      encodePlist(QVariantMap{{QStringLiteral("Sessions"), QVariantList{}}}, PlistEncoding::xml)));
    QVERIFY_THROWS_EXCEPTION(TOC::ParseError, AudioDisc::load(volume.url));
}

void TestAudioDisc::tableThatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // says what the file is instead
    // A FIFO would hold the load until a writer comes; /dev/zero would be read until memory runs out.
    QTest::newRow("FIFO") << QStringLiteral("fifo")
                          << QStringLiteral("“.TOC.plist” is a named pipe, not the file a disc’s table of contents is "
                                            "kept in.");
    QTest::newRow("link to /dev/zero") << QStringLiteral(
        "zero") << QStringLiteral("“.TOC.plist” is a link, not the file a disc’s table of contents is kept in.");
    QTest::newRow("link to itself") << QStringLiteral("loop")
                                    << QStringLiteral("“.TOC.plist” is a link, not the file a disc’s table of "
                                                      "contents is kept in.");
    QTest::newRow("folder") << QStringLiteral("folder")
                            << QStringLiteral("“.TOC.plist” is a folder, not the file a disc’s table of contents is "
                                              "kept in.");
    QTest::newRow("more than 1 MiB") << QStringLiteral("large")
                                     << QStringLiteral("“.TOC.plist” is larger than any table of contents of a disc.");
}

void TestAudioDisc::tableThatIsNoPlainFile()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    CDVolumeOptions options;
    // The fixture leaves the table out, which frees its name for the pipe, link, folder or
    // oversized file made below.
    options.writeTOC = false;
    const CDVolume volume = writeCDVolume(tmp.path(), makeDisc(DiscLayout::plainAudio), options);
    const QString table = QDir(volume.path).filePath(QStringLiteral(".TOC.plist"));
    const QByteArray native = QFile::encodeName(table);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(::symlink("/dev/zero", native.constData()) == 0);
    } else if (kind == QLatin1String("loop")) {
        // The link's target is its own name, so following it never reaches a file.
        QVERIFY(::symlink(".TOC.plist", native.constData()) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(table));
    } else {
        // A usable table padded with white space past the limit.
        QByteArray data = tocPlist(volume.disc, TOCForm::raw, PlistEncoding::xml);
        // White space before the closing tag leaves the XML valid, so size is the one thing wrong
        // with it. The padding alone is 1 MiB, and the table's own bytes take the file past that.
        data.insert(data.lastIndexOf("</plist>"), QByteArray(1024 * 1024, ' '));
        QVERIFY(writeFile(table, data));
    }
    try {
        AudioDisc::load(volume.url);
        QFAIL("the volume loaded");
    } catch (const PropertyListError &e) {
        // QTEST compares with the "message" column of the current row. The wording matters because
        // it tells the user what was found in place of the table.
        QTEST(e.message(), "message");
    }
}

void TestAudioDisc::errorMessages_data()
{
    QTest::addColumn<AudioDisc::LoadErrorCode>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("accessDenied") << AudioDisc::LoadErrorCode::accessDenied << "Access to the disc was denied.";
    QTest::newRow("noAudioTracks") << AudioDisc::LoadErrorCode::noAudioTracks
                                   << "This disc doesn’t contain any audio tracks.";
    QTest::newRow("timedOut") << AudioDisc::LoadErrorCode::timedOut
                              << "The drive didn’t respond. The disc may be damaged or dirty.";
}

void TestAudioDisc::errorMessages()
{
    QFETCH(AudioDisc::LoadErrorCode, code);
    QFETCH(QString, message);
    const AudioDisc::LoadError error(code);
    QCOMPARE(error.code(), code);
    QCOMPARE(error.message(), message);
    // The texts contain a typographic apostrophe, so what() has to carry UTF-8 to give back the
    // same message.
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

void TestAudioDisc::openedSourceIsKnownByWhatWasOpened_data()
{
    QTest::addColumn<QString>("source"); // cue, folder
    QTest::addColumn<QString>("change"); // none, renamed, moved, deleted, table removed
    QTest::addColumn<bool>("present");
    QTest::newRow("image as it was") << "cue"
                                     << "none" << true;
    QTest::newRow("image whose sheet was renamed") << "cue"
                                                   << "renamed" << true;
    QTest::newRow("image whose sheet moved to another folder") << "cue"
                                                               << "moved" << true;
    QTest::newRow("image whose sheet was deleted") << "cue"
                                                   << "deleted" << false;
    // Here the old name exists again but belongs to a different file, so the name alone would
    // wrongly say the disc is present.
    QTest::newRow("image whose sheet was replaced by another file") << "cue"
                                                                    << "replaced" << false;
    QTest::newRow("folder as it was") << "folder"
                                      << "none" << true;
    QTest::newRow("folder that was renamed") << "folder"
                                             << "renamed" << true;
    QTest::newRow("folder that moved") << "folder"
                                       << "moved" << true;
    QTest::newRow("folder whose table was removed") << "folder"
                                                    << "table removed" << false;
    QTest::newRow("folder that was deleted") << "folder"
                                             << "deleted" << false;
}

// A disc the user opened is still there while what was opened can be read, whatever its name
// is now; gone once it was deleted. The name alone would tell otherwise after a rename or a
// replacement.
void TestAudioDisc::openedSourceIsKnownByWhatWasOpened()
{
    QFETCH(QString, source);
    QFETCH(QString, change);
    QFETCH(bool, present);
    QTemporaryDir dir;
    const FixtureDisc fixture = makeDisc(DiscLayout::plainAudio, {120, 130});
    QString path;
    // For an image the path is that of the cue sheet, for a volume that of the folder. The changes
    // below act on this path.
    if (source == QLatin1String("cue"))
        path = writeCueBin(dir.filePath(QStringLiteral("Stick/image")), fixture).cuePath;
    else
        path = writeCDVolume(dir.filePath(QStringLiteral("Stick/Disc")), fixture).path;
    const QUrl url = QUrl::fromLocalFile(path);
    // Has to be created before the change, while the path still leads to the source it is meant to
    // recognise.
    const OpenedDiscSource opened(url);
    QVERIFY(opened.isPresent());

    // Made in all rows, including those that do not use it, so that the source itself is the only
    // difference between them.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Elsewhere"))));
    if (change == QLatin1String("renamed")) {
        QVERIFY(QDir().rename(path, path + QStringLiteral(" (old)")));
    } else if (change == QLatin1String("moved")) {
        QVERIFY(QDir().rename(path, dir.filePath(QStringLiteral("Elsewhere/moved"))));
    } else if (change == QLatin1String("deleted")) {
        QVERIFY(source == QLatin1String("cue") ? QFile::remove(path) : QDir(path).removeRecursively());
    } else if (change == QLatin1String("replaced")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, "FILE \"other.bin\" BINARY\n"));
    } else if (change == QLatin1String("table removed")) {
        // The folder stays, but without its table of contents it no longer counts as the disc that
        // was opened.
        QVERIFY(QFile::remove(path + QStringLiteral("/.TOC.plist")));
    }
    QCOMPARE(opened.isPresent(), present);
    // By its name alone, a renamed or moved source would be gone.
    if (change == QLatin1String("renamed") || change == QLatin1String("moved"))
        QVERIFY(!AudioDisc::sourceIsPresent(url));
}

// The generated main needs just the class, which already declares all its slots, so the slots
// defined further down still run. The .moc include at the end is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAudioDisc)
// A volume folder whose name is not UTF-8 loads, stays present and its tracks read: its path is
// carried by its bytes.
void TestAudioDisc::volumeFolderNotInUtf8()
{
    QTemporaryDir tmp;
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
    const CDVolume volume = writeCDVolume(tmp.filePath(QStringLiteral("Plain")), disc);
    // The byte F6 cannot occur in valid UTF-8, so this name does not survive an ordinary
    // conversion to text and back. The folder is therefore renamed through the system call, on raw
    // bytes.
    const QByteArray folder = QFile::encodeName(tmp.path()) + "/Bj\xf6rk";
    QCOMPARE(::rename(QFile::encodeName(volume.path).constData(), folder.constData()), 0);
    const QUrl url = fileUrl(decodedPath(folder));

    const AudioDisc loaded = AudioDisc::load(url);
    QCOMPARE(loaded.tracks.size(), disc.audioTracks().size());
    QVERIFY(AudioDisc::sourceIsPresent(url));
    const AudioDisc::Track &first = loaded.tracks.first();
    AIFFReader reader(first.fileURL);
    // Reading the whole track shows that the file URL made by the load can be opened too, not just
    // listed. The expected samples are looked up by track number.
    QCOMPARE(readWholeTrack(reader), disc.track(first.number)->pcm);
    // Gone once its table of contents is.
    QCOMPARE(::unlink((folder + "/.TOC.plist").constData()), 0);
    QVERIFY(!AudioDisc::sourceIsPresent(url));
}

void TestAudioDisc::recheckTellsAnotherDiscFromOneCutShort_data()
{
    QTest::addColumn<ImageForm>("form");
    QTest::addColumn<QString>("change");
    QTest::addColumn<AudioDisc::Recheck::Kind>("kind");
    QTest::addColumn<QString>("message"); // cut short: what it says
    using Kind = AudioDisc::Recheck::Kind;
    QTest::newRow("image as it was") << ImageForm::raw << QString() << Kind::same << QString();
    // Tracks are 300 sectors long, which is 4 seconds at 75 sectors per second. Cutting 40 sectors
    // leaves 260 of the last one, or 3.47 seconds, shown as 0:03.
    QTest::newRow("one image file cut inside the last track")
        << ImageForm::raw << "cut end" << Kind::cutShort
        << "The image file “disc.img” ends 0:03 into track 3, which is 0:04 long: the file is shorter than when "
           "the disc was opened.";
    // The tracks after a cut file start sooner, but are as long as they were.
    QTest::newRow("one file per track, the second cut")
        << ImageForm::wavePerTrack << "cut 02.wav" << Kind::cutShort
        << "The image file “02.wav” ends 0:03 into track 2, which is 0:04 long: the file is shorter than when "
           "the disc was opened.";
    // One more second of data makes the last track longer than it was. A longer track cannot come
    // from a file that lost its end, so this counts as another disc.
    QTest::newRow("image grown at its end") << ImageForm::raw << "grown end" << Kind::another << QString();
    QTest::newRow("one track fewer") << ImageForm::wavePerTrack << "remove 03.wav" << Kind::another << QString();
}

// Read again, an image is the disc shown, the disc shown with files that lost their end, or
// another disc.
void TestAudioDisc::recheckTellsAnotherDiscFromOneCutShort()
{
    QFETCH(ImageForm, form);
    QFETCH(QString, change);
    QFETCH(AudioDisc::Recheck::Kind, kind);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    const QString sheet = writeImageOfForm(tmp.path(), makeDisc(DiscLayout::plainAudio, {300, 300, 300}), form);
    const QUrl url = QUrl::fromLocalFile(sheet);
    // Loaded before the files are changed; this is the state the second load is measured against.
    const AudioDisc shown = AudioDisc::load(url);
    // The numbers of all three tracks on the fixture disc, so none is left out of the comparison.
    const QSet<qint64> every{1, 2, 3};
    if (change == QLatin1String("cut end")) {
        const QString bin = tmp.filePath(QStringLiteral("disc.img"));
        // An audio sector is 2352 bytes, so 40 sectors come off the end.
        QVERIFY(QFile::resize(bin, QFileInfo(bin).size() - 40 * 2352));
    } else if (change == QLatin1String("cut 02.wav")) {
        // A WAVE file cut short keeps its header's promise; its audio ends with the file.
        const QString wave = tmp.filePath(QStringLiteral("02.wav"));
        QVERIFY(QFile::resize(wave, QFileInfo(wave).size() - 40 * 2352));
    } else if (change == QLatin1String("grown end")) {
        QFile bin(tmp.filePath(QStringLiteral("disc.img")));
        QVERIFY(bin.open(QIODevice::Append));
        // 75 sectors of zero bytes, one second, appended to the image while the sheet stays
        // unchanged.
        QVERIFY(bin.write(QByteArray(75 * 2352, '\0')) == 75 * 2352);
    } else if (change == QLatin1String("remove 03.wav")) {
        QFile text(sheet);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QByteArray cue = text.readAll();
        text.close();
        const qsizetype third = cue.indexOf("FILE \"03.wav\"");
        // indexOf gives -1 when the entry is missing. This is checked before cutting, so that a
        // changed sheet format fails here and not as a puzzling recheck result.
        QVERIFY(third > 0);
        // Everything from the third FILE entry on is dropped, which leaves a sheet with two
        // tracks. The WAVE file itself stays in the folder.
        cue.truncate(third);
        QVERIFY(writeFile(sheet, cue));
    }
    // The image is loaded a second time from the same URL, so the sheet and the file lengths are
    // read as they are after the change.
    const AudioDisc::Recheck recheck = AudioDisc::recheck(shown, AudioDisc::load(url), every);
    QCOMPARE(recheck.kind, kind);
    // Rows other than the cut-short ones expect an empty message, so text reported for an
    // unchanged or a different disc would fail.
    QCOMPARE(recheck.message, message);
}

#include "tst_audiodisc.moc"
