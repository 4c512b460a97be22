#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

class QSettings;

namespace ripwell {

// Where the album metadata services live and how long a request may take. The public services
// are the defaults; the application's settings (keys under "services/") may point elsewhere,
// which is how the tests reach a local server.
struct ServiceSettings {
    // MusicBrainz web service: scheme, host and the "/ws/2" path, without a trailing slash.
    QUrl musicBrainzBase;
    // Cover Art Archive: scheme and host, ending in a slash.
    QUrl coverArtBase;
    // The contact address for the services' operators, put into the User-Agent text.
    QString contact;
    // Longest wait for more data of a request, and longest time for one whole request.
    std::chrono::milliseconds idleTimeout;
    std::chrono::milliseconds requestTimeout;

    bool operator==(const ServiceSettings &) const = default;

    static ServiceSettings defaults();
    // Reads "services/musicBrainzBase", "services/coverArtBase", "services/contact",
    // "services/idleTimeoutMs" and "services/requestTimeoutMs"; what is missing or unusable keeps
    // its default, and a time-out outside kShortestTimeout…kLongestTimeout is moved to the nearer end.
    static ServiceSettings fromSettings(const QSettings &settings);
    // The application's settings, read once on first use and kept for the run.
    static const ServiceSettings &application();
};

inline constexpr std::chrono::milliseconds kIdleTimeout{15'000};
inline constexpr std::chrono::milliseconds kRequestTimeout{40'000};
// The range a time-out from the settings is held to.
inline constexpr std::chrono::milliseconds kShortestTimeout{100};
inline constexpr std::chrono::milliseconds kLongestTimeout{600'000};

// The application's version as the About window shows it: the version the application was
// started with, or "1.0" when none was set.
QString appVersionString();

// "Ripwell/<version> ( <contact> )", the User-Agent of every request to the metadata services.
QString userAgentString(const QString &contact);
// The same text for the application's settings, made once on first use.
const QString &userAgentString();

} // namespace ripwell
