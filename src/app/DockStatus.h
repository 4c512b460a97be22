#pragma once

#include "app/RipSession.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ripwell {

// What the application's tile shows while it shows more than the plain icon: the icon with its
// round middle turned by `angle`, a progress bar, or a play badge. The tile paints it.
struct DockTileView {
    std::optional<double> fraction; // 0…1 of the bar; nothing = no bar
    double angle = 0;               // radians; 0 = the middle is not turned
    bool showsPlayBadge = false;    // drawn only while there is no bar
};

// Where the tile is shown. The desktop's tile (views/desktop) paints the icon of the tray or of
// the windows and drives the launcher entry; tests record what reaches it.
class DockTile {
public:
    virtual ~DockTile();
    virtual QSize size() const = 0;
    // The view to draw, or nothing for the plain icon. The view stays owned by the caller.
    virtual void setContentView(const DockTileView *view) = 0;
    virtual QString badgeLabel() const = 0;
    virtual void setBadgeLabel(const QString &label) = 0;
    // Draws the tile again with the current view and badge label.
    virtual void display() = 0;
};

// The state of the application's tile: the rip's progress with a turning icon, the play badge,
// and after a rip in the background a "✓" or "!". One object on the main thread serves everyone.
class DockStatus : public QObject {
    Q_OBJECT
public:
    // What decides whether the icon turns, and whether the application is in front.
    struct Environment {
        std::function<bool()> animateDockIcon;   // the user's setting
        std::function<bool()> reducesAnimations; // the desktop asks for fewer animations
        std::function<bool()> powerSaverOn;
        std::function<bool()> applicationIsActive;
    };

    // The spin turns the middle 10° per tick, 12 ticks a second: one turn every 3 seconds.
    static constexpr int spinIntervalMs = 1000 / 12;
    static constexpr double spinStep = 3.14159265358979323846 / 18;

    DockStatus(DockTile &tile, Environment environment, QObject *parent = nullptr);
    ~DockStatus() override;

    // The one instance, with the desktop's conditions and the user's setting from the
    // application's settings store. It shows on the tile the application puts in place, else on
    // a tile that shows nothing.
    static DockStatus &shared();
    // The desktop's conditions; the icon turns unless "animateDockIcon" is stored in `defaults`
    // and reads as false. `defaults` must outlive the environment.
    static Environment desktopEnvironment(const QSettings &defaults);

    // Goes on showing on `tile` (nullptr: a tile that shows nothing), which takes over the view
    // and badge label shown so far. The tile must outlive its use here.
    void setTile(DockTile *tile);

    // Shows the rip's progress (0…1) as a whole percentage; starts the spin the first time after
    // a reset. Not-finite fractions are ignored; an unchanged percentage draws nothing.
    void setProgress(double fraction);
    void setPlaying(bool playing);
    // Ends the progress display; a rip that was not cancelled and ended while the application
    // was in the background leaves "✓", or "!" when tracks failed.
    void finish(const RipSession::Summary &summary);
    void finish(bool wasCancelled, qint64 failed);
    // Clears the progress, the spin and the badge label; the play badge stays.
    void reset();

    // One tick of the spin timer: turns the middle one step.
    void spinTick();

    int lastPercent() const { return m_lastPercent; }
    bool isPlaying() const { return m_isPlaying; }
    bool isSpinning() const { return m_spinTimer != nullptr; }
    const DockTileView *tileView() const { return m_tileView.get(); }

private:
    DockTileView &ensureTileView();
    void startSpinning();
    void removeTileView();

    DockTile *m_tile;
    Environment m_environment;
    std::unique_ptr<DockTileView> m_tileView;
    std::unique_ptr<QTimer> m_spinTimer;
    int m_lastPercent = -1;
    bool m_isPlaying = false;
};

} // namespace ripwell
