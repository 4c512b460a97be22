#include "views/shell/ShellRules.h"

#include "engine/AlbumInfo.h"
#include "librarymove/MoveLibrarySession.h"

#include <QCoreApplication>

namespace ripwell {

namespace CommandRules {

bool canOpenAudioCD(const CommandState &state)
{
    return !state.ripRunning;
}

bool canMoveLibrary(const CommandState &state)
{
    return canStartLibraryMove(state.ripRunning, state.lookupOpen, state.hasMoveSession);
}

bool canRipCD(const CommandState &state)
{
    // A rip of no tracks would only write an empty folder. No rip starts while the move sheet is
    // open in any step: the plan it shows was made without the rip's album, and the move it
    // confirms would take the library away from under the rip. The command would otherwise lead
    // through the lookup sheet to a rip that never starts.
    return state.hasDisc && state.hasIncludedTracks && !state.ripRunning && !state.hasMoveSession;
}

bool canShowAlbumInfo(const CommandState &state)
{
    return state.hasDisc && !state.ripRunning;
}

bool canCancelRip(const CommandState &state)
{
    return state.ripRunning;
}

bool canEject(const CommandState &state)
{
    return state.hasDisc && !state.ripRunning;
}

bool canPlayPause(const CommandState &state)
{
    return state.hasCurrentItem;
}

bool canGoToNextTrack(const CommandState &state)
{
    return state.hasNext;
}

bool canGoToPreviousTrack(const CommandState &state)
{
    return state.hasCurrentItem;
}

} // namespace CommandRules

namespace WindowRules {

bool showsEject(const WindowState &state)
{
    return state.hasDisc;
}

bool ejectEnabled(const WindowState &state)
{
    return !state.ripRunning;
}

bool showsRipOptions(const WindowState &state)
{
    return state.discSection;
}

bool showsMoveLibrary(const WindowState &state)
{
    return !state.discSection;
}

bool moveLibraryEnabled(const WindowState &state)
{
    return canStartLibraryMove(state.ripRunning, state.lookupOpen, state.hasMoveSession);
}

bool showsOptionsPanel(const WindowState &state)
{
    return state.discSection && state.showsOptions;
}

QString windowTitle(bool discSection, const AlbumInfo &album)
{
    return discSection ? album.displayTitle() : QCoreApplication::translate("RootView", "Library");
}

} // namespace WindowRules

namespace QuitRules {

QuitQuestion question(const QuitState &state)
{
    if (!state.hasModel)
        return QuitQuestion::none;
    if (state.movingLibrary)
        return QuitQuestion::move;
    if (state.ripRunning)
        return QuitQuestion::rip;
    return QuitQuestion::none;
}

QuitAlertText alertText(QuitQuestion question)
{
    switch (question) {
    case QuitQuestion::move:
        return {QCoreApplication::translate("AppDelegate", "Stop Moving Your Library and Quit?"),
                QCoreApplication::translate("AppDelegate",
                                            "Your library is safe either way. Anything not yet verified stays in "
                                            "its original folder, and you can start the move again later."),
                QCoreApplication::translate("AppDelegate", "Keep Moving"),
                QCoreApplication::translate("AppDelegate", "Quit")};
    case QuitQuestion::rip:
        return {QCoreApplication::translate("AppDelegate", "Stop Ripping and Quit?"),
                QCoreApplication::translate("AppDelegate",
                                            "Finished tracks are kept. The track in progress will be discarded."),
                QCoreApplication::translate("AppDelegate", "Keep Ripping"),
                QCoreApplication::translate("AppDelegate", "Quit")};
    case QuitQuestion::none:
        break;
    }
    return {};
}

bool terminatesAfterLastWindowClosed(const QuitState &state)
{
    if (!state.hasModel)
        return true;
    return !state.ripRunning && !state.movingLibrary;
}

LastWindowAction lastWindowAction(const QuitState &state, bool hasTray)
{
    if (terminatesAfterLastWindowClosed(state))
        return LastWindowAction::quit;
    return hasTray ? LastWindowAction::hide : LastWindowAction::minimize;
}

} // namespace QuitRules

namespace ActivationRules {

ActivationSteps steps(const ActivationState &state)
{
    ActivationSteps steps;
    // While a rip runs the tile shows its progress; anything else on it is left over from a rip
    // that ended in the background.
    steps.resetDockStatus = !state.hasModel || !state.ripRunning;
    steps.reloadLibrary = state.hasModel && state.tracksOutForEditing && !state.ripRunning && !state.movingLibrary;
    return steps;
}

} // namespace ActivationRules

} // namespace ripwell
