#pragma once

#include "platform/DiscSourceChooser.h"
#include "views/desktop/DesktopDockTile.h"
#include "views/desktop/MessageBoxAlerts.h"
#include "views/desktop/QtFileDialogs.h"

namespace ripwell {

class Alerts;
class FileDialogs;

// While it lives, the models reach the desktop through widgets: alerts as message boxes, Qt's
// file dialogs, the disc-source dialog, and the shared DockStatus on the tray icon or the
// windows' icon. The application makes one at start, before its model; without it the models
// log what they would have shown.
class DesktopAdapters {
public:
    DesktopAdapters();
    ~DesktopAdapters();
    DesktopAdapters(const DesktopAdapters &) = delete;
    DesktopAdapters &operator=(const DesktopAdapters &) = delete;

    DesktopDockTile &tile() { return m_tile; }

private:
    MessageBoxAlerts m_alerts;
    QtFileDialogs m_fileDialogs;
    DesktopDockTile m_tile;
    Alerts *m_previousAlerts = nullptr;
    FileDialogs *m_previousFileDialogs = nullptr;
    DiscSourceChooser m_previousChooser;
};

} // namespace ripwell
