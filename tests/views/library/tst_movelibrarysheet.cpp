/*
 * Checks the wording and decisions of the Move Library sheet in two layers. The first calls the
 * MoveSheetRules functions directly with hand-made plans and progress values, mostly as tables
 * where a slot ending in _data feeds its rows to the slot of the same name. The second builds a
 * real MoveLibrarySheet on a MoveLibrarySession, puts the session into a step with setStep, and
 * looks at the widgets or sends them clicks, keys and drops. The sheet reads the session when it
 * is built and follows it afterwards, so tests set the step before construction, after it, or
 * both. One test runs a real check on disk; most others never touch the folders their plans name.
 */
#include "librarymove/MoveLibrarySession.h"
#include "support/RecordingWorkspace.h"
#include "views/library/MoveLibrarySheet.h"
#include "views/library/MoveLibrarySheetRules.h"
#include "support/Pixels.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/kit/look/Colors.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QTest>

using namespace ripwell;
using Step = MoveLibrarySession::Step;
using Kind = MoveLibrarySession::Step::Kind;
using LibraryMove::Phase;

// QTest::addColumn and QFETCH store values by metatype, so a type used as a column must be
// declared here, at global scope and ahead of its first use.
Q_DECLARE_METATYPE(LibraryMove::Plan)
Q_DECLARE_METATYPE(LibraryMove::Progress)
Q_DECLARE_METATYPE(MoveLibrarySession::Step)
Q_DECLARE_METATYPE(MoveSheetRules::Confirmation)

namespace {

// Builds a plan without reading any disk. The arguments are independent, so a row may describe a
// state no real check would give, such as no entries but 3000 bytes to copy. For the free space,
// an absent value and 0 are different inputs, and both are tested.
LibraryMove::Plan planOf(int entries, qint64 bytesToCopy, std::optional<qint64> available, QStringList conflicts = {},
                         bool destinationHasItems = false)
{
    LibraryMove::Plan plan;
    // Expected texts further down repeat these two paths: the finished note quotes the source, and
    // the reveal test expects the destination. Change them together.
    plan.source = QUrl::fromLocalFile(QStringLiteral("/home/someone/Music/CD Rips"));
    plan.destination = QUrl::fromLocalFile(QStringLiteral("/media/big/Music"));
    for (int i = 0; i < entries; ++i) {
        LibraryMove::Entry entry;
        // Numbering starts at 1, so two entries give Artist/Album/1.mp3 and Artist/Album/2.mp3.
        entry.relativePath = QStringLiteral("Artist/Album/%1.mp3").arg(i + 1);
        entry.size = 1000;
        plan.entries << entry;
    }
    // Widening before the multiplication keeps the product in 64 bits. With three entries it is
    // 3000, the figure most rows also pass as the bytes to copy.
    plan.totalBytes = qint64(entries) * 1000;
    plan.bytesToCopy = bytesToCopy;
    plan.availableBytes = available;
    plan.conflicts = std::move(conflicts);
    plan.destinationHasItems = destinationHasItems;
    return plan;
}

// The file counts come last and default to 0 because rows about copying and verifying are measured
// in bytes; rows about removal pass them. The braces fill the fields by position, so the order
// must match the struct.
LibraryMove::Progress progressOf(Phase phase, qint64 done, qint64 total, int filesDone = 0, int filesTotal = 0)
{
    return {phase, done, total, filesDone, filesTotal};
}

// Finds a button by its accessible name, as a screen reader would, rather than by its text. Hidden
// buttons are passed over but disabled ones are found, so callers check isEnabled themselves. The
// result is null if nothing matches.
QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    for (auto *button : root->findChildren<QPushButton *>())
        if (button->accessibleName() == name && button->isVisibleTo(root))
            return button;
    return nullptr;
}

// The same search over every kind of widget, used for notes and values whose accessible name is
// their full text. Some tests rely on the null result to show that a message is gone.
QWidget *widgetNamed(QWidget *root, const QString &name)
{
    for (auto *widget : root->findChildren<QWidget *>())
        if (widget->accessibleName() == name && widget->isVisibleTo(root))
            return widget;
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase and the _data slots. Helpers
// therefore belong in the plain private section, where they are not picked up as tests.
class TestMoveLibrarySheet : public QObject {
    Q_OBJECT

private:
    // Shared by the whole run and deleted with the test object, so whatever one test writes here
    // stays visible to the later ones.
    QTemporaryDir m_dir;

    // Gives each test its own session on the shared Library folder, with a callback that answers
    // true for every URL. The sheet is given the session by reference, so callers declare the
    // session first and it is destroyed after the sheet.
    std::unique_ptr<MoveLibrarySession> newSession(bool movesOnlyLibraryAlbums = true)
    {
        return std::make_unique<MoveLibrarySession>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Library"))),
                                                    movesOnlyLibraryAlbums, [](const QUrl &) { return true; });
    }

private slots:
    // Runs once before the first test, and a failure here keeps the others from running. Library
    // is the folder newSession points at; Elsewhere is the one dropped on the sheet later.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Library")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Elsewhere")));
    }

    // --- What the sheet derives from the session ----------------------------------------------

    void titleFollowsStepAndPhase_data()
    {
        // Values in a row are matched to columns by position, and QFETCH finds them by name and
        // exact type. A new column needs a value in every row and a fetch of the same name.
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("title");
        QTest::newRow("choose") << Step::choose() << "Move Library";
        QTest::newRow("checking") << Step::checking() << "Move Library";
        // The empty braces are an absent free space, not zero bytes.
        QTest::newRow("confirm") << Step::confirm(planOf(1, 1, {})) << "Move Your Library to This Folder?";
        QTest::newRow("copying") << Step::running(progressOf(Phase::copying, 0, 1)) << "Copying Your Library…";
        QTest::newRow("verifying") << Step::running(progressOf(Phase::verifying, 0, 1)) << "Checking Every Copy…";
        // Removal counts files, so the byte figures are 0 and the last argument says there is one
        // file to remove.
        QTest::newRow("removing") << Step::running(progressOf(Phase::removing, 0, 0, 0, 1))
                                  << "Removing the Originals…";
        QTest::newRow("finished") << Step::finished(planOf(1, 1, {}), {}) << "Your Library Has Moved";
        // The reason given for the failure must not change the title.
        QTest::newRow("failed") << Step::failed(QStringLiteral("disk full")) << "Your Library Wasn’t Moved";
        QTest::newRow("cancelled") << Step::cancelled() << "The Move Was Cancelled";
    }

    void titleFollowsStepAndPhase()
    {
        QFETCH(Step, step);
        QFETCH(QString, title);
        QCOMPARE(MoveSheetRules::title(step), title);
    }

    // The move is allowed only if there is something to move, enough space, and no conflict. The
    // info note about items already in the destination never blocks the move, and gives way to a
    // conflict.
    void confirmationRule_data()
    {
        QTest::addColumn<LibraryMove::Plan>("plan");
        QTest::addColumn<bool>("noEntries");
        QTest::addColumn<bool>("shortOfSpace");
        QTest::addColumn<QString>("conflict");
        QTest::addColumn<bool>("infoNote");
        QTest::addColumn<bool>("canMove");

        QTest::newRow("plain move") << planOf(3, 3000, 10'000) << false << false << "" << false << true;
        QTest::newRow("no entries") << planOf(0, 0, 10'000) << true << false << "" << false << false;
        // 3000 bytes are needed and 2999 are free. The next row, with exactly 3000, shows that the
        // limit itself is enough.
        QTest::newRow("one byte short") << planOf(3, 3000, 2999) << false << true << "" << false << false;
        QTest::newRow("exactly enough") << planOf(3, 3000, 3000) << false << false << "" << false << true;
        // One free byte is taken at its word and blocks the move, while the 0 in the next row
        // counts as unknown and does not. Treating 0 as a real figure would block moves to drives
        // that report no free space.
        QTest::newRow("one free byte") << planOf(3, 3000, 1) << false << true << "" << false << false;
        QTest::newRow("zero free: unknown") << planOf(3, 3000, 0) << false << false << "" << false << true;
        QTest::newRow("free space absent") << planOf(3, 3000, std::nullopt) << false << false << "" << false << true;
        // Two files are in the way but only the first is kept for the warning.
        QTest::newRow("conflicts: first only")
            << planOf(3, 3000, {}, {QStringLiteral("A/B/01.mp3"), QStringLiteral("A/B/02.mp3")}) << false << false
            << "A/B/01.mp3" << false << false;
        QTest::newRow("items, no conflict") << planOf(3, 3000, {}, {}, true) << false << false << "" << true << true;
        // The destination holds items here too, yet the note stays off because the conflict
        // already says so.
        QTest::newRow("items and a conflict")
            << planOf(3, 3000, {}, {QStringLiteral("x.mp3")}, true) << false << false << "x.mp3" << false << false;
        // Both warnings hold at once: there are no entries, and 3000 bytes exceed the 10 free. The
        // info note still appears, since only a conflict suppresses it.
        QTest::newRow("items beside other warnings")
            << planOf(0, 3000, 10, {}, true) << true << true << "" << true << false;
    }

    void confirmationRule()
    {
        QFETCH(LibraryMove::Plan, plan);
        QFETCH(bool, noEntries);
        QFETCH(bool, shortOfSpace);
        QFETCH(QString, conflict);
        QFETCH(bool, infoNote);
        QFETCH(bool, canMove);

        const MoveSheetRules::Confirmation rule = MoveSheetRules::confirmation(plan);
        QCOMPARE(rule.noEntries, noEntries);
        QCOMPARE(rule.shortOfSpace, shortOfSpace);
        // An absent conflict becomes an empty string, which equals the "" used in the rows.
        QCOMPARE(rule.conflict.value_or(QString()), conflict);
        QCOMPARE(rule.showsInfoNote, infoNote);
        QCOMPARE(rule.canMove, canMove);
        // Each blocking reason gives exactly one line and the info note gives none. In the last
        // row that is 1 + 1 + 0 = 2.
        QCOMPARE(MoveSheetRules::warnings(rule).size(), int(noEntries) + int(shortOfSpace) + int(!conflict.isEmpty()));
    }

    // Fills the rule by hand so that all three warnings appear together, which no row of the table
    // above does. The order is fixed: nothing to move, then space, then the conflict.
    void warningsInOrder()
    {
        MoveSheetRules::Confirmation rule;
        rule.noEntries = true;
        rule.shortOfSpace = true;
        rule.conflict = QStringLiteral("Artist/Album/01 Song.mp3");
        QCOMPARE(MoveSheetRules::warnings(rule),
                 (QStringList{QStringLiteral("There’s nothing in your library to move yet."),
                              QStringLiteral("That folder’s drive doesn’t have enough free space."),
                              QStringLiteral("A different file is already at “Artist/Album/01 Song.mp3”. Nothing is "
                                             "ever overwritten, so choose another folder or remove that file.")}));
    }

    // A file in the way that is the library's own, reached through a link, must never be advised
    // away: removing it would remove the music being moved.
    void conflictWarning_data()
    {
        QTest::addColumn<QStringList>("conflicts");
        // These are the conflicting paths that are really the library's own files; they go into
        // the plan's libraryFileConflicts.
        QTest::addColumn<QStringList>("libraryFiles");
        QTest::addColumn<QString>("warning");
        const QString song = QStringLiteral("Artist/Album/02 Polarlicht.mp3");
        const QString different = QStringLiteral("A different file is already at “%1”. Nothing is ever overwritten, so "
                                                 "choose another folder or remove that file.");
        const QString own =
            QStringLiteral("The file at “%1” in that folder is your library’s own file, reached through "
                           "a link. Choose another folder.");
        QTest::newRow("a different file") << QStringList{song} << QStringList{} << different.arg(song);
        QTest::newRow("the library's own file") << QStringList{song} << QStringList{song} << own.arg(song);
        // The first conflict alone decides the wording. A/x.mp3 is not among the library's files,
        // so it gets the ordinary advice even though the second path is one of them.
        QTest::newRow("a different file first, the library's later")
            << QStringList{QStringLiteral("A/x.mp3"), song} << QStringList{song}
            << different.arg(QStringLiteral("A/x.mp3"));
    }

    void conflictWarning()
    {
        QFETCH(QStringList, conflicts);
        QFETCH(QStringList, libraryFiles);
        QFETCH(QString, warning);
        // Three entries and an absent free space rule out the other two warnings, so the list must
        // hold the conflict line and nothing else.
        LibraryMove::Plan plan = planOf(3, 3000, {}, conflicts);
        plan.libraryFileConflicts = libraryFiles;
        const MoveSheetRules::Confirmation rule = MoveSheetRules::confirmation(plan);
        // Either kind of conflict blocks the move; only the advice differs.
        QVERIFY(!rule.canMove);
        QCOMPARE(MoveSheetRules::warnings(rule), QStringList{warning});
    }

    // The same through a real check: a folder whose artist folder is a link back into the
    // library. The sheet names the file as the library's own and keeps the move from starting.
    void destinationLinkedBackIntoTheLibrary()
    {
        // Uses folders of its own, so the link made below does not reach into the Library folder
        // the other tests share.
        const QString lib = m_dir.filePath(QStringLiteral("Linked library"));
        const QString dest = m_dir.filePath(QStringLiteral("Linked destination"));
        QVERIFY(QDir().mkpath(lib + QStringLiteral("/Artist/Album")) && QDir().mkpath(dest));
        QFile song(lib + QStringLiteral("/Artist/Album/02 Polarlicht.mp3"));
        // "music" is five bytes, so a shorter count means the write failed. The file is then
        // closed so its content is on disk before the check looks at it.
        QVERIFY(song.open(QIODevice::WriteOnly) && song.write("music") == 5);
        song.close();
        // The existing path comes first and the link second. Artist/Album/02 Polarlicht.mp3 under
        // the destination now leads to the very file in the library.
        QVERIFY(QFile::link(lib + QStringLiteral("/Artist"), dest + QStringLiteral("/Artist")));
        MoveLibrarySession session(QUrl::fromLocalFile(lib), false, [](const QUrl &) { return true; });
        MoveLibrarySheet sheet(session);
        sheet.show();

        // The sheet already exists and shows the first step, so it has to follow the session
        // through the check without being rebuilt by the test.
        session.check(QUrl::fromLocalFile(dest));

        // The check need not be done when the call returns, so this keeps the event loop running
        // until the step arrives or the wait times out.
        QTRY_COMPARE(session.step().kind, Kind::confirm);
        QVERIFY(widgetNamed(&sheet,
                            QStringLiteral("The file at “Artist/Album/02 Polarlicht.mp3” in that folder is your "
                                           "library’s own file, reached through a link. Choose another folder.")));
        // Goes through every label, hidden ones too, so the harmful advice cannot sit anywhere in
        // the sheet.
        for (auto *label : sheet.findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QStringLiteral("remove that file")), qPrintable(label->text()));
        // Searching below stepView limits the lookup to the page now shown.
        QPushButton *move = sheet.stepView()->findChild<QPushButton *>(QStringLiteral("moveLibrary"));
        QVERIFY(move && !move->isEnabled());
        QVERIFY(QFileInfo::exists(song.fileName()));
    }

    // Copying and verifying are measured in bytes and removal in files. The result stays between 0
    // and 1, and a total of 0 gives 0 rather than a division by zero.
    void fraction_data()
    {
        QTest::addColumn<LibraryMove::Progress>("progress");
        QTest::addColumn<double>("fraction");
        QTest::newRow("start") << progressOf(Phase::copying, 0, 1000) << 0.0;
        QTest::newRow("half copied") << progressOf(Phase::copying, 500, 1000) << 0.5;
        QTest::newRow("verifying") << progressOf(Phase::verifying, 250, 1000) << 0.25;
        // 1500 / 1000 would be 1.5, which is held at 1.0.
        QTest::newRow("past the total") << progressOf(Phase::copying, 1500, 1000) << 1.0;
        QTest::newRow("nothing to copy") << progressOf(Phase::copying, 0, 0) << 0.0;
        // The bytes would say 0.9 but the files say 3 / 10, so 0.3 proves which pair is used.
        QTest::newRow("removing by files") << progressOf(Phase::removing, 900, 1000, 3, 10) << 0.3;
        QTest::newRow("removing nothing") << progressOf(Phase::removing, 0, 0, 0, 0) << 0.0;
    }

    void fraction()
    {
        QFETCH(LibraryMove::Progress, progress);
        QFETCH(double, fraction);
        // Comparing doubles with QCOMPARE allows for rounding, but an expected 0.0 still needs a
        // true zero.
        QCOMPARE(MoveSheetRules::fraction(progress), fraction);
    }

    // The line has up to three parts: amount, rate and time left. The later parts drop out when
    // they are unknown or would say nothing useful.
    void statusLine_data()
    {
        QTest::addColumn<LibraryMove::Progress>("progress");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("line");
        // 500'000'000 bytes remain at 250'000'000 a second, which gives 2 seconds.
        QTest::newRow("rate and time") << progressOf(Phase::copying, 500'000'000, 1'000'000'000) << 250e6
                                       << "500 MB of 1 GB · 250 MB per second · about 2 sec left";
        // A rate of 0 means not measured yet. It removes the time as well, which could not be
        // worked out without dividing by zero.
        QTest::newRow("rate not known yet")
            << progressOf(Phase::copying, 500'000'000, 1'000'000'000) << 0.0 << "500 MB of 1 GB";
        // 100'000'000 bytes at 200'000'000 a second is half a second, so no time is shown instead
        // of "0 sec".
        QTest::newRow("under a second left") << progressOf(Phase::verifying, 900'000'000, 1'000'000'000) << 200e6
                                             << "900 MB of 1 GB · 200 MB per second";
        // The time must come out as 3 seconds. Dividing by the untruncated rate gives about
        // 2.999997, which would turn into 2 if the fraction were simply cut off.
        QTest::newRow("rate truncated") << progressOf(Phase::copying, 0, 3'000'000) << 1'000'000.9
                                        << "Zero bytes of 3 MB · 1 MB per second · about 3 sec left";
        // 3599 seconds is the last value below an hour, written as minutes and seconds. The size,
        // 3.599 GB, is rounded to 3.60 GB, so this row and the next differ only in the time.
        QTest::newRow("3599 s") << progressOf(Phase::copying, 0, 3'599'000'000) << 1e6
                                << "Zero bytes of 3.60 GB · 1 MB per second · about 59 min, 59 sec left";
        // At a full hour the unit changes, and the zero minutes are left out.
        QTest::newRow("3600 s") << progressOf(Phase::copying, 0, 3'600'000'000) << 1e6
                                << "Zero bytes of 3.60 GB · 1 MB per second · about 1 hr left";
        // The remainder is negative here, so no time is shown. The amounts appear as reported and
        // are not held to the total.
        QTest::newRow("past the total") << progressOf(Phase::copying, 2'000'000, 1'000'000) << 1e6
                                        << "2 MB of 1 MB · 1 MB per second";
        // The rate is passed in but ignored, because bytes per second says nothing about removing
        // files.
        QTest::newRow("removing counts files") << progressOf(Phase::removing, 0, 0, 3, 10) << 5e6 << "3 of 10 files";
    }

    void statusLine()
    {
        QFETCH(LibraryMove::Progress, progress);
        QFETCH(double, rate);
        QFETCH(QString, line);
        QCOMPARE(MoveSheetRules::statusLine(progress, rate), line);
    }

    // Only the first URL counts, and it must be a local one. None of these folders is created, so
    // the rows are about the URLs alone.
    void dropRule_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QUrl>("folder");
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/media/big/Music"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/media/other"));
        const QUrl web(QStringLiteral("https://example.org/music/"));
        QTest::newRow("nothing") << QList<QUrl>{} << QUrl();
        QTest::newRow("one folder") << QList<QUrl>{first} << first;
        QTest::newRow("first of several") << QList<QUrl>{first, second} << first;
        QTest::newRow("web link") << QList<QUrl>{web} << QUrl();
        // A folder further down the list does not rescue a drop that starts with a web link.
        QTest::newRow("web link first") << QList<QUrl>{web, first} << QUrl();
        // QUrl compares the text of paths, so the "./" and the trailing slash must be removed for
        // this to equal the first folder.
        QTest::newRow("untidy path") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/big/./Music/"))}
                                     << first;
    }

    void dropRule()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QUrl, folder);
        // An empty QUrl in the rows stands for no folder.
        QCOMPARE(MoveSheetRules::droppedFolder(urls).value_or(QUrl()), folder);
    }

    void finishedNote_data()
    {
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("folderRemains");
        QTest::addColumn<QString>("note");
        QTest::newRow("clean") << QStringList{} << false << "";
        QTest::newRow("folder remains") << QStringList{} << true
                                        << "The original folder also held other things, so it’s still there with "
                                           "those inside.";
        // The original folder remains in this case too, but the note speaks only of the kept
        // files. The 2 is the number of paths in the list.
        QTest::newRow("kept wins") << QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")} << true
                                   << "2 originals couldn’t be removed, or changed during the move, and are still "
                                      "in /home/someone/Music/CD Rips. Your library doesn’t need them, so check "
                                      "them and delete them when you like.";
    }

    void finishedNote()
    {
        QFETCH(QStringList, kept);
        QFETCH(bool, folderRemains);
        QFETCH(QString, note);
        LibraryMove::Removal removal;
        removal.kept = kept;
        removal.folderRemains = folderRemains;
        // The note quotes the plan's source folder, so planOf supplies the path; its entries play
        // no part in the expected text.
        QString shown = MoveSheetRules::finishedNote(planOf(2, 2000, {}), removal);
        // The test machine's home may hold the plan's folder.
        shown.replace(QStringLiteral("~/"), QDir::homePath() + u'/');
        QCOMPARE(shown, note);
    }

    // Home is shortened only as a whole path component, both for folders inside it and for home
    // itself.
    void folderDisplay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside home") << "/home/someone/Music/CD Rips"
                                     << "~/Music/CD Rips";
        QTest::newRow("home itself") << "/home/someone"
                                     << "~";
        // This path begins with the letters of /home/someone but is someone else's folder, so a
        // plain prefix test would wrongly shorten it.
        QTest::newRow("same prefix, other folder") << "/home/someone-else/Music"
                                                   << "/home/someone-else/Music";
        QTest::newRow("elsewhere") << "/media/big/Music"
                                   << "/media/big/Music";
    }

    void folderDisplay()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // Home is passed in, so the result does not depend on the account running the tests.
        QCOMPARE(MoveSheetRules::folderDisplay(QUrl::fromLocalFile(path), QStringLiteral("/home/someone")), shown);
    }

    // --- The sheet -------------------------------------------------------------------------------

    void wholeOfShown_data()
    {
        // start and end are positions in the shown text, and end is one past the last selected
        // character.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("copied");
        // The mark is at index 10 of 18 characters. The ten before it match the start of the
        // 30-character path and the seven after it match the end, so the mark stands for positions
        // 10 to 23, "tist/Album/Su".
        const QString shown = QStringLiteral("~/Music/Ar…b/Album");
        QTest::newRow("all of it") << shown << 0 << int(shown.size())
                                   << QStringLiteral("~/Music/Artist/Album/Sub/Album");
        QTest::newRow("before the mark") << shown << 2 << 7 << QStringLiteral("Music");
        QTest::newRow("after the mark") << shown << 13 << int(shown.size()) << QStringLiteral("Album");
        // Start 8 lies before the mark and stays 8. End 12 lies after it and moves by 30 - 18 to
        // 24, and 8 to 24 of the whole path is "Artist/Album/Sub".
        QTest::newRow("across the mark") << shown << 8 << 12 << QStringLiteral("Artist/Album/Sub");
        QTest::newRow("the mark alone") << shown << 10 << 11 << QStringLiteral("tist/Album/Su");
        // With the text shown in full, positions map straight across.
        QTest::newRow("not shortened") << QStringLiteral("~/Music/Artist/Album/Sub/Album") << 2 << 7
                                       << QStringLiteral("Music");
        QTest::newRow("nothing selected") << shown << 4 << 4 << QString();
    }

    void wholeOfShown()
    {
        QFETCH(QString, shown);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, copied);
        QCOMPARE(MoveSheetRules::wholeOfShown(QStringLiteral("~/Music/Artist/Album/Sub/Album"), shown, start, end),
                 copied);
    }

    void copyingAShortenedFolderCopiesTheWholePath()
    {
        auto session = newSession();
        LibraryMove::Plan plan = planOf(2, 2000, std::nullopt);
        // Must stay longer than one line of the sheet, or nothing is shortened and the test has
        // nothing to prove.
        const QString longName = QStringLiteral("A folder whose name is far too long to fit on one line of the sheet "
                                                "at its width, and then some more of it");
        plan.destination = QUrl::fromLocalFile(QStringLiteral("/media/big/") + longName + QStringLiteral("/Music"));
        session->setStep(Step::confirm(plan));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        // The label can be shortened to fit only once the layout has given it its width.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *to = sheet.findChild<QLabel *>(QStringLiteral("To"));
        QVERIFY(to);
        const QString whole = MoveSheetRules::folderDisplay(plan.destination);
        // Guards the test itself: if the path were shown whole, copying it would succeed without
        // any translation. 0x2026 is the "…" character.
        QVERIFY2(to->text() != whole && to->text().contains(QChar(0x2026)), qPrintable(to->text()));
        to->setFocus();
        to->setSelection(0, int(to->text().size()));
        // Emptied first so that text left from earlier cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        // Goes through the keyboard shortcut rather than a method call, so the label's own
        // handling of copy is what gets tested.
        QTest::keySequence(to, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    }

    // A selection made by the mouse is what a middle click pastes on this desktop: it carries the
    // whole path the selection stands for, as a copy does, never the "…" shown.
    void selectingAShortenedFolderOffersTheWholePath()
    {
        auto session = newSession();
        LibraryMove::Plan plan = planOf(2, 2000, std::nullopt);
        const QString longName = QStringLiteral("A folder whose name is far too long to fit on one line of the sheet "
                                                "at its width, and then some more of it");
        plan.destination = QUrl::fromLocalFile(QStringLiteral("/media/big/") + longName + QStringLiteral("/Music"));
        session->setStep(Step::confirm(plan));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *to = sheet.findChild<QLabel *>(QStringLiteral("To"));
        QVERIFY(to);
        const QString whole = MoveSheetRules::folderDisplay(plan.destination);
        QVERIFY2(to->text().contains(QChar(0x2026)), qPrintable(to->text()));

        // Dragged from the first letter past the last.
        const int middle = to->height() / 2;
        // Press, two moves and release make a drag; a press and release alone would be a click and
        // select nothing. The one-pixel insets keep both ends inside the label.
        QTest::mousePress(to, Qt::LeftButton, {}, QPoint(1, middle));
        QTest::mouseMove(to, QPoint(to->width() / 2, middle));
        QTest::mouseMove(to, QPoint(to->width() - 1, middle));
        QTest::mouseRelease(to, Qt::LeftButton, {}, QPoint(to->width() - 1, middle));
        // Confirms that the selection itself still holds the shown text with its mark; only what
        // is offered for pasting differs.
        QVERIFY2(to->hasSelectedText() && to->selectedText().contains(QChar(0x2026)), qPrintable(to->selectedText()));
        // The label also records what it offered in this property, so the test works on platforms
        // without a primary selection.
        QCOMPARE(to->property("offeredSelection").toString(), whole);
        // Where the platform keeps a primary selection (X11), it holds the same.
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), whole);
    }

    // Escape closes the sheet unless work is going on. Checking and both running rows must keep it
    // open, since closing would leave the work without its sheet.
    void escapeFollowsTheStep_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("closes");
        QTest::newRow("choose") << Step::choose() << true;
        QTest::newRow("checking") << Step::checking() << false;
        QTest::newRow("confirm") << Step::confirm(planOf(2, 2000, {})) << true;
        QTest::newRow("running") << Step::running(progressOf(Phase::copying, 0, 2000)) << false;
        QTest::newRow("removing") << Step::running(progressOf(Phase::removing, 0, 0, 0, 2)) << false;
        QTest::newRow("finished") << Step::finished(planOf(2, 2000, {}), {}) << true;
        QTest::newRow("failed") << Step::failed(QStringLiteral("The drive went away.")) << true;
        QTest::newRow("cancelled") << Step::cancelled() << true;
    }

    void escapeFollowsTheStep()
    {
        QFETCH(Step, step);
        QFETCH(bool, closes);
        auto session = newSession();
        session->setStep(step);
        MoveLibrarySheet sheet(*session);
        // Must be connected before the key is pressed, or the signal would be missed.
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(finished.count(), closes ? 1 : 0);
        QCOMPARE(sheet.isVisible(), !closes);
        // close() returns false when the widget refuses the close event.
        if (!closes) {
            // Nor does the window's close button end it.
            QVERIFY(!sheet.close());
            QVERIFY(sheet.isVisible());
        }
    }

    // Covers the steps that can be left, each with its own label for the closing button. The
    // running step is absent because its button stops the move instead of closing the sheet.
    void cancelButtonsCloseTheSheet_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("button");
        QTest::newRow("choose") << Step::choose() << "Cancel";
        QTest::newRow("confirm") << Step::confirm(planOf(2, 2000, {})) << "Cancel";
        QTest::newRow("finished") << Step::finished(planOf(2, 2000, {}), {}) << "Done";
        QTest::newRow("failed") << Step::failed(QStringLiteral("No room.")) << "Close";
        QTest::newRow("cancelled") << Step::cancelled() << "Close";
    }

    void cancelButtonsCloseTheSheet()
    {
        QFETCH(Step, step);
        QFETCH(QString, button);
        auto session = newSession();
        session->setStep(step);
        MoveLibrarySheet sheet(*session);
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.show();
        QPushButton *close = buttonNamed(&sheet, button);
        QVERIFY(close);
        close->click();
        // Exactly one signal, so a click must not end the dialog twice.
        QCOMPARE(finished.count(), 1);
    }

    void cancelTurnsIntoStopping()
    {
        auto session = newSession();
        // No move is really running: the step is only set, so the test decides when each progress
        // report arrives.
        session->setStep(Step::running(progressOf(Phase::copying, 100, 2000)));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        // This pointer is used again after the next report, which requires the sheet to update the
        // running page in place rather than build a new one.
        QPushButton *cancel = buttonNamed(&sheet, QStringLiteral("Cancel Move"));
        QVERIFY(cancel);
        QVERIFY(cancel->isEnabled());

        cancel->click();
        // The click only asks for the stop; the session stays in the running step until the run
        // ends.
        QVERIFY(session->isCancelling());
        QCOMPARE(cancel->text(), QStringLiteral("Stopping…"));
        QVERIFY(!cancel->isEnabled());
        // Later reports keep it so while the run winds down.
        session->setStep(Step::running(progressOf(Phase::copying, 200, 2000)));
        QCOMPARE(cancel->text(), QStringLiteral("Stopping…"));
        QVERIFY(!cancel->isEnabled());
    }

    void removalCannotBeCancelled()
    {
        auto session = newSession();
        session->setStep(Step::running(progressOf(Phase::copying, 100, 2000)));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        // Moves from copying to removing while the sheet is open, so the live page has to change
        // its title, status and button.
        session->setStep(Step::running(progressOf(Phase::removing, 0, 0, 1, 4)));
        QPushButton *cancel = buttonNamed(&sheet, QStringLiteral("Cancel Move"));
        QVERIFY(cancel);
        // The button stays visible under the same name and is only disabled. Once originals are
        // being deleted there is no way back to the state before the move.
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("1 of 4 files"));
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Removing the Originals…"));
    }

    void droppedFolderIsChecked_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        // A real folder, because accepting the drop starts a check on it. initTestCase has created
        // it before this slot runs.
        const QUrl folder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Elsewhere")));
        QTest::newRow("folder") << QList<QUrl>{folder} << true;
        QTest::newRow("folder and more") << QList<QUrl>{folder, QUrl::fromLocalFile(m_dir.path())} << true;
        QTest::newRow("web link") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))} << false;
        QTest::newRow("empty list") << QList<QUrl>{} << false;
    }

    void droppedFolderIsChecked()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        auto session = newSession();
        MoveLibrarySheet sheet(*session);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *step = qobject_cast<ChooseFolderStep *>(sheet.stepView());
        QVERIFY(step);
        QWidget *target = widgetNamed(&sheet, QStringLiteral("Drop a folder here"));
        QVERIFY(target);
        // The accessible name must sit on the very widget that takes the drop, since the events
        // below are sent to it directly.
        QCOMPARE(target, step->dropTarget());

        // Drag events keep a pointer to the data and not a copy, so it has to outlive both of
        // them.
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF inside(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // Holds for the web link and the empty list too: the highlight answers the drag itself,
        // and the URLs are judged at the drop.
        QVERIFY(step->isTargeted());
        QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);

        QCOMPARE(drop.isAccepted(), accepted);
        // Read straight after the event without waiting, so the drop handler must switch to
        // checking before it returns.
        QCOMPARE(session->step().kind, accepted ? Kind::checking : Kind::choose);
        // After an accepted drop the sheet has moved on from this page, so step may no longer
        // point to a live widget and is not read.
        if (!accepted)
            QVERIFY(step->isTargeted() == false);
    }

    void dragLeavingClearsTheHighlight()
    {
        auto session = newSession();
        MoveLibrarySheet sheet(*session);
        sheet.show();
        auto *step = qobject_cast<ChooseFolderStep *>(sheet.stepView());
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(m_dir.path())});
        // The position is relative to the drop target, as the event is sent to that widget.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(step->dropTarget(), &enter);
        QVERIFY(step->isTargeted());
        QDragLeaveEvent leave;
        QApplication::sendEvent(step->dropTarget(), &leave);
        QVERIFY(!step->isTargeted());
    }

    void showInFolderRevealsTheNewFolder()
    {
        // Handed to neither the session nor the sheet, so its existence is what makes it record.
        // It has to stay alive until after the click.
        testsupport::RecordingWorkspace workspace;
        auto session = newSession();
        session->setStep(Step::finished(planOf(2, 2000, {}), {}));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        buttonNamed(&sheet, QStringLiteral("Show in Folder"))->click();
        // One call with one path, and that path is the plan's destination, not the folder the
        // library came from.
        QCOMPARE(workspace.revealed, QList<QStringList>{QStringList{QStringLiteral("/media/big/Music")}});
    }

    void goingBackClearsTheProblem()
    {
        auto session = newSession();
        // Set before the sheet exists, so the sheet must pick up a problem that is already there.
        session->setProblem(QStringLiteral("That folder is inside your library."));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        QVERIFY(widgetNamed(&sheet, QStringLiteral("That folder is inside your library.")));

        session->setStep(Step::confirm(planOf(2, 2000, {})));
        // Takes the user's way back instead of setting the step, because clearing the problem is
        // part of what the button has to do.
        buttonNamed(&sheet, QStringLiteral("Choose Another Folder"))->click();
        QCOMPARE(session->step().kind, Kind::choose);
        QVERIFY(session->problem().isEmpty());
        QVERIFY(qobject_cast<ChooseFolderStep *>(sheet.stepView()));
        // An empty problem in the session is not enough; the rebuilt page must not show the old
        // text either.
        QVERIFY(!widgetNamed(&sheet, QStringLiteral("That folder is inside your library.")));
    }

    // "Move Library" and "Done" are the sheet's prominent actions, filled with the accent.
    void mainActionsAreFilledWithTheAccent_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("button");
        QTest::newRow("confirm") << Step::confirm(planOf(2, 2000, std::nullopt)) << "Move Library";
        QTest::newRow("finished") << Step::finished(planOf(2, 2000, {}), {}) << "Done";
    }
    void mainActionsAreFilledWithTheAccent()
    {
        QFETCH(Step, step);
        QFETCH(QString, button);
        auto session = newSession();
        session->setStep(step);
        MoveLibrarySheet sheet(*session);
        sheet.show();
        QPushButton *action = buttonNamed(&sheet, button);
        QVERIFY(action);
        // The color comes from the button's own palette, so the test holds under any theme. More
        // than half is enough, as the label and the edges cover the rest.
        QVERIFY(testsupport::shareOfColor(action, action->palette().color(QPalette::Highlight)) > 0.5);
    }

    void checkingShowsASmallSpinner()
    {
        auto session = newSession();
        session->setStep(Step::checking());
        MoveLibrarySheet sheet(*session);
        sheet.show();
        auto *spinner = sheet.findChild<BusyIndicator *>(QStringLiteral("checkingSpinner"));
        QVERIFY(spinner && spinner->isVisibleTo(&sheet));
        // An upper bound only, so the spinner can be made smaller without touching the test.
        QVERIFY(spinner->sizeHint().width() <= 24);
        // No progress bar may exist here, not even a hidden one, because a check has no fraction
        // to report.
        QVERIFY(!sheet.findChild<QProgressBar *>());
    }

    // Originals that stayed behind are a yellow warning, apart from the orange of real trouble.
    void keptOriginalsWarnInYellow()
    {
        LibraryMove::Removal removal;
        removal.kept = QStringList{QStringLiteral("Artist/Album/1.mp3")};
        auto session = newSession();
        session->setStep(Step::finished(planOf(2, 2000, {}), removal));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        // The expected text comes from the same rule the sheet uses; its wording is pinned down by
        // the finishedNote rows.
        QVERIFY(widgetNamed(&sheet, MoveSheetRules::finishedNote(planOf(2, 2000, {}), removal)));
        // The warning is a small part of the sheet, so any yellow at all will do, while the orange
        // below must be entirely absent.
        QVERIFY(testsupport::shareOfColor(&sheet, Colors::yellow(), 8) > 0);
        QCOMPARE(testsupport::shareOfColor(&sheet, Colors::orange(), 8), 0.0);
    }

    void confirmShowsThePlan()
    {
        auto session = newSession();
        // Nothing to move and 0 bytes free. The rule treats that 0 as unknown, so the disabled
        // button is due to the missing entries alone.
        session->setStep(Step::confirm(planOf(0, 0, 0)));
        MoveLibrarySheet sheet(*session);
        sheet.show();
        QCOMPARE(sheet.width(), MoveLibrarySheet::kWidth);
        QPushButton *move = sheet.findChild<QPushButton *>(QStringLiteral("moveLibrary"));
        QVERIFY(move);
        QVERIFY(!move->isEnabled());
        QVERIFY(widgetNamed(&sheet, QStringLiteral("There’s nothing in your library to move yet.")));
        // A reported 0 still shows, as a fact.
        QVERIFY(widgetNamed(&sheet, QStringLiteral("Zero bytes")));
        // The count and size of the library are one text, separate from the free space, which is
        // named "Zero bytes" on its own.
        QVERIFY(widgetNamed(&sheet, QStringLiteral("0 files, Zero bytes")));

        session->setStep(Step::confirm(planOf(2, 2000, std::nullopt)));
        // Looked up again because the new step brings its own page, and a search of the whole
        // sheet could still find the earlier button.
        move = sheet.stepView()->findChild<QPushButton *>(QStringLiteral("moveLibrary"));
        QVERIFY(move->isEnabled());
        // With the free space absent, no figure may be shown, as a made-up zero would read as a
        // full drive.
        QVERIFY(!widgetNamed(&sheet, QStringLiteral("Zero bytes")));
    }
};

// Supplies main() with the application object the widgets need. The .moc include has to follow the
// class, because a Q_OBJECT class defined in a .cpp file gets its generated code that way.
QTEST_MAIN(TestMoveLibrarySheet)
#include "tst_movelibrarysheet.moc"
