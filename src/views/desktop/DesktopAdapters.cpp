/*
 * Swaps the widget adapters in on construction and puts the previous ones back on destruction.
 */
#include "views/desktop/DesktopAdapters.h"

#include "app/DockStatus.h"
#include "views/desktop/DiscSourceDialog.h"

namespace ripwell {

DesktopAdapters::DesktopAdapters()
    : m_previousAlerts(Alerts::setShared(&m_alerts)), m_previousFileDialogs(FileDialogs::setShared(&m_fileDialogs)),
      m_previousChooser(setDiscSourceChooser(chooseDiscSourceInDialog))
{
    DockStatus::shared().setTile(&m_tile);
}

DesktopAdapters::~DesktopAdapters()
{
    // The tile is a member, so DockStatus must drop its pointer before the members are destroyed.
    DockStatus::shared().setTile(nullptr);
    setDiscSourceChooser(std::move(m_previousChooser));
    FileDialogs::setShared(m_previousFileDialogs);
    Alerts::setShared(m_previousAlerts);
}

} // namespace ripwell
