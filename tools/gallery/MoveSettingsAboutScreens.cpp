// States of the move-library sheet, the Settings window and the About window.

#include "Gallery.h"

#include "app/Preferences.h"
#include "platform/SettingsStore.h"
#include "views/library/AboutView.h"
#include "views/library/SettingsView.h"

#include <QDir>
#include <QTemporaryDir>

namespace ripwell::gallery {

namespace {

// A settings store of its own in a temporary folder, kept as long as the pictured widget.
class ScratchPreferences : public QObject {
public:
    explicit ScratchPreferences(QObject *parent) : QObject(parent)
    {
        m_store = SettingsStore::open(m_dir.filePath(QStringLiteral("settings.json")));
        preferences = std::make_unique<Preferences>(*m_store);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<Preferences> preferences;
};

class DeniedPermission : public NotificationPermission {
public:
    bool isDenied() override { return true; }
};

std::unique_ptr<QWidget> settingsScreen(bool moveAllowed, std::shared_ptr<NotificationPermission> permission)
{
    auto holder = std::make_unique<QObject>();
    auto *scratch = new ScratchPreferences(holder.get());
    scratch->preferences->setDestination(
        QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Music/Collections/Lossless Rips/CD Rips 2026")));
    auto view = std::make_unique<SettingsView>(
        *scratch->preferences, SettingsView::Actions{[moveAllowed] { return moveAllowed; }, [] {}, [] {}},
        std::move(permission));
    holder.release()->setParent(view.get());
    return view;
}

const Registration settingsDefault(QStringLiteral("settings/default"), [] { return settingsScreen(true, {}); });
const Registration settingsDuringRip(QStringLiteral("settings/during-rip"), [] { return settingsScreen(false, {}); });
const Registration settingsDenied(QStringLiteral("settings/notifications-denied"), [] {
    return settingsScreen(true, std::make_shared<DeniedPermission>());
});

const Registration aboutWindow(QStringLiteral("about/window"), [] {
    return std::make_unique<AboutView>(BundledLicense::all(), [](const QUrl &) {});
});

const Registration aboutLicense(QStringLiteral("about/license"), [] {
    return std::make_unique<LicenseSheet>(BundledLicense::all().first());
});

const Registration aboutLicenseMissing(QStringLiteral("about/license-missing"), [] {
    BundledLicense license = BundledLicense::all().last();
    license.path = QStringLiteral("/nonexistent/LAME-LICENSE");
    return std::make_unique<LicenseSheet>(license);
});

} // namespace

} // namespace ripwell::gallery
