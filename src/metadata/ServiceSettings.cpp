#include "metadata/ServiceSettings.h"

#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

namespace ripwell {

namespace {

// The maker's support page. The maker's host is a setting of the build; this is its stand-in
// until the real address is filled in.
const char kDefaultContact[] = "https://vantrel.example/support/product/ripwell/";

// A base address from the settings is used only when it is an absolute http(s) URL with a host.
QUrl baseURL(const QSettings &settings, const QString &key, const QUrl &fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.hasQuery()
        || url.hasFragment())
        return fallback;
    return url;
}

// A time-out from the settings: missing, unreadable or not positive keeps the default; anything
// else is held within what a request can sensibly wait, which also keeps it well inside the int
// of milliseconds the network and timer calls take.
std::chrono::milliseconds duration(const QSettings &settings, const QString &key, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const qint64 value = settings.value(key).toLongLong(&ok);
    if (!ok || value <= 0)
        return fallback;
    return std::clamp(std::chrono::milliseconds(value), kShortestTimeout, kLongestTimeout);
}

QUrl withoutTrailingSlash(QUrl url)
{
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return url;
}

QUrl withTrailingSlash(QUrl url)
{
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

} // namespace

ServiceSettings ServiceSettings::defaults()
{
    return ServiceSettings{QUrl(QStringLiteral("https://musicbrainz.org/ws/2")),
                           QUrl(QStringLiteral("https://coverartarchive.org/")), QString::fromLatin1(kDefaultContact),
                           kIdleTimeout, kRequestTimeout};
}

ServiceSettings ServiceSettings::fromSettings(const QSettings &settings)
{
    ServiceSettings result = defaults();
    result.musicBrainzBase =
        withoutTrailingSlash(baseURL(settings, QStringLiteral("services/musicBrainzBase"), result.musicBrainzBase));
    result.coverArtBase =
        withTrailingSlash(baseURL(settings, QStringLiteral("services/coverArtBase"), result.coverArtBase));
    const QString contact = settings.value(QStringLiteral("services/contact")).toString().trimmed();
    // The contact goes into a header: no line breaks or other control characters.
    if (!contact.isEmpty() && std::none_of(contact.cbegin(), contact.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        }))
        result.contact = contact;
    result.idleTimeout = duration(settings, QStringLiteral("services/idleTimeoutMs"), result.idleTimeout);
    result.requestTimeout = duration(settings, QStringLiteral("services/requestTimeoutMs"), result.requestTimeout);
    return result;
}

const ServiceSettings &ServiceSettings::application()
{
    // Its own object over the application's store: the first caller may be on any thread.
    static const ServiceSettings settings = fromSettings(*SettingsStore::openApplication());
    return settings;
}

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString userAgentString(const QString &contact)
{
    return QStringLiteral("Ripwell/%1 ( %2 )").arg(appVersionString(), contact);
}

const QString &userAgentString()
{
    static const QString text = userAgentString(ServiceSettings::application().contact);
    return text;
}

} // namespace ripwell
