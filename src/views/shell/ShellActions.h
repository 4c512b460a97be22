#pragma once

#include "playback/PlayableItem.h"
#include "views/shell/ShellRules.h"

#include <QObject>

class QAction;
class QActionGroup;
class QMenuBar;

namespace ripwell {

// The commands of the menu bar. Each is a QAction with its title and shortcut; the application
// connects their `triggered` signals to the models and feeds the models' state back through
// `apply`, which sets what is enabled and the Play/Pause title. The actions keep no state of
// their own beyond what they show.
class ShellActions : public QObject {
    Q_OBJECT

public:
    explicit ShellActions(QObject *parent = nullptr);

    // File
    QAction *openAudioCD;
    QAction *moveLibrary;
    QAction *settings;
    QAction *quit;
    // View
    QAction *showDisc;
    QAction *showLibrary;
    QAction *ripOptions; // checked while the rip options panel shows
    // Disc
    QAction *ripCD;
    QAction *albumInfo;
    QAction *cancelRip;
    QAction *eject;
    // Playback
    QAction *playPause;
    QAction *nextTrack;
    QAction *previousTrack;
    QAction *shuffle;
    QActionGroup *repeat; // one checkable action per mode, in the order off, all, one
    // Help
    QAction *about;

    // Enabled states and the Play/Pause title.
    void apply(const CommandState &state);
    // The check marks of Shuffle and Repeat.
    void showShuffled(bool shuffled);
    void showRepeatMode(RepeatMode mode);

    QAction *repeatAction(RepeatMode mode) const;

    // Fills `bar` with File, View, Disc, Playback and Help.
    void fillMenuBar(QMenuBar *bar) const;

signals:
    // A repeat choice was made from the menu.
    void repeatModeChosen(ripwell::RepeatMode mode);
};

} // namespace ripwell
