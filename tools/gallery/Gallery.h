#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class HttpTestServer;

namespace ripwell::gallery {

// Makes the widget that shows one state of a screen, sized as it should be pictured (a widget that
// wasn't resized is pictured at its size hint). Whatever the state needs (models, fakes) is owned by
// the widget, for instance as its QObject children.
using MakeScreen = std::function<std::unique_ptr<QWidget>()>;

// For states that finish on their own after the widget is shown (a cover decoded on a worker, a
// model answering through the event loop): true once the widget shows the state. The gallery
// runs the event loop until then, and gives up (an error) after kSettleLimitMs.
using IsReady = std::function<bool(QWidget *)>;

// A library state scans real files and decodes its covers on workers, below the program's own
// priority: on a machine shared with a whole test run (and other runs beside it) that alone has
// taken over thirty seconds, so the limit leaves room for that. A state that never settles still
// fails, well inside the tests' own time-out.
inline constexpr int kSettleLimitMs = 120'000;

// True once every cover of the library grids and album pages under `screen` is drawn from its
// picture: the same picture each time, however loaded the machine. A grid's cover that failed to
// decode is tried again, as the next showing of the grid would.
bool coversSettled(QWidget *screen);

struct Screen {
    QString name; // "screen/state"
    MakeScreen make;
    IsReady ready; // none: ready once shown and laid out
};

// Before the application is made: the gallery and its walks draw without a desktop unless the
// caller names a platform.
void drawOffscreenUnlessAsked();

// Lets layouts, polishing and deferred work of a freshly shown widget settle.
void settle();

// Whether work a state's widget started is still under way, its outcome still to show (a disc
// check that "Try Again" starts on a worker changes the screen a few milliseconds later).
using IsBusy = std::function<bool()>;
// Adds such a check for as long as `owner` lives.
void addBusyCheck(QObject *owner, IsBusy busy);
// Runs `action` (a press, a key) and waits, as a person waits to see what it did, until the work
// it started has shown its outcome: every busy check that was idle before is idle again, then
// the events settle. Work already under way before (a disc being read for good) is not waited
// for. False when kSettleLimitMs passed first.
bool settleAfter(const std::function<void()> &action);
// Runs the event loop until `screen` reads as ready on `widget` (at once when it has no test),
// then settles; false when kSettleLimitMs passed first.
bool waitUntilReady(const Screen &screen, QWidget *widget);

// A state's widget on screen as it is pictured and walked: made, shown at its size hint unless
// the state sized it, and waited for until it reads as ready.
struct ShownState {
    std::unique_ptr<QWidget> widget; // null when the state made none
    bool ready = false;              // false when it didn't read as ready within kSettleLimitMs
};
ShownState showState(const Screen &screen);
// Hides and destroys a state's widget, and lets what that sets off settle before the next state.
void closeState(std::unique_ptr<QWidget> &widget);

// Adds a named state to the gallery; the states of one screen live in a file of their own:
//     static const ripwell::gallery::Registration coverView("kit/cover-view", [] { … });
struct Registration {
    Registration(const QString &name, MakeScreen make, IsReady ready = {});
};

// Every registered state, sorted by name.
std::vector<Screen> screens();

// Texts as long as users' own: an album title, an artist and a folder name of 80 to 200
// characters, mixing Latin with Greek, Cyrillic, Hebrew, Arabic and Japanese, for the states that
// show what a user's library or a web service holds.
QString longTitle();
QString longArtist();
QString longTrackTitle();
QString longFolder();

// While the gallery renders, the application's own settings (the ones read once per run, such as
// the service addresses that release thumbnails are made from) live in a folder of the
// gallery's, never the user's, and send the metadata services to a loopback server.
void startServices();
void stopServices();
// That server: a state answers the addresses its pictures ask for here.
HttpTestServer &serviceServer();

} // namespace ripwell::gallery
