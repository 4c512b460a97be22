/*
 * Builds the application's menu commands once as shared QAction objects, then keeps them in step
 * with the models. The constructor creates every action and ends with a default state, so the
 * enabled flags follow the command rules from the start. Later the owner pushes changes in through
 * apply, showShuffled and showRepeatMode. Choices of a repeat mode go out as the repeatModeChosen
 * signal. fillMenuBar only places the same actions in menus, so one state change shows wherever an
 * action appears.
 */
#include "views/shell/ShellActions.h"

#include "engine/AppName.h"
#include "views/library/PlayerBarRules.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

namespace ripwell {

namespace {

// The parent owns the action. Without a shortcut argument the key sequence is empty, which leaves
// the action with no shortcut.
QAction *makeAction(QObject *parent, const QString &title, const QKeySequence &shortcut = {})
{
    auto *action = new QAction(title, parent);
    action->setShortcut(shortcut);
    return action;
}

} // namespace

ShellActions::ShellActions(QObject *parent) : QObject(parent)
{
    openAudioCD = makeAction(this, tr("Open Audio CD…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    moveLibrary = makeAction(this, tr("Move Library…"));
    settings = makeAction(this, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS, Qt uses the menu role to move the entry to the application menu; the roles of Quit
    // and About work the same way.
    settings->setMenuRole(QAction::PreferencesRole);
    quit = makeAction(this, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    showDisc = makeAction(this, tr("Disc"), QKeySequence(Qt::CTRL | Qt::Key_1));
    showLibrary = makeAction(this, tr("Library"), QKeySequence(Qt::CTRL | Qt::Key_2));
    ripOptions = makeAction(this, tr("Rip Options"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    ripOptions->setCheckable(true);

    ripCD = makeAction(this, tr("Rip CD…"), QKeySequence(Qt::CTRL | Qt::Key_R));
    albumInfo = makeAction(this, tr("Album Info…"), QKeySequence(Qt::CTRL | Qt::Key_I));
    cancelRip = makeAction(this, tr("Cancel Rip"), QKeySequence(Qt::CTRL | Qt::Key_Period));
    eject = makeAction(this, tr("Eject"), QKeySequence(Qt::CTRL | Qt::Key_E));

    // Ctrl+P is free: there is no print command.
    playPause = makeAction(this, playPauseTitle(false), QKeySequence(Qt::CTRL | Qt::Key_P));
    nextTrack = makeAction(this, tr("Next Track"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right));
    previousTrack = makeAction(this, tr("Previous Track"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left));
    shuffle = makeAction(this, tr("Shuffle"));
    shuffle->setCheckable(true);

    repeat = new QActionGroup(this);
    // Exclusive: checking one choice unchecks the one before it, so no code here has to clear the
    // old mark.
    repeat->setExclusive(true);
    for (const RepeatMode mode : allRepeatModes) {
        QAction *choice = repeat->addAction(repeatChoiceTitle(mode));
        choice->setCheckable(true);
        // The mode is stored as an int, which repeatAction compares to find the choice again.
        choice->setData(QVariant::fromValue(int(mode)));
        // Connected to triggered, not toggled: setChecked from showRepeatMode doesn't emit
        // triggered, so showing the model's mode can't come back as a new choice.
        connect(choice, &QAction::triggered, this, [this, mode] { emit repeatModeChosen(mode); });
    }
    showRepeatMode(RepeatMode::off);

    about = makeAction(this, tr("About %1").arg(appDisplayName()));
    about->setMenuRole(QAction::AboutRole);

    apply(CommandState{});
}

// Covers only the commands whose availability depends on the state; the others, such as Settings,
// Quit and Shuffle, stay enabled.
void ShellActions::apply(const CommandState &state)
{
    openAudioCD->setEnabled(CommandRules::canOpenAudioCD(state));
    moveLibrary->setEnabled(CommandRules::canMoveLibrary(state));
    ripCD->setEnabled(CommandRules::canRipCD(state));
    albumInfo->setEnabled(CommandRules::canShowAlbumInfo(state));
    cancelRip->setEnabled(CommandRules::canCancelRip(state));
    eject->setEnabled(CommandRules::canEject(state));
    playPause->setEnabled(CommandRules::canPlayPause(state));
    playPause->setText(playPauseTitle(state.isPlaying));
    nextTrack->setEnabled(CommandRules::canGoToNextTrack(state));
    previousTrack->setEnabled(CommandRules::canGoToPreviousTrack(state));
}

void ShellActions::showShuffled(bool shuffled)
{
    shuffle->setChecked(shuffled);
}

// A mode without a choice in the group leaves the present check mark alone.
void ShellActions::showRepeatMode(RepeatMode mode)
{
    if (QAction *choice = repeatAction(mode))
        choice->setChecked(true);
}

QAction *ShellActions::repeatAction(RepeatMode mode) const
{
    for (QAction *choice : repeat->actions()) {
        if (choice->data().toInt() == int(mode))
            return choice;
    }
    return nullptr;
}

// The bar owns the menus, but the actions still belong to this object and its repeat group. A
// second call on the same bar would add every menu again.
void ShellActions::fillMenuBar(QMenuBar *bar) const
{
    QMenu *file = bar->addMenu(tr("&File"));
    file->addAction(openAudioCD);
    file->addAction(moveLibrary);
    file->addSeparator();
    file->addAction(settings);
    file->addSeparator();
    file->addAction(quit);

    QMenu *view = bar->addMenu(tr("&View"));
    view->addAction(showDisc);
    view->addAction(showLibrary);
    view->addSeparator();
    view->addAction(ripOptions);

    QMenu *disc = bar->addMenu(tr("&Disc"));
    disc->addAction(ripCD);
    disc->addAction(albumInfo);
    disc->addSeparator();
    disc->addAction(cancelRip);
    disc->addAction(eject);

    QMenu *playback = bar->addMenu(tr("&Playback"));
    playback->addAction(playPause);
    playback->addAction(nextTrack);
    playback->addAction(previousTrack);
    playback->addSeparator();
    playback->addAction(shuffle);
    QMenu *repeatMenu = playback->addMenu(tr("Repeat"));
    repeatMenu->addActions(repeat->actions());

    QMenu *help = bar->addMenu(tr("&Help"));
    help->addAction(about);
}

} // namespace ripwell
