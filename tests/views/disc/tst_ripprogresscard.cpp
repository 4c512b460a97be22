/*
 * Drives the rip card in two ways. Its static functions, which turn a rip's state into text,
 * symbol and tone, are called directly with rows of data. The widget itself is put in a window
 * over a RipSession, and a scripted engine sends that session the events of a rip. What the card
 * then shows is read back by object name or accessible name, and its buttons are clicked to see
 * what they do to the session or report in signals. The order is fixed: the engine is installed,
 * the session started, events sent, and the rip finished or cancelled.
 */
#include "views/disc/RipProgressCard.h"

#include "support/ScriptedRipEngine.h"
#include "support/SmallAlbum.h"
#include "views/kit/text/ElidedLabel.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ripwell;
using ripwell::testsupport::ScriptedRipEngine;

namespace {

using Summary = RipSession::Summary;

QUrl albumFolder()
{
    return QUrl::fromLocalFile(QStringLiteral("/music/Band/Album"));
}
// savedFile(3) is /music/Band/Album/3 Song.flac, so each saved track lies inside albumFolder().
QUrl savedFile(qint64 number)
{
    return QUrl::fromLocalFile(QStringLiteral("/music/Band/Album/%1 Song.flac").arg(number));
}

// The job has tracks 1 to 4 of 200 seconds each, while the small album describes only tracks 1 to
// 3. Track 4 therefore has no title to look up, which matters to a test that reads the title of
// the current track.
RipJob fourTrackJob()
{
    RipJob job;
    for (qint64 n = 1; n <= 4; ++n)
        job.tracks.append(
            AudioDisc::Track{n, 200, QUrl::fromLocalFile(QStringLiteral("/cd/%1.aiff").arg(n)), std::nullopt});
    job.album = testsupport::smallAlbum();
    return job;
}

// A card in a window, over a session whose engine the test scripts.
struct CardFixture {
    // Members are built in the order they are declared, so the session has to stand above the card
    // that is constructed from it. They are destroyed in reverse, which takes the card away first.
    RipSession session;
    ScriptedRipEngine engine;
    QWidget window;
    RipProgressCard card{session};

    CardFixture()
    {
        // Has to happen before start(), or the session would not begin its rip on the scripted
        // engine.
        session.setEngineStart(engine.starter());
        auto *layout = new QVBoxLayout(&window);
        // Adding the card to the layout also makes the window its parent.
        layout->addWidget(&card);
        window.resize(900, 200);
        window.show();
    }
    // A parent widget deletes the children it still has, but this card is a member and must not be
    // deleted that way. The link made by the layout is cut before the members are destroyed.
    ~CardFixture() { card.setParent(nullptr); }

    // Changes the width only. The events are processed here so that the layout has reacted before
    // the caller asks which buttons are left.
    void resizeWindow(int width)
    {
        window.resize(width, window.height());
        QCoreApplication::processEvents();
    }

    void start()
    {
        // The completion callback ignores its summary, because the tests read the result from the
        // session and the card instead.
        session.start(fourTrackJob(), [](Summary) {});
        ScriptedRipEngine::drain();
    }

    // A rip that saved every track and reported its album folder.
    void finishCleanly()
    {
        // The session has to be running before the events go out. They form one batch of nine: a
        // start and a finish for each of four tracks, then the event that carries the album
        // folder.
        start();
        QList<RipEvent> events;
        for (qint64 n = 1; n <= 4; ++n)
            events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding})
                   << RipEvent(RipEvent::TrackFinished{n, savedFile(n), true});
        events << RipEvent(RipEvent::Finished{albumFolder()});
        engine.send(events);
        // The events alone don't end the rip in this fixture: this call follows them, and only
        // after it do the tests look at the summary.
        engine.finish(session);
    }

    // Matches the accessible name, not the visible text, and also finds buttons that are hidden.
    // The result is null if no push button has that name. The dismiss button is a QToolButton, so
    // this search can't find it.
    QPushButton *button(const QString &name) const
    {
        for (QPushButton *b : card.findChildren<QPushButton *>()) {
            if (b->accessibleName() == name)
                return b;
        }
        return nullptr;
    }
    // Shown to the user: present, and not hidden by the card.
    bool offers(const QString &name) const
    {
        QPushButton *b = button(name);
        return b && b->isVisibleTo(&card);
    }
    // The card mixes two label types, so the elided one is tried first and a plain QLabel second.
    // The name has to belong to one of them, because the second result is used directly.
    QString text(const char *objectName) const
    {
        if (const auto *elided = card.findChild<ElidedLabel *>(QLatin1String(objectName)))
            return elided->text();
        return card.findChild<QLabel *>(QLatin1String(objectName))->text();
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". Every test of
// the widget makes its own CardFixture, so no session or card is carried from one test to the
// next.
class TestRipProgressCard : public QObject {
    Q_OBJECT

private slots:
    void currentTrackText_data()
    {
        QTest::addColumn<std::optional<qint64>>("track");
        QTest::addColumn<RipPhase>("phase");
        QTest::addColumn<QString>("expected");

        // The small album has tracks 1 to 3, none numbered 9.
        const AlbumInfo album = testsupport::smallAlbum();
        // The phase picks the verb: reading, ripping or re-reading. The expected title is taken
        // from the album, so the rows keep working if the sample titles change.
        QTest::newRow("reading") << std::optional<qint64>(2) << RipPhase::reading
                                 << QStringLiteral("Reading “%1”").arg(album.track(2)->title);
        QTest::newRow("encoding") << std::optional<qint64>(2) << RipPhase::encoding
                                  << QStringLiteral("Ripping “%1”").arg(album.track(2)->title);
        QTest::newRow("retrying") << std::optional<qint64>(2) << RipPhase::retrying
                                  << QStringLiteral("Re-reading “%1”").arg(album.track(2)->title);
        // Without a track number there is nothing to quote, and the phase makes no difference:
        // this row and the next expect the same sentence.
        QTest::newRow("before the first track")
            << std::optional<qint64>() << RipPhase::encoding << QStringLiteral("Ripping an audio CD…");
        QTest::newRow("before the first track, reading")
            << std::optional<qint64>() << RipPhase::reading << QStringLiteral("Ripping an audio CD…");
        // A number the album doesn't have is not treated like a missing one. The phase still picks
        // the verb, and the quotes stay empty.
        QTest::newRow("no such track in the album")
            << std::optional<qint64>(9) << RipPhase::reading << QStringLiteral("Reading “”");
    }
    void currentTrackText()
    {
        QFETCH(std::optional<qint64>, track);
        QFETCH(RipPhase, phase);
        QFETCH(QString, expected);
        QCOMPARE(RipProgressCard::currentTrackText(testsupport::smallAlbum(), track, phase), expected);
    }

    // A track that exists but has no title gives the same empty quotes as an unknown track, with
    // no substitute such as its number.
    void emptyTitleStaysEmpty()
    {
        AlbumInfo album = testsupport::smallAlbum();
        album.tracks[0].title.clear();
        QCOMPARE(RipProgressCard::currentTrackText(album, album.tracks[0].number, RipPhase::reading),
                 QStringLiteral("Reading “”"));
    }

    void remainingAndSpeed_data()
    {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no estimate yet") << std::optional<double>() << QStringLiteral("Estimating time remaining…");
        // Seconds are rounded up, never to the nearest: 244.3 becomes 245, which is 4 min 05 s,
        // and 58.2 becomes 59. Units behind the first are padded to two digits, as in 1 h 00 min
        // 00 s.
        QTest::newRow("minutes") << std::optional<double>(244.3) << QStringLiteral("About 4 min 05 s remaining");
        QTest::newRow("rounded up") << std::optional<double>(58.2) << QStringLiteral("About 59 s remaining");
        QTest::newRow("an hour") << std::optional<double>(3600) << QStringLiteral("About 1 h 00 min 00 s remaining");
    }
    void remainingAndSpeed()
    {
        QFETCH(std::optional<double>, seconds);
        QFETCH(QString, expected);
        QCOMPARE(RipProgressCard::remainingText(seconds), expected);
        // Independent of the row, so it is repeated for each one: 7.31 is shown with a single
        // decimal, as 7.3.
        QCOMPARE(RipProgressCard::speedText(7.31), QStringLiteral("· 7.3× speed"));
    }

    void summary_data()
    {
        QTest::addColumn<Summary>("summary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<RipProgressCard::Tone>("tone");

        // The values are, in order, the folder, the tracks finished, the tracks that failed, the
        // tracks whose two reads differed, whether the rip was cancelled, and the seconds it took.
        Summary clean{albumFolder(), 12, 0, 0, false, 300};
        QTest::newRow("clean") << clean << QStringLiteral("Rip Complete")
                               << QStringLiteral("12 tracks finished in 5 min 00 s")
                               << QStringLiteral("checkmark.circle.fill") << RipProgressCard::Tone::green;
        Summary oneFailed{albumFolder(), 11, 1, 0, false, 300};
        QTest::newRow("one failed") << oneFailed << QStringLiteral("1 Track Couldn’t Be Ripped")
                                    << QStringLiteral("11 tracks finished in 5 min 00 s")
                                    << QStringLiteral("exclamationmark.triangle.fill") << RipProgressCard::Tone::orange;
        // Both nouns follow their own count: 2 failed gives "Tracks" in the title, while 1
        // finished gives "track" in the subtitle.
        Summary twoFailed{albumFolder(), 1, 2, 0, false, 60};
        QTest::newRow("two failed, one saved")
            << twoFailed << QStringLiteral("2 Tracks Couldn’t Be Ripped")
            << QStringLiteral("1 track finished in 1 min 00 s") << QStringLiteral("exclamationmark.triangle.fill")
            << RipProgressCard::Tone::orange;
        // Cancelling is no error, so the tone is neutral and not orange, and the tracks finished
        // until then are still counted. No folder is needed for these texts.
        Summary cancelled{std::nullopt, 3, 0, 0, true, 95};
        QTest::newRow("cancelled") << cancelled << QStringLiteral("Rip Cancelled")
                                   << QStringLiteral("3 tracks finished in 1 min 35 s")
                                   << QStringLiteral("stop.circle.fill") << RipProgressCard::Tone::secondary;
        // A differing read leaves the title at "Rip Complete" but changes the symbol and tone to a
        // warning and adds a note to the subtitle. The time is rounded up: 754.2 becomes 755
        // seconds, 12 min 35 s.
        Summary differed{albumFolder(), 11, 0, 1, false, 754.2};
        QTest::newRow("reads differed") << differed << QStringLiteral("Rip Complete")
                                        << QStringLiteral(
                                               "11 tracks finished in 12 min 35 s · 1 didn’t match when read twice")
                                        << QStringLiteral("exclamationmark.triangle.fill")
                                        << RipProgressCard::Tone::orange;
    }
    void summary()
    {
        QFETCH(Summary, summary);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, symbol);
        QFETCH(RipProgressCard::Tone, tone);
        QCOMPARE(RipProgressCard::summaryTitle(summary), title);
        QCOMPARE(RipProgressCard::summarySubtitle(summary), subtitle);
        QCOMPARE(RipProgressCard::summarySymbol(summary), symbol);
        QCOMPARE(RipProgressCard::summaryTone(summary), tone);
    }

    void runningCardShowsProgress()
    {
        CardFixture f;
        f.start();
        // The card already holds both the progress rows and the summary row while the rip runs, so
        // it is visibility, not presence, that tells the two states apart.
        QVERIFY(f.card.findChild<QWidget *>(QStringLiteral("progressRows"))->isVisibleTo(&f.card));
        QVERIFY(!f.card.findChild<QWidget *>(QStringLiteral("summaryRow"))->isVisibleTo(&f.card));
        // Before the first track: no title to quote yet.
        QCOMPARE(f.card.findChild<ElidedLabel *>(QStringLiteral("currentTrackText"))->text(),
                 QStringLiteral("Ripping an audio CD…"));
        QCOMPARE(f.text("overallPercent"), QStringLiteral("0%"));
        QCOMPARE(f.text("remainingText"), QStringLiteral("Estimating time remaining…"));
        QVERIFY(!f.card.findChild<QLabel *>(QStringLiteral("speedText"))->isVisibleTo(&f.card));

        // Past the end of the bytes the engine counted: a full bar, the unclamped percentage.
        f.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}, RipEvent::Progress{1, 1.0, 1010, 1000}});
        // 1010 of 1000 bytes is 101%. QProgressBar ignores a value above its maximum and keeps the
        // old one, so the card has to limit the value itself for the bar to be full.
        auto *bar = f.card.findChild<QProgressBar *>(QStringLiteral("overallProgress"));
        QCOMPARE(bar->accessibleName(), QStringLiteral("Overall progress"));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(f.text("overallPercent"), QStringLiteral("101%"));
    }

    // The card's lines read as text to a screen reader, not as frames: the current track while
    // the rip runs, the summary's title and subtitle once it has finished.
    void linesReadAsText()
    {
        CardFixture f;
        // A failed check in here returns from the lambda only. The test is marked as failed, but
        // the lines after the call still run.
        const auto readsAsText = [&f](const char *objectName) {
            auto *line = f.card.findChild<ElidedLabel *>(QLatin1String(objectName));
            QVERIFY2(line && line->isVisibleTo(&f.card), objectName);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::StaticText);
            QCOMPARE(accessible->text(QAccessible::Name), line->text());
            QAccessibleTextInterface *text = accessible->textInterface();
            QVERIFY2(text, objectName);
            // Both sides count UTF-16 units, so quotes and the ellipsis count as one each.
            QCOMPARE(text->characterCount(), int(line->text().size()));
            QCOMPARE(text->text(0, text->characterCount()), line->text());
        };
        f.start();
        f.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}});
        // Has to be checked before the rip ends, since the helper also demands that the line is
        // visible and the summary then takes its place.
        readsAsText("currentTrackText");
        // Written out here because finishCleanly() would start the session a second time.
        QList<RipEvent> events;
        for (qint64 n = 1; n <= 4; ++n)
            events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding})
                   << RipEvent(RipEvent::TrackFinished{n, savedFile(n), true});
        events << RipEvent(RipEvent::Finished{albumFolder()});
        f.engine.send(events);
        f.engine.finish(f.session);
        readsAsText("summaryTitle");
        readsAsText("summarySubtitle");
    }

    void cancelStopsTheRunningRip()
    {
        CardFixture f;
        f.start();
        f.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}});
        QPushButton *cancel = f.button(QStringLiteral("Cancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The click marks the task as cancelled at once, while the session stops running later,
        // through the event loop. That is why the next check polls.
        QVERIFY(f.session.task()->isCancelled());
        QTRY_VERIFY(!f.session.isRunning());
        QVERIFY(f.session.summary() && f.session.summary()->wasCancelled);
        QCOMPARE(f.text("summaryTitle"), QStringLiteral("Rip Cancelled"));
        // Nothing saved, no folder: the log and dismiss only.
        QVERIFY(f.offers(QStringLiteral("View Log")));
        QVERIFY(!f.offers(QStringLiteral("Show in Library")));
        QVERIFY(!f.offers(QStringLiteral("Show in Folder")));
    }

    void summaryButtonsReportTheirTargets()
    {
        CardFixture f;
        f.finishCleanly();
        // A spy records only what is emitted after it was made, so all three stand before the
        // clicks.
        QSignalSpy library(&f.card, &RipProgressCard::showInLibraryRequested);
        QSignalSpy folder(&f.card, &RipProgressCard::showInFolderRequested);
        QSignalSpy log(&f.card, &RipProgressCard::viewLogRequested);
        QTest::mouseClick(f.button(QStringLiteral("Show in Library")), Qt::LeftButton);
        QTest::mouseClick(f.button(QStringLiteral("Show in Folder")), Qt::LeftButton);
        QTest::mouseClick(f.button(QStringLiteral("View Log")), Qt::LeftButton);
        // value(0) gives an empty value when nothing was recorded, so a signal that never came
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(library.value(0).value(0).toUrl(), albumFolder());
        QCOMPARE(folder.value(0).value(0).toUrl(), albumFolder());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0][0].value<RipReport>(), *f.session.report());
    }

    void narrowCardDropsShowInFolderFirst()
    {
        CardFixture f;
        f.finishCleanly();
        f.resizeWindow(900);
        QVERIFY(f.offers(QStringLiteral("Show in Folder")));
        QVERIFY(f.offers(QStringLiteral("Show in Library")));

        // Room for the texts, the log, the library and dismiss, but not for one more button.
        f.resizeWindow(f.card.width() - f.card.findChild<QWidget *>(QStringLiteral("summaryRow"))->width()
                       + f.button(QStringLiteral("Show in Library"))->sizeHint().width() * 3
                       + f.card.findChild<QWidget *>(QStringLiteral("summarySubtitle"))->sizeHint().width() + 60);
        QVERIFY(!f.offers(QStringLiteral("Show in Folder")));
        QVERIFY(f.offers(QStringLiteral("Show in Library")));
        QVERIFY(f.offers(QStringLiteral("View Log")));

        // Widening has to bring the button back, so the card must decide anew at each size and not
        // hide it for good.
        f.resizeWindow(900);
        QVERIFY(f.offers(QStringLiteral("Show in Folder")));
    }

    void dismissResetsTheSession()
    {
        CardFixture f;
        f.finishCleanly();
        // Makes sure there is something to clear, or the empty list after the click would prove
        // nothing.
        QVERIFY(!f.session.trackStates().isEmpty());
        // Found by type alone, so the name check on the next line confirms that it is the right
        // button.
        auto *dismiss = f.card.findChild<QToolButton *>();
        QCOMPARE(dismiss->accessibleName(), QStringLiteral("Dismiss"));
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QVERIFY(!f.session.summary());
        QVERIFY(f.session.trackStates().isEmpty());
        // With no rip running and no summary left, nothing calls for the card any more.
        QVERIFY(!RipProgressCard::isWanted(f.session.isRunning(), f.session.summary().has_value()));
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRipProgressCard)
#include "tst_ripprogresscard.moc"
