#include "Gallery.h"

#include "platform/SettingsStore.h"
#include "support/HttpTestServer.h"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

namespace ripwell::gallery {

namespace {

// Filled while static objects are constructed, from whichever file comes first.
std::vector<Screen> &registry()
{
    static std::vector<Screen> entries;
    return entries;
}

struct Services {
    QTemporaryDir configFolder;
    HttpTestServer server;
};

std::unique_ptr<Services> &services()
{
    static std::unique_ptr<Services> running;
    return running;
}

} // namespace

void startServices()
{
    auto made = std::make_unique<Services>();
    if (!made->configFolder.isValid() || !made->server.listen())
        qFatal("the gallery's settings folder or its loopback server can't be made");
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
    Q_ASSERT(services());
    return services()->server;
}

Registration::Registration(const QString &name, MakeScreen make, IsReady ready)
{
    registry().push_back({name, std::move(make), std::move(ready)});
}

std::vector<Screen> screens()
{
    std::vector<Screen> sorted = registry();
    std::sort(sorted.begin(), sorted.end(), [](const Screen &a, const Screen &b) { return a.name < b.name; });
    return sorted;
}

} // namespace ripwell::gallery
