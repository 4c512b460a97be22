#pragma once

#include "app/DockStatus.h"
#include "platform/LauncherEntry.h"

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QSystemTrayIcon;

namespace ripwell {

// Paints `view` into `bounds` over the application icon.
void paintDockTileView(QPainter &painter, const QRectF &bounds, const QIcon &icon, const DockTileView &view);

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

} // namespace ripwell
