/*
 * Checks, without any bus, what PlayerModel tells the desktop through its MediaControls and what
 * it does with the requests that come back. Playing, seeking and changing modes on the model have
 * to update the information, the playback state and the enabled commands; the tests play the
 * desktop's part by emitting the request signals of the controls themselves. These effects are
 * immediate, so they are compared directly. Cover files are the exception: a worker makes them, so
 * a test waits for artworkSettled() before it looks at a new cover.
 */
#include "playback/PlayerModel.h"
#include "support/PlayerRig.h"
#include "support/SolidImage.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;
using Command = MediaControls::Command;

namespace {

// All items get the same artwork bytes, as the tracks of one album would; a test that needs
// different covers changes single items afterwards. Without the argument the items have no cover,
// and no image work is involved.
QList<PlayableItem> makeItems(int count, const std::optional<QByteArray> &artwork = std::nullopt)
{
    QList<PlayableItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(PlayableItem{.url = QUrl::fromLocalFile(QStringLiteral("/music/Album/%1.flac").arg(i + 1)),
                                  .title = QStringLiteral("Song %1").arg(i + 1),
                                  .artist = QStringLiteral("Artist"),
                                  .album = QStringLiteral("Album"),
                                  .duration = 60.0,
                                  .artwork = artwork});
    }
    return items;
}

struct Rig : PlayerRig {
    // Refers to the object the model hands out. The base class is built first, so the model
    // already exists when this is bound.
    MediaControls &controls = model.mediaControls();

    // The source bytes of the cover the model keeps, not of the current item: they stay those of
    // the earlier cover while an item without a usable one plays. Empty when no cover is kept.
    QByteArray nowPlayingArtworkBytes() const
    {
        return model.nowPlayingArtwork() ? model.nowPlayingArtwork()->bytes : QByteArray();
    }
    QStringList artworkFiles() const { return QDir(model.artworkFolder()).entryList(QDir::Files); }
    // Covers are made on a worker; the information is given again when one is done.
    bool artworkSettled() const { return !model.isMakingArtwork(); }
};

} // namespace

class TestNowPlaying : public QObject {
    Q_OBJECT

private slots:
    void describesTheCurrentItem()
    {
        Rig rig;
        QVERIFY(!rig.controls.nowPlayingInfo());
        rig.model.play(makeItems(2), 1);

        // A copy, so the values checked below stay those of the moment playback began.
        const MediaControls::NowPlayingInfo playing = *rig.controls.nowPlayingInfo();
        QCOMPARE(playing.title, QStringLiteral("Song 2"));
        QCOMPARE(playing.artist, QStringLiteral("Artist"));
        QCOMPARE(playing.albumTitle, QStringLiteral("Album"));
        QCOMPARE(playing.playbackDuration, 60.0);
        QCOMPARE(playing.playbackRate, 1.0);
        QCOMPARE(playing.defaultPlaybackRate, 1.0);
        QCOMPARE(rig.controls.playbackState(), MediaControls::PlaybackState::playing);

        // Created before the seek, since a spy records only what is emitted after it. The position
        // is in seconds here, while the bus uses microseconds.
        QSignalSpy seeked(&rig.controls, &MediaControls::seeked);
        rig.model.seek(12.5);
        QCOMPARE(rig.controls.nowPlayingInfo()->elapsedPlaybackTime, 12.5);
        QCOMPARE(seeked.size(), 1);
        QCOMPARE(seeked.first().first().toDouble(), 12.5);

        rig.model.togglePlayPause();
        // A pause is told twice, by the rate of 0.0 and by the state, and the two have to agree.
        QCOMPARE(rig.controls.nowPlayingInfo()->playbackRate, 0.0);
        QCOMPARE(rig.controls.playbackState(), MediaControls::PlaybackState::paused);

        // A new load of the same file is a new item for the desktop.
        const quint64 first = rig.controls.nowPlayingInfo()->itemNumber;
        rig.model.play(makeItems(2), 1);
        QVERIFY(rig.controls.nowPlayingInfo()->itemNumber != first);
    }

    // Ticks move the shown position but are not written out; the desktop advances it itself.
    void ticksDoNotRewriteTheInformation()
    {
        Rig rig;
        rig.model.play(makeItems(1), 0);
        // Attached after play(), so the changes that loading causes are not counted.
        QSignalSpy changed(&rig.controls, &MediaControls::changed);
        // The backend is moved and the tick called by hand, so the test depends on no timer: the
        // model has to pick up 5.0 s without emitting changed.
        rig.backend->setPosition(5.0);
        rig.model.positionTick();
        QCOMPARE(rig.model.currentTime(), 5.0);
        QCOMPARE(changed.size(), 0);
    }

    void refreshWithoutAnItemChangesNothing()
    {
        Rig rig;
        MediaControls::NowPlayingInfo shown;
        shown.title = QStringLiteral("Left over");
        // Put there behind the model's back. A refresh with no current item has to leave it alone;
        // clearing belongs to stopping, as stoppingClearsTheInformation checks.
        rig.controls.setNowPlayingInfo(shown);
        rig.model.updateNowPlaying();
        QCOMPARE(rig.controls.nowPlayingInfo(), std::optional(shown));
    }

    // Items of one album share one cover file; it is made once, not at every refresh.
    void oneCoverServesTheWholeAlbum()
    {
        Rig rig;
        const QByteArray cover = solidImage(300, 200);
        rig.model.play(makeItems(3, cover), 0);
        QVERIFY(!rig.controls.nowPlayingInfo()->artwork); // the action does not wait for it
        QTRY_VERIFY(rig.artworkSettled());
        const std::optional<MediaControls::Artwork> artwork = rig.controls.nowPlayingInfo()->artwork;
        QVERIFY(artwork);
        // Both sides are below the size limit, so the cover keeps its 300 x 200 pixels, in the
        // description as well as in the file.
        QCOMPARE(artwork->size, QSize(300, 200));
        QCOMPARE(QImage(artwork->fileURL.toLocalFile()).size(), QSize(300, 200));
        QCOMPARE(rig.nowPlayingArtworkBytes(), cover);

        // Had it been made again, the file would be back.
        QVERIFY(QFile::remove(artwork->fileURL.toLocalFile()));
        // Moving on and pausing each refresh the information. The next item has the same cover
        // bytes, so the artwork already made is given again, with the same file address, and no
        // job starts. This is why artworkSettled() has to hold at once, without waiting.
        rig.model.next();
        rig.model.togglePlayPause();
        QVERIFY(rig.artworkSettled());
        QCOMPARE(rig.controls.nowPlayingInfo()->artwork, artwork);
        QVERIFY(rig.artworkFiles().isEmpty());
    }

    // Bytes that are no image give no artwork, and an earlier cover is not shown in their place;
    // an item without a cover leaves the cache for the next one that has it.
    void coversThatAreMissingOrUnreadable()
    {
        Rig rig;
        const QByteArray cover = solidImage(64, 64);
        QList<PlayableItem> items = makeItems(3, cover);
        // One item for each case: a good cover, bytes that cannot be decoded, and no cover at all.
        items[1].artwork = QByteArray("not an image");
        items[2].artwork.reset();
        rig.model.play(items, 0);
        QTRY_VERIFY(rig.artworkSettled());
        QVERIFY(rig.controls.nowPlayingInfo()->artwork);

        rig.model.next();
        QTRY_VERIFY(rig.artworkSettled());
        QVERIFY(!rig.controls.nowPlayingInfo()->artwork);
        // The failed bytes do not replace the kept cover, so a later item with that cover could
        // use it again.
        QCOMPARE(rig.nowPlayingArtworkBytes(), cover);
        // Bytes that gave nothing are not tried again at the next refresh.
        rig.model.togglePlayPause();
        // Checked without waiting, because a second attempt would show here as work in progress.
        QVERIFY(rig.artworkSettled());

        rig.model.next();
        QVERIFY(rig.artworkSettled());
        QVERIFY(!rig.controls.nowPlayingInfo()->artwork);
        QCOMPARE(rig.nowPlayingArtworkBytes(), cover);
        // The file of the first cover is still there, although neither of the two later items
        // showed it.
        QCOMPARE(rig.artworkFiles().size(), 1);
    }

    // A huge cover is handed over at a bounded size, and the folder keeps only the cover shown.
    void coversAreWrittenSmallAndOneAtATime()
    {
        Rig rig;
        // The longer side is brought down to 1024 and the other follows in proportion: 1500 * 1024
        // / 3000 = 512. The second cover, 80 x 80, is already small and is not enlarged.
        QList<PlayableItem> items = makeItems(2, solidImage(3000, 1500, "JPEG"));
        items[1].artwork = solidImage(80, 80, "PNG", Qt::red);
        rig.model.play(items, 0);
        QTRY_VERIFY(rig.artworkSettled());
        QCOMPARE(rig.controls.nowPlayingInfo()->artwork->size, QSize(1024, 512));
        rig.model.next();
        QTRY_VERIFY(rig.artworkSettled());
        QCOMPARE(rig.controls.nowPlayingInfo()->artwork->size, QSize(80, 80));
        // The folder holds exactly one file, the one the current information points to, so the
        // first cover was removed when the second took its place.
        QCOMPARE(rig.artworkFiles(), QStringList{rig.controls.nowPlayingInfo()->artwork->fileURL.fileName()});
    }

    // The next command depends on whether there is somewhere to go: another item, or a repeat mode
    // that leads back to the same one. Of these rows only the single item with repeat off has it
    // disabled.
    void commandStateFollowsThePlayer_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<MediaControls::RepeatType>("repeatType");
        QTest::addColumn<MediaControls::ShuffleType>("shuffleType");

        QTest::newRow("one item, repeat off") << 1 << RepeatMode::off << false << false
                                              << MediaControls::RepeatType::off << MediaControls::ShuffleType::off;
        QTest::newRow("one item, repeat all") << 1 << RepeatMode::all << false << true << MediaControls::RepeatType::all
                                              << MediaControls::ShuffleType::off;
        QTest::newRow("one item, repeat one") << 1 << RepeatMode::one << true << true << MediaControls::RepeatType::one
                                              << MediaControls::ShuffleType::items;
        QTest::newRow("two items, repeat off") << 2 << RepeatMode::off << false << true
                                               << MediaControls::RepeatType::off << MediaControls::ShuffleType::off;
    }
    void commandStateFollowsThePlayer()
    {
        QFETCH(int, count);
        QFETCH(RepeatMode, repeat);
        QFETCH(bool, shuffled);
        QFETCH(bool, nextEnabled);
        Rig rig;
        rig.model.play(makeItems(count), 0);
        // Both modes are set after playback has begun, so the command state has to be worked out
        // again at these calls and not just when an item loads.
        rig.model.setRepeatMode(repeat);
        rig.model.setShuffled(shuffled);

        QTEST(rig.controls.isEnabled(Command::nextTrack), "nextEnabled");
        QTEST(rig.controls.currentRepeatType(), "repeatType");
        QTEST(rig.controls.currentShuffleType(), "shuffleType");
        // These stay enabled in every row, previousTrack even on the first item of the list.
        for (Command command : {Command::play, Command::pause, Command::togglePlayPause, Command::previousTrack,
                                Command::changePlaybackPosition, Command::changeShuffleMode, Command::changeRepeatMode})
            QVERIFY(rig.controls.isEnabled(command));
    }

    void stoppingClearsTheInformation()
    {
        Rig rig;
        // With repeat on, the list would never end by itself, so what ends it here is the stop.
        // The folder given is a parent of /music/Album, so a match has to include files further
        // down.
        rig.model.setRepeatMode(RepeatMode::all);
        rig.model.play(makeItems(2), 0);
        rig.model.stopIfPlaying(QUrl::fromLocalFile(QStringLiteral("/music")));
        QVERIFY(!rig.controls.nowPlayingInfo());
        QCOMPARE(rig.controls.playbackState(), MediaControls::PlaybackState::stopped);
        // Goes through the commands by number, which relies on their values running from 0 to
        // commandCount - 1 without gaps.
        for (int command = 0; command < MediaControls::commandCount; ++command)
            QVERIFY(!rig.controls.isEnabled(Command(command)));
    }

    // The repeat command's "one" and every other value but off and one; both kinds of shuffle.
    void remoteSettingCommands_data()
    {
        // The request types are kept as plain numbers and cast in the test, so that a row can
        // carry a value with no named type, such as 7.
        QTest::addColumn<int>("repeatType");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<int>("shuffleType");
        QTest::addColumn<bool>("shuffled");

        QTest::newRow("one, items") << 1 << RepeatMode::one << 1 << true;
        QTest::newRow("all, collections") << 2 << RepeatMode::all << 2 << true;
        QTest::newRow("off, off") << 0 << RepeatMode::off << 0 << false;
        QTest::newRow("unknown repeat") << 7 << RepeatMode::all << 0 << false;
    }
    void remoteSettingCommands()
    {
        QFETCH(int, repeatType);
        QFETCH(int, shuffleType);
        QFETCH(bool, shuffled);
        Rig rig;
        rig.model.play(makeItems(3), 0);
        // Emitting the signal takes the place of a desktop request; the model is connected to it
        // and has acted by the time emit returns.
        emit rig.controls.changeRepeatModeRequested(MediaControls::RepeatType(repeatType));
        emit rig.controls.changeShuffleModeRequested(MediaControls::ShuffleType(shuffleType));

        QTEST(rig.model.repeatMode(), "repeat");
        QCOMPARE(rig.model.isShuffled(), shuffled);
        // The model knows shuffle only as on or off, so a request for collections (2) reads back
        // as items.
        QCOMPARE(rig.controls.currentShuffleType(),
                 shuffled ? MediaControls::ShuffleType::items : MediaControls::ShuffleType::off);
        // A mode set by the desktop is stored like one set in the player, as its text and under
        // the same key.
        QCOMPARE(rig.settings.value(QLatin1String(PlayerModel::repeatKey)).toString(),
                 repeatModeText(rig.model.repeatMode()));
    }

    // Play and pause act on a current item only, whatever the desktop believes is enabled.
    void remotePlayAndPause()
    {
        Rig rig;
        // Nothing is loaded yet, so neither the model nor the backend may start.
        emit rig.controls.playRequested();
        QVERIFY(!rig.model.isPlaying());
        QVERIFY(!rig.backend->isPlaying());

        rig.model.play(makeItems(2), 0);
        emit rig.controls.pauseRequested();
        QVERIFY(!rig.model.isPlaying());
        QCOMPARE(rig.controls.playbackState(), MediaControls::PlaybackState::paused);
        emit rig.controls.playRequested();
        QVERIFY(rig.model.isPlaying());
        QVERIFY(rig.backend->isPlaying());
        // From 0 to 30.0 of 60 seconds, so the position is taken as it is.
        emit rig.controls.changePlaybackPositionRequested(30.0);
        QCOMPARE(rig.model.currentTime(), 30.0);
        emit rig.controls.nextTrackRequested();
        QCOMPARE(rig.model.index(), 1);
    }

    void raiseGoesToTheOwner()
    {
        Rig rig;
        int raised = 0;
        // No handler is set yet, and the request has to pass without effect. Only the second one
        // counts, hence a total of 1.
        emit rig.controls.raiseRequested();
        rig.model.onRaise = [&] { ++raised; };
        emit rig.controls.raiseRequested();
        QCOMPARE(raised, 1);
    }
};

// An application object without a GUI is enough: QImage needs no display, and the covers' worker
// needs just the event loop.
QTEST_GUILESS_MAIN(TestNowPlaying)
#include "tst_nowplaying.moc"
