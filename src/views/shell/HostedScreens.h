#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

namespace ripwell {

class AppModel;
class LookupModel;
class MoveLibrarySession;
struct RipReport;

// How the shell makes the screens it hosts: the two sections, the options panel, the player bar,
// the three sheets and the contents of the Settings and About windows. Tests and the gallery may
// put their own in place.
struct HostedScreens {
    std::function<QWidget *(AppModel &, QWidget *parent)> discScreen;
    std::function<QWidget *(AppModel &, QWidget *parent)> libraryScreen;
    std::function<QWidget *(AppModel &, QWidget *parent)> optionsPanel;
    std::function<QWidget *(AppModel &, QWidget *parent)> playerBar;
    std::function<QDialog *(AppModel &, LookupModel &, QWidget *window)> lookupSheet;
    std::function<QDialog *(AppModel &, const RipReport &, QWidget *window)> reportSheet;
    std::function<QDialog *(AppModel &, MoveLibrarySession &, QWidget *window)> moveSheet;
    std::function<QWidget *(AppModel &)> settingsView;
    std::function<QWidget *()> aboutView;

    // The application's own screens.
    static HostedScreens standard();
};

} // namespace ripwell
