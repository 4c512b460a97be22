// The rules of the menu commands, the toolbar, quitting and coming back to the application, and
// the menu bar that shows them.

#include "engine/AlbumInfo.h"
#include "views/shell/ShellActions.h"
#include "views/shell/ShellRules.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using namespace ripwell;

// Checks four sets of rules, CommandRules, WindowRules, QuitRules and ActivationRules, by feeding
// them hand-built states and comparing the answers with tables of expected results. The command
// table is used twice per row: once on the rules and once on the actions of a ShellActions that
// was given the same state, so the two cannot drift apart. Further tests look at ShellActions
// alone, at its titles, menus, shortcuts and repeat choices. Each test builds its own objects, so
// the order of the tests does not matter. The declarations below let the state structs travel
// through Qt Test's data columns, which store their values by meta type.
Q_DECLARE_METATYPE(ripwell::CommandState)
Q_DECLARE_METATYPE(ripwell::WindowState)
Q_DECLARE_METATYPE(ripwell::QuitState)
Q_DECLARE_METATYPE(ripwell::ActivationState)

namespace {

// The enabled state of every model-dependent command, in the menus' order.
struct Enabled {
    // Filled by position with nine values of the same type, so a swapped pair still compiles. The
    // rows of commandRules_data and both lists in commandRules have to keep this order.
    bool openAudioCD, moveLibrary, ripCD, albumInfo, cancelRip, eject, playPause, next, previous;
};

// Turns the nine flags into one string, so that a failing QCOMPARE prints every command by name
// instead of only saying that two structs differ. The "no disc" row becomes "open=1 move=1 rip=0
// info=0 cancel=0 eject=0 play=0 next=0 prev=0". Each arg() fills the lowest placeholder left, so
// the calls must follow the order of the numbers.
QString describe(const Enabled &e)
{
    return QStringLiteral("open=%1 move=%2 rip=%3 info=%4 cancel=%5 eject=%6 play=%7 next=%8 prev=%9")
        .arg(e.openAudioCD)
        .arg(e.moveLibrary)
        .arg(e.ripCD)
        .arg(e.albumInfo)
        .arg(e.cancelRip)
        .arg(e.eject)
        .arg(e.playPause)
        .arg(e.next)
        .arg(e.previous);
}

// The starting point for most rows: a disc with something to rip and everything else at its
// default. It returns a fresh copy, so a row can change one or two fields without touching the
// others.
CommandState withDisc()
{
    CommandState state;
    state.hasDisc = true;
    state.hasIncludedTracks = true;
    return state;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus "_data": the latter fills the table,
// then the former runs once for each row. Renaming one of a pair without the other breaks that
// link. Slots without such a partner run once.
class ShellRulesTest : public QObject {
    Q_OBJECT

private slots:
    void commandRules_data();
    void commandRules();
    void playPauseTitleFollowsPlaying();
    void actionsShowTheRulesAndShortcuts();
    void repeatChoicesAreExclusive();
    void windowRules_data();
    void windowRules();
    void windowTitle_data();
    void windowTitle();
    void quitRules_data();
    void quitRules();
    void quitAlertTexts();
    void activation_data();
    void activation();
};

void ShellRulesTest::commandRules_data()
{
    QTest::addColumn<CommandState>("state");
    // The expectation is stored already described, so Enabled needs no meta type of its own.
    QTest::addColumn<QString>("expected");

    // Takes the state by value: the column keeps what it held at this moment, and later changes to
    // a local state do not reach a row already added.
    auto row = [](const char *name, CommandState state, Enabled e) { QTest::newRow(name) << state << describe(e); };

    row("no disc", CommandState{}, {true, true, false, false, false, false, false, false, false});
    row("disc", withDisc(), {true, true, true, true, false, true, false, false, false});

    CommandState noTracks = withDisc();
    // Compared with the "disc" row only ripCD changes, from on to off; album info and eject need
    // the disc but no included track.
    noTracks.hasIncludedTracks = false;
    row("disc, no track included", noTracks, {true, true, false, true, false, true, false, false, false});

    CommandState ripping = withDisc();
    // A running rip turns off all that the disc had turned on and leaves cancelRip as the one
    // enabled command. Opening another disc and moving the library are blocked too.
    ripping.ripRunning = true;
    row("rip runs", ripping, {false, false, false, false, true, false, false, false, false});

    CommandState moving = withDisc();
    moving.movingLibrary = true;
    // A running move also has a session, so both flags are set. The expected values equal those of
    // the open move sheet below, where only the session is set: the session alone is enough to
    // block a rip and a second move.
    moving.hasMoveSession = true;
    row("move runs", moving, {true, false, false, true, false, true, false, false, false});

    // Every other step of the move sheet: a session without a running move. No rip starts
    // under it either.
    CommandState moveSheet = withDisc();
    moveSheet.hasMoveSession = true;
    row("move sheet open, not running", moveSheet, {true, false, false, true, false, true, false, false, false});

    // A move begun under the lookup sheet would leave its "Start Ripping" doing nothing.
    CommandState lookingUp = withDisc();
    // Only moveLibrary differs from the plain "disc" row; ripping stays possible while the sheet
    // is open.
    lookingUp.lookupOpen = true;
    row("lookup sheet open", lookingUp, {true, false, true, true, false, true, false, false, false});

    CommandState empty;
    row("empty queue", empty, {true, true, false, false, false, false, false, false, false});

    CommandState lastPlace;
    lastPlace.hasCurrentItem = true;
    // Previous stays on where next is off: it asks for a current item, not for a place in the
    // queue.
    lastPlace.hasNext = false;
    row("last place, repeat off", lastPlace, {true, true, false, false, false, false, true, false, true});

    // The repeat mode itself is not part of this row. It shows only as hasNext being true, and
    // that one change turns next from 0 to 1 while play and previous stay as they were.
    CommandState lastPlaceRepeating = lastPlace;
    lastPlaceRepeating.hasNext = true;
    row("last place, repeat all or one", lastPlaceRepeating,
        {true, true, false, false, false, false, true, true, true});
}

void ShellRulesTest::commandRules()
{
    QFETCH(CommandState, state);
    QFETCH(QString, expected);

    // Asks each rule in the order of Enabled's fields, so that the description lines up with the
    // expected one.
    const Enabled rules{CommandRules::canOpenAudioCD(state),
                        CommandRules::canMoveLibrary(state),
                        CommandRules::canRipCD(state),
                        CommandRules::canShowAlbumInfo(state),
                        CommandRules::canCancelRip(state),
                        CommandRules::canEject(state),
                        CommandRules::canPlayPause(state),
                        CommandRules::canGoToNextTrack(state),
                        CommandRules::canGoToPreviousTrack(state)};
    QCOMPARE(describe(rules), expected);

    // The menu shows exactly what the rules say.
    ShellActions actions;
    // A new ShellActions for each row means that the enabled states seen below come from this one
    // apply() and not from an earlier row.
    actions.apply(state);
    const Enabled shown{
        actions.openAudioCD->isEnabled(), actions.moveLibrary->isEnabled(), actions.ripCD->isEnabled(),
        actions.albumInfo->isEnabled(),   actions.cancelRip->isEnabled(),   actions.eject->isEnabled(),
        actions.playPause->isEnabled(),   actions.nextTrack->isEnabled(),   actions.previousTrack->isEnabled()};
    QCOMPARE(describe(shown), expected);
    // These never depend on the models.
    QVERIFY(actions.shuffle->isEnabled());
    // Checked on each row, so also while a rip or a move runs and with an empty queue.
    QVERIFY(actions.repeat->isEnabled());
    QVERIFY(actions.showDisc->isEnabled());
    QVERIFY(actions.showLibrary->isEnabled());
}

// Applies two states to the same ShellActions, because the title has to change on a later apply()
// and not just be right on the first one.
void ShellRulesTest::playPauseTitleFollowsPlaying()
{
    ShellActions actions;
    CommandState state;
    state.hasCurrentItem = true;
    actions.apply(state);
    QCOMPARE(actions.playPause->text(), QStringLiteral("Play"));
    state.isPlaying = true;
    actions.apply(state);
    QCOMPARE(actions.playPause->text(), QStringLiteral("Pause"));
}

void ShellRulesTest::actionsShowTheRulesAndShortcuts()
{
    ShellActions actions;
    QMenuBar bar;
    actions.fillMenuBar(&bar);

    // Menu titles may carry "&" to mark the mnemonic letter, so "&File" and "File" both count as
    // "File". The comparison also fixes the order of the menus.
    QStringList menus;
    for (QAction *menu : bar.actions())
        menus << menu->text().remove(QLatin1Char('&'));
    QCOMPARE(menus, (QStringList{"File", "View", "Disc", "Playback", "Help"}));

    const QList<std::pair<QAction *, QKeySequence>> shortcuts = {
        {actions.openAudioCD, QKeySequence(QStringLiteral("Ctrl+O"))},
        {actions.settings, QKeySequence(QStringLiteral("Ctrl+,"))},
        {actions.quit, QKeySequence(QStringLiteral("Ctrl+Q"))},
        {actions.showDisc, QKeySequence(QStringLiteral("Ctrl+1"))},
        {actions.showLibrary, QKeySequence(QStringLiteral("Ctrl+2"))},
        {actions.ripCD, QKeySequence(QStringLiteral("Ctrl+R"))},
        {actions.albumInfo, QKeySequence(QStringLiteral("Ctrl+I"))},
        {actions.cancelRip, QKeySequence(QStringLiteral("Ctrl+."))},
        {actions.eject, QKeySequence(QStringLiteral("Ctrl+E"))},
        {actions.playPause, QKeySequence(QStringLiteral("Ctrl+P"))},
        {actions.nextTrack, QKeySequence(QStringLiteral("Ctrl+Alt+Right"))},
        {actions.previousTrack, QKeySequence(QStringLiteral("Ctrl+Alt+Left"))},
    };
    // The message is the action's text, since a bare comparison would not tell which entry of the
    // loop failed.
    for (const auto &[action, keys] : shortcuts)
        QVERIFY2(action->shortcut() == keys, qPrintable(action->text()));
    QVERIFY(actions.moveLibrary->shortcut().isEmpty());
    QVERIFY(actions.shuffle->shortcut().isEmpty());

    // No shortcut is taken twice.
    QSet<QKeySequence> seen;
    // The loop above has shown that each listed action really has its listed keys, so counting the
    // distinct keys of the table is enough. With twelve entries, one pair sharing a key would
    // leave eleven in the set.
    for (const auto &[action, keys] : shortcuts)
        seen.insert(keys);
    QCOMPARE(seen.size(), shortcuts.size());
}

void ShellRulesTest::repeatChoicesAreExclusive()
{
    // The spy is connected before any mode is shown, so it also records signals that
    // showRepeatMode() might send. That is what the zero count after the loop relies on.
    ShellActions actions;
    QSignalSpy chosen(&actions, &ShellActions::repeatModeChosen);
    // The checks by index below hold the order Off, All, One, which the trigger of choices[1] then
    // depends on.
    const QList<QAction *> choices = actions.repeat->actions();
    QCOMPARE(choices.size(), 3);
    QCOMPARE(choices[0]->text(), QStringLiteral("Off"));
    QCOMPARE(choices[1]->text(), QStringLiteral("All"));
    QCOMPARE(choices[2]->text(), QStringLiteral("One"));

    for (RepeatMode mode : allRepeatModes) {
        actions.showRepeatMode(mode);
        // Counting the checked choices catches an old one that stays checked beside the new one;
        // the check on repeatAction() then makes sure that the single checked one belongs to the
        // mode shown.
        int checked = 0;
        for (QAction *choice : choices)
            checked += choice->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(actions.repeatAction(mode)->isChecked());
    }
    QCOMPARE(chosen.size(), 0); // showing the model's mode chooses nothing

    // Triggering the action stands for the user's click, which unlike showRepeatMode() has to send
    // the signal.
    choices[1]->trigger();
    // Must come before the next line, which reads the first argument of the first recorded signal
    // and would be out of range on an empty spy.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].value<RepeatMode>(), RepeatMode::all);
}

void ShellRulesTest::windowRules_data()
{
    // WindowState is filled by position. Rows with four values leave the last two, the lookup
    // sheet and the move sheet, at their defaults.
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<bool>("ejectShown");
    QTest::addColumn<bool>("ejectEnabled");
    QTest::addColumn<bool>("ripOptionsShown");
    QTest::addColumn<bool>("moveShown");
    QTest::addColumn<bool>("moveEnabled");
    QTest::addColumn<bool>("panelShown");

    //                                          disc   opts   hasDisc ripping
    QTest::newRow("disc section, no disc")
        << WindowState{true, true, false, false} << false << true << true << false << true << true;
    QTest::newRow("library section, no disc")
        << WindowState{false, true, false, false} << false << true << false << true << true << false;
    // Shown and enabled are separate answers: here moving the library is enabled although the disc
    // section does not show its button. Eject is the opposite case while ripping, shown but
    // disabled.
    QTest::newRow("disc section, disc") << WindowState{true, true, true, false} << true << true << true << false << true
                                        << true;
    QTest::newRow("library section, disc")
        << WindowState{false, true, true, false} << true << true << false << true << true << false;
    QTest::newRow("disc section, ripping")
        << WindowState{true, true, true, true} << true << false << true << false << false << true;
    QTest::newRow("library section, ripping")
        << WindowState{false, true, true, true} << true << false << false << true << false << false;
    // The options panel needs both the disc section and the options switched on. Here the second
    // is missing, so the panel goes while the rip options control stays.
    QTest::newRow("options hidden") << WindowState{true, false, true, false} << true << true << true << false << true
                                    << false;
    //                                                                 lookup sheet, move sheet
    QTest::newRow("library section, lookup sheet")
        << WindowState{false, true, true, false, true, false} << true << true << false << true << false << false;
    QTest::newRow("library section, move sheet")
        << WindowState{false, true, true, false, false, true} << true << true << false << true << false << false;
}

void ShellRulesTest::windowRules()
{
    QFETCH(WindowState, state);
    QFETCH(bool, ejectShown);
    QFETCH(bool, ejectEnabled);
    QFETCH(bool, ripOptionsShown);
    QFETCH(bool, moveShown);
    QFETCH(bool, moveEnabled);
    QFETCH(bool, panelShown);

    QCOMPARE(WindowRules::showsEject(state), ejectShown);
    QCOMPARE(WindowRules::ejectEnabled(state), ejectEnabled);
    QCOMPARE(WindowRules::showsRipOptions(state), ripOptionsShown);
    QCOMPARE(WindowRules::showsMoveLibrary(state), moveShown);
    QCOMPARE(WindowRules::moveLibraryEnabled(state), moveEnabled);
    QCOMPARE(WindowRules::showsOptionsPanel(state), panelShown);
}

void ShellRulesTest::windowTitle_data()
{
    QTest::addColumn<bool>("discSection");
    QTest::addColumn<QString>("albumTitle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("disc, titled") << true << QStringLiteral("Blue & Gold") << QStringLiteral("Blue & Gold");
    // A null title stands for an album without a name and gets the fallback text.
    QTest::newRow("disc, untitled") << true << QString() << QStringLiteral("Unknown Album");
    // The album has a title here to show that the library section ignores it.
    QTest::newRow("library") << false << QStringLiteral("Blue & Gold") << QStringLiteral("Library");
}

void ShellRulesTest::windowTitle()
{
    QFETCH(bool, discSection);
    QFETCH(QString, albumTitle);
    QFETCH(QString, expected);

    AlbumInfo album;
    album.title = albumTitle;
    QCOMPARE(WindowRules::windowTitle(discSection, album), expected);
}

void ShellRulesTest::quitRules_data()
{
    QTest::addColumn<QuitState>("state");
    QTest::addColumn<bool>("hasTray");
    QTest::addColumn<int>("question");
    QTest::addColumn<bool>("terminates");
    QTest::addColumn<int>("lastWindow");

    // The enums go through the table as int, which needs no meta type declaration; quitRules casts
    // the answers the same way.
    const int none = int(QuitQuestion::none), rip = int(QuitQuestion::rip), move = int(QuitQuestion::move);
    const int quit = int(LastWindowAction::quit), hide = int(LastWindowAction::hide),
              minimize = int(LastWindowAction::minimize);

    // The three flags are model present, rip running and move running. Without a model there is
    // nothing to stop, so the result is the same as when idle.
    QTest::newRow("no model yet") << QuitState{false, false, false} << true << none << true << quit;
    QTest::newRow("idle") << QuitState{true, false, false} << true << none << true << quit;
    QTest::newRow("rip, tray") << QuitState{true, true, false} << true << rip << false << hide;
    // Hiding the last window needs a tray icon to come back from. Without one the same state gives
    // minimize.
    QTest::newRow("rip, no tray") << QuitState{true, true, false} << false << rip << false << minimize;
    QTest::newRow("move, tray") << QuitState{true, false, true} << true << move << false << hide;
    QTest::newRow("move, no tray") << QuitState{true, false, true} << false << move << false << minimize;
    // With both running, the question is about the move.
    QTest::newRow("rip and move") << QuitState{true, true, true} << true << move << false << hide;
}

void ShellRulesTest::quitRules()
{
    QFETCH(QuitState, state);
    QFETCH(bool, hasTray);
    QFETCH(int, question);
    QFETCH(bool, terminates);
    QFETCH(int, lastWindow);

    QCOMPARE(int(QuitRules::question(state)), question);
    QCOMPARE(QuitRules::terminatesAfterLastWindowClosed(state), terminates);
    // Only this rule is told about the tray; the question and the decision to terminate depend on
    // the state alone.
    QCOMPARE(int(QuitRules::lastWindowAction(state, hasTray)), lastWindow);
}

// Compares the whole wording, so any change to these texts has to be made here as well.
// QuitQuestion::none is left out, as it stands for quitting without asking.
void ShellRulesTest::quitAlertTexts()
{
    const QuitAlertText move = QuitRules::alertText(QuitQuestion::move);
    QCOMPARE(move.title, QStringLiteral("Stop Moving Your Library and Quit?"));
    QCOMPARE(move.message,
             QStringLiteral("Your library is safe either way. Anything not yet verified stays in its "
                            "original folder, and you can start the move again later."));
    QCOMPARE(move.keepButton, QStringLiteral("Keep Moving"));
    QCOMPARE(move.quitButton, QStringLiteral("Quit"));

    const QuitAlertText rip = QuitRules::alertText(QuitQuestion::rip);
    QCOMPARE(rip.title, QStringLiteral("Stop Ripping and Quit?"));
    QCOMPARE(rip.message, QStringLiteral("Finished tracks are kept. The track in progress will be discarded."));
    QCOMPARE(rip.keepButton, QStringLiteral("Keep Ripping"));
    QCOMPARE(rip.quitButton, QStringLiteral("Quit"));
}

void ShellRulesTest::activation_data()
{
    QTest::addColumn<ActivationState>("state");
    QTest::addColumn<bool>("resets");
    QTest::addColumn<bool>("reloads");

    //                                    model  rip    move   edited
    QTest::newRow("no model") << ActivationState{false, false, false, false} << true << false;
    QTest::newRow("idle") << ActivationState{true, false, false, false} << true << false;
    // The reload needs edited tracks and neither a rip nor a move running. The rows below add one
    // of the two at a time.
    QTest::newRow("tracks edited") << ActivationState{true, false, false, true} << true << true;
    QTest::newRow("tracks edited, rip runs") << ActivationState{true, true, false, true} << false << false;
    // A move holds back only the reload, while a rip holds back the reset of the dock status too.
    QTest::newRow("tracks edited, move runs") << ActivationState{true, false, true, true} << true << false;
    QTest::newRow("rip runs") << ActivationState{true, true, false, false} << false << false;
}

void ShellRulesTest::activation()
{
    QFETCH(ActivationState, state);
    QFETCH(bool, resets);
    QFETCH(bool, reloads);

    const ActivationSteps steps = ActivationRules::steps(state);
    QCOMPARE(steps.resetDockStatus, resets);
    QCOMPARE(steps.reloadLibrary, reloads);
}

// Supplies the main function with an application object, which the QMenuBar above needs because it
// is a widget.
QTEST_MAIN(ShellRulesTest)
#include "tst_shellrules.moc"
