// The tray icon's menu over a real player on a silent sound output.

#include "engine/AppName.h"
#include "playback/PlayerModel.h"
#include "support/FakeAudioBackend.h"
#include "views/shell/TrayMenu.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;

namespace {

// Builds the tray menu for a PlayerModel on a fake audio backend and checks what it lists and what
// its entries do. The items made here are queued in the player, TrayMenu fills a QMenu from the
// player's state, and the helpers read that menu back as lines of text or pick an entry to
// trigger. Each test, and each row of the table, gets its own player and settings from init().
PlayableItem item(const QString &name, const QString &artist)
{
    PlayableItem item;
    item.url = QUrl::fromLocalFile(QStringLiteral("/music/%1.mp3").arg(name));
    item.title = name;
    item.artist = artist;
    item.duration = 60;
    return item;
}

// The menu as lines: "-" for a separator, "[x]" checked, "(off)" disabled, "Repeat>" a submenu.
QStringList lines(const QMenu &menu)
{
    QStringList result;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            result << QStringLiteral("-");
            continue;
        }
        // Menu texts write a literal "&" as "&&", so the title "One & Only" is stored as "One &&
        // Only" and turned back here. text() returns a copy, so the action keeps its own text.
        QString line = action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        // The marks are added in a fixed order, submenu, checked, disabled, and the expected lines
        // have to follow it.
        if (action->menu())
            line += QLatin1Char('>');
        if (action->isChecked())
            line += QStringLiteral(" [x]");
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        result << line;
    }
    return result;
}

// Compares the stored text as it is, without undoing "&&", and returns the first match or null.
// Tests that trigger the result at once rely on the entry being there.
QAction *find(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TrayMenuTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menus_data();
    void menus();
    void actionsReachThePlayer();
    void shuffleTwiceAcrossReopening();
    void applicationCommands();

private:
    // Declared in the order in which they depend on each other, so that even implicit destruction,
    // which runs backwards, ends the player first and the directory last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<PlayerModel> m_player;
};

void TrayMenuTest::init()
{
    // A new directory for each run keeps a repeat or shuffle setting from one test out of the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    m_player = std::make_unique<PlayerModel>(*m_settings, std::make_unique<testsupport::FakeAudioBackend>());
}

void TrayMenuTest::cleanup()
{
    // The reverse of init(): the player was given the settings, and QSettings may still write its
    // file when destroyed, so the directory has to outlive both.
    m_player.reset();
    m_settings.reset();
    m_dir.reset();
}

void TrayMenuTest::menus_data()
{
    QTest::addColumn<QList<PlayableItem>>("queue");
    QTest::addColumn<int>("startAt");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QStringList>("expected");

    const QString show = QStringLiteral("Show Ripwell");
    const QList<PlayableItem> two = {item(QStringLiteral("One & Only"), QStringLiteral("The Band")),
                                     item(QStringLiteral("Two"), QString())};

    // With nothing queued, the playback part drops out, separators included. The start index is
    // not used in this row.
    QTest::newRow("empty queue") << QList<PlayableItem>{} << 0 << int(RepeatMode::off)
                                 << QStringList{show, QStringLiteral("Quit")};
    QTest::newRow("first, with artist")
        << two << 0 << int(RepeatMode::off)
        << QStringList{"One & Only (off)", "The Band (off)", "-", "Pause", "Next Track", "Previous Track", "-",
                       "Shuffle",          "Repeat>",        "-", show,    "Quit"};
    // An empty artist leaves out its line instead of showing a blank one. Next is off, since the
    // second of two items is the last and repeat is off; the row below changes only the repeat
    // mode and gets it back.
    QTest::newRow("last, no artist, repeat off")
        << two << 1 << int(RepeatMode::off)
        << QStringList{"Two (off)", "-",  "Pause", "Next Track (off)", "Previous Track", "-", "Shuffle", "Repeat>",
                       "-",         show, "Quit"};
    QTest::newRow("last, repeat all") << two << 1 << int(RepeatMode::all)
                                      << QStringList{"Two (off)", "-",       "Pause",   "Next Track", "Previous Track",
                                                     "-",         "Shuffle", "Repeat>", "-",          show,
                                                     "Quit"};
}

void TrayMenuTest::menus()
{
    QFETCH(QList<PlayableItem>, queue);
    QFETCH(int, startAt);
    QFETCH(int, repeat);
    QFETCH(QStringList, expected);

    m_player->setRepeatMode(RepeatMode(repeat));
    // The empty row never calls play(), so it shows the menu of a player that has not been
    // started.
    if (!queue.isEmpty())
        m_player->play(queue, startAt);

    QMenu menu;
    TrayMenu::build(menu, m_player.get(), {});
    QCOMPARE(lines(menu), expected);
    QCOMPARE(menu.accessibleName(), appDisplayName());

    // Skipped for the empty queue, whose menu has no Repeat entry.
    if (QAction *repeatItem = find(menu, QStringLiteral("Repeat"))) {
        QStringList choices = lines(*repeatItem->menu());
        QStringList expectedChoices = {"Off", "All", "One"};
        // Uses the mode's number as an index, so the choices must stand in the order of the enum's
        // values: off is 0 and gives "Off [x]".
        expectedChoices[repeat] += QStringLiteral(" [x]");
        QCOMPARE(choices, expectedChoices);
    }

    // Building again (the menu opens again) leaves one Repeat submenu.
    TrayMenu::build(menu, m_player.get(), {});
    QCOMPARE(lines(menu), expected);
    // The entries alone would not show a submenu left behind by the first build, as it would no
    // longer be listed but would still be a child of the menu.
    QCOMPARE(menu.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), queue.isEmpty() ? 0 : 1);
}

void TrayMenuTest::actionsReachThePlayer()
{
    m_player->play({item(QStringLiteral("A"), {}), item(QStringLiteral("B"), {}), item(QStringLiteral("C"), {})}, 0);
    QMenu menu;
    TrayMenu::build(menu, m_player.get(), {});

    find(menu, QStringLiteral("Pause"))->trigger();
    QVERIFY(!m_player->isPlaying());
    // The menu is not rebuilt after the pause, and its remaining entries must still work. The step
    // from A to B happens while paused.
    find(menu, QStringLiteral("Next Track"))->trigger();
    QCOMPARE(m_player->currentItem()->title, QStringLiteral("B"));

    QMenu *repeat = find(menu, QStringLiteral("Repeat"))->menu();
    find(*repeat, QStringLiteral("One"))->trigger();
    QCOMPARE(m_player->repeatMode(), RepeatMode::one);
}

void TrayMenuTest::shuffleTwiceAcrossReopening()
{
    m_player->play({item(QStringLiteral("A"), {}), item(QStringLiteral("B"), {})}, 0);
    QMenu menu;
    // Takes a function instead of a pointer, so the player is looked up when needed. The menu is
    // already filled after this call, as Shuffle is found below before any aboutToShow.
    TrayMenu::rebuildOnShow(menu, [this] { return m_player.get(); }, {});

    QVERIFY(!m_player->isShuffled());
    find(menu, QStringLiteral("Shuffle"))->trigger();
    QVERIFY(m_player->isShuffled());
    // Sent by hand to stand for the menu opening again, without a popup on the screen.
    emit menu.aboutToShow();
    QVERIFY(find(menu, QStringLiteral("Shuffle"))->isChecked());
    // Looked up again instead of kept from before, because the rebuild may have replaced the
    // action.
    find(menu, QStringLiteral("Shuffle"))->trigger();
    QVERIFY(!m_player->isShuffled());
}

void TrayMenuTest::applicationCommands()
{
    int shows = 0, quits = 0;
    QMenu menu;
    // Without a player the menu still offers the two application commands, and each trigger must
    // run its callback exactly once.
    TrayMenu::build(menu, nullptr, {[&] { ++shows; }, [&] { ++quits; }});
    find(menu, QStringLiteral("Show Ripwell"))->trigger();
    find(menu, QStringLiteral("Quit"))->trigger();
    QCOMPARE(shows, 1);
    QCOMPARE(quits, 1);
}

QTEST_MAIN(TrayMenuTest)
#include "tst_traymenu.moc"
