/*
 * Collects named states from static Registration objects, then shows them one at a time and pumps
 * the event loop until each has its final look. showState makes a state's widget, sizes and shows
 * it, and waits for its readiness test; closeState tears it down before the next. In between,
 * settleAfter runs an action and uses the busy checks to tell when its outcome has arrived. The
 * registry, the busy checks and the running services are function-local statics shared by these
 * calls. startServices has to come before serviceServer and before anything reads the settings it
 * redirects.
 */
#include "Gallery.h"

#include "platform/SettingsStore.h"
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace ripwell::gallery {

namespace {

// Filled while static objects are constructed, from whichever file comes first.
std::vector<Screen> &registry()
{
    static std::vector<Screen> entries;
    return entries;
}

// Members are destroyed in reverse order, so the server goes before the temporary folder is
// removed.
struct Services {
    QTemporaryDir configFolder;
    HttpTestServer server;
};

std::unique_ptr<Services> &services()
{
    // Null before startServices and again after stopServices.
    static std::unique_ptr<Services> running;
    return running;
}

} // namespace

QString longTitle()
{
    return QStringLiteral("Songs for a Very Long Winter Under the Northern Lights — 北の空の歌 · "
                          "أغاني الشتاء · Θερινά "
                          "(Deluxe Anniversary Edition, Remastered 2024)");
}

QString longArtist()
{
    return QStringLiteral("The Quiet Orchestra of the Northern Harbour & Friends feat. שירי "
                          "החורף Ensemble and Тихий Оркестр");
}

QString longTrackTitle()
{
    return QStringLiteral("Snowfall Over the Bay at the End of the Longest Night (Extended Version) — "
                          "雪の夜 · ثلج في الليل");
}

QString longFolder()
{
    return QStringLiteral("/media/music/CD Rips/The Quiet Orchestra of the Northern Harbour & Friends/"
                          "Songs for a Very Long Winter 北の空の歌 أغاني "
                          "(Deluxe Anniversary Edition)");
}

void startServices()
{
    auto made = std::make_unique<Services>();
    if (!made->configFolder.isValid() || !made->server.listen())
        qFatal("the gallery's settings folder or its loopback server can't be made");
    // Set before the settings are opened below, so that a path taken from these variables leads
    // into the temporary folder.
    qputenv("XDG_CONFIG_HOME", made->configFolder.path().toUtf8());
    // The library's index and thumbnails too: two galleries at once (the suite runs them side by
    // side) would otherwise share one cache, and each scan removes the thumbnails the other's
    // index doesn't name.
    qputenv("XDG_CACHE_HOME", made->configFolder.filePath(QStringLiteral("cache")).toUtf8());
    const std::unique_ptr<QSettings> settings = SettingsStore::openApplication();
    settings->setValue(QStringLiteral("services/musicBrainzBase"),
                       made->server.url(QStringLiteral("/ws/2")).toString());
    settings->setValue(QStringLiteral("services/coverArtBase"), made->server.url(QStringLiteral("/caa/")).toString());
    settings->sync();
    services() = std::move(made);
}

void stopServices()
{
    services().reset();
}

HttpTestServer &serviceServer()
{
    // The assertion is absent from release builds, so callers must keep between startServices and
    // stopServices; the reference dies with the latter.
    Q_ASSERT(services());
    return services()->server;
}

Registration::Registration(const QString &name, MakeScreen make, IsReady ready)
{
    registry().push_back({name, std::move(make), std::move(ready)});
}

std::vector<Screen> screens()
{
    // A copy is sorted, since the order in which static objects of different files register is
    // unspecified. Duplicate names are all kept.
    std::vector<Screen> sorted = registry();
    std::sort(sorted.begin(), sorted.end(), [](const Screen &a, const Screen &b) { return a.name < b.name; });
    return sorted;
}

namespace {

// The pointer turns null when the owner is destroyed, which keeps a check that captured its owner
// from being called afterwards.
struct BusyCheck {
    QPointer<QObject> owner;
    IsBusy busy;
};

std::vector<BusyCheck> &busyChecks()
{
    static std::vector<BusyCheck> checks;
    return checks;
}

// Runs the event loop until `done` holds, looking again every `pauseMs`; false when
// kSettleLimitMs passed first. It sleeps in the event loop rather than spin: the results of
// workers arrive as events.
bool runEventsUntil(const std::function<bool()> &done, int pauseMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        // Looked at only between pauses: a condition that already holds returns true without
        // running any events.
        if (waited.elapsed() > kSettleLimitMs)
            return false;
        QEventLoop pause;
        QTimer::singleShot(pauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

} // namespace

void addBusyCheck(QObject *owner, IsBusy busy)
{
    busyChecks().push_back({owner, std::move(busy)});
}

bool settleAfter(const std::function<void()> &action)
{
    std::vector<BusyCheck> &checks = busyChecks();
    // Dropped before indices are taken, because erasing later would shift them. New checks are
    // appended: with check 0 idle and check 1 busy, only 0 is waited for, and one the action adds
    // becomes 2 and is ignored.
    std::erase_if(checks, [](const BusyCheck &check) { return !check.owner; });
    std::vector<size_t> idleBefore;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (!checks[i].busy())
            idleBefore.push_back(i);
    }
    action();
    // Gives queued work the chance to start and read as busy; otherwise the first look could find
    // everything still idle and return too early.
    settle();
    const auto allIdle = [&] {
        for (const size_t i : idleBefore) {
            // A press may have closed the state that owned the check.
            if (i < checks.size() && checks[i].owner && checks[i].busy())
                return false;
        }
        return true;
    };
    if (!runEventsUntil(allIdle, 5))
        return false;
    settle();
    return true;
}

void drawOffscreenUnlessAsked()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void settle()
{
    // Handling one event can post others, such as a layout request, hence several rounds. Deferred
    // deletions are sent explicitly because processEvents alone may leave them queued. Nothing
    // here waits for workers or for timers not yet due.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool waitUntilReady(const Screen &screen, QWidget *widget)
{
    if (!screen.ready)
        return true;
    if (!runEventsUntil([&] { return screen.ready(widget); }, 20))
        return false;
    settle();
    return true;
}

ShownState showState(const Screen &screen)
{
    ShownState shown{screen.make()};
    if (!shown.widget)
        return shown;
    // Qt sets this attribute on an explicit resize, so a state that chose 640 by 760 keeps it.
    if (!shown.widget->testAttribute(Qt::WA_Resized))
        shown.widget->adjustSize();
    shown.widget->show();
    settle();
    shown.ready = waitUntilReady(screen, shown.widget.get());
    return shown;
}

void closeState(std::unique_ptr<QWidget> &widget)
{
    // The widget must not be null; the caller's pointer is null afterwards.
    widget->hide();
    widget.reset();
    settle();
}

} // namespace ripwell::gallery
