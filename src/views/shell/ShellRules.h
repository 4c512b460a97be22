#pragma once

#include "platform/Alerts.h"

#include <QString>

namespace ripwell {

struct AlbumInfo;

// What the menu commands, the toolbar and the tray menu read of the models, as plain values, so
// that their rules can be decided (and checked) without a model or a widget.
struct CommandState {
    bool hasDisc = false;           // a disc is loaded
    bool hasIncludedTracks = false; // at least one track of the disc will be ripped
    bool ripRunning = false;        // the rip session is running
    bool movingLibrary = false;     // a move session is in its running step
    bool hasMoveSession = false;    // a move sheet is open, in any step
    bool lookupOpen = false;        // the lookup sheet is open
    bool hasCurrentItem = false;    // the player has an item
    bool isPlaying = false;
    bool hasNext = false; // the player can go on to a next item

    bool operator==(const CommandState &) const = default;
};

// When each menu command is enabled, and the one title that follows the models.
namespace CommandRules {
bool canOpenAudioCD(const CommandState &state);
bool canMoveLibrary(const CommandState &state);
bool canRipCD(const CommandState &state);
bool canShowAlbumInfo(const CommandState &state);
bool canCancelRip(const CommandState &state);
bool canEject(const CommandState &state);
bool canPlayPause(const CommandState &state);
bool canGoToNextTrack(const CommandState &state);
bool canGoToPreviousTrack(const CommandState &state);
} // namespace CommandRules

// What the main window's toolbar, side panel and title follow.
struct WindowState {
    bool discSection = true; // the disc section shows (else the library)
    bool showsOptions = true;
    bool hasDisc = false;
    bool ripRunning = false;
    bool lookupOpen = false;
    bool hasMoveSession = false;

    bool operator==(const WindowState &) const = default;
};

namespace WindowRules {
bool showsEject(const WindowState &state);
bool ejectEnabled(const WindowState &state);
bool showsRipOptions(const WindowState &state);
bool showsMoveLibrary(const WindowState &state);
bool moveLibraryEnabled(const WindowState &state);
// The rip options panel shows only in the disc section, and only while it is wanted.
bool showsOptionsPanel(const WindowState &state);
// "Library" in the library section, else the album's display title.
QString windowTitle(bool discSection, const AlbumInfo &album);
} // namespace WindowRules

// What quitting and closing the last window depend on. `hasModel` is false until the main window
// has been shown once: before that nothing can be running.
struct QuitState {
    bool hasModel = false;
    bool ripRunning = false;
    bool movingLibrary = false;

    bool operator==(const QuitState &) const = default;
};

enum class QuitQuestion { none, rip, move };

// The texts of one quit question; the first button keeps the work going and is the default.
struct QuitAlertText {
    QString title;
    QString message;
    QString keepButton;
    QString quitButton;

    // As an alert: the keep button first, then the quit button.
    Alert alert() const { return Alert{title, message, {keepButton, quitButton}}; }

    bool operator==(const QuitAlertText &) const = default;
};

enum class LastWindowAction {
    quit,     // nothing runs: closing the last window quits
    hide,     // work runs and the tray can bring the window back
    minimize, // work runs and there is no tray: the window stays reachable from the task bar
};

namespace QuitRules {
// A running move asks first (it is the longer, costlier work to interrupt), then a rip.
QuitQuestion question(const QuitState &state);
QuitAlertText alertText(QuitQuestion question);
bool terminatesAfterLastWindowClosed(const QuitState &state);
// What closing the main window does. The process never stays without a window or a tray icon.
LastWindowAction lastWindowAction(const QuitState &state, bool hasTray);
} // namespace QuitRules

// What coming back to the application does.
struct ActivationState {
    bool hasModel = false;
    bool ripRunning = false;
    bool movingLibrary = false;
    bool tracksOutForEditing = false;

    bool operator==(const ActivationState &) const = default;
};

struct ActivationSteps {
    bool resetDockStatus = false;
    // Reload the library and clear the tracks-out-for-editing flag.
    bool reloadLibrary = false;

    bool operator==(const ActivationSteps &) const = default;
};

namespace ActivationRules {
ActivationSteps steps(const ActivationState &state);
}

} // namespace ripwell
