#pragma once

#include "app/RipSession.h"
#include "platform/LauncherEntry.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QSettings;
class QSystemTrayIcon;

namespace ripwell {

// The picture of the application's tile while it shows more than the plain icon: the icon with
// its round middle turned by `angle`, a progress bar, or a play badge.
class DockTileView {
public:
    std::optional<double> fraction; // 0…1 of the bar; nothing = no bar
    double angle = 0;               // radians; 0 = the middle is not turned
    bool showsPlayBadge = false;    // drawn only while there is no bar

    // Paints the tile into `bounds` over the application icon.
    void draw(QPainter &painter, const QRectF &bounds, const QIcon &icon) const;
    void drawProgressBar(QPainter &painter, const QRectF &bounds, double fraction) const;
    void drawPlayBadge(QPainter &painter, const QRectF &bounds) const;
};

// Where the tile is shown. The desktop's tile paints the icon of the tray or of the windows and
// drives the launcher entry; tests record what reaches it.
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

// The desktop's tile. The whole picture (turning middle, bar, play badge and the badge label
// painted as a small mark) becomes the tray icon when the desktop has a tray, else the windows'
// icon; the progress and the "!" of a rip with failures also go to the launcher entry.
class DesktopDockTile : public DockTile {
public:
    DesktopDockTile();
    ~DesktopDockTile() override;

    QSize size() const override;
    void setContentView(const DockTileView *view) override;
    QString badgeLabel() const override { return m_badgeLabel; }
    void setBadgeLabel(const QString &label) override { m_badgeLabel = label; }
    void display() override;

    // The tray icon the tile paints, created when the desktop has a tray; the shell gives it its menu.
    QSystemTrayIcon *trayIcon() const;

    // The tile's picture for the view and badge label, over the icon.
    static QImage render(const DockTileView *view, const QString &badgeLabel, const QIcon &icon, int pixels);

private:
    void showIcon(const QIcon &icon);

    const DockTileView *m_view = nullptr;
    QString m_badgeLabel;
    QIcon m_plainIcon;
    bool m_showsCustomIcon = false;
    LauncherEntry m_launcher;
    std::unique_ptr<QSystemTrayIcon> m_tray;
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

    // The one instance, over the desktop's tile, with the desktop's conditions and the user's
    // setting from the application's settings store.
    static DockStatus &shared();
    // The desktop's conditions; the icon turns unless "animateDockIcon" is stored in `defaults`
    // and reads as false. `defaults` must outlive the environment.
    static Environment desktopEnvironment(const QSettings &defaults);
    // The desktop tile of the shared instance (for the shell's tray menu).
    static DesktopDockTile &desktopTile();

    void setEnvironment(Environment environment);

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

    DockTile &m_tile;
    Environment m_environment;
    std::unique_ptr<DockTileView> m_tileView;
    std::unique_ptr<QTimer> m_spinTimer;
    int m_lastPercent = -1;
    bool m_isPlaying = false;
};

} // namespace ripwell
