#pragma once

#include <QColor>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace ripwell::testsupport {

// Where the desktop's theme tool keeps the colour schemes it ships, one `.conf` file each (the
// Debian package qt6ct).
inline QString schemeFilesFolder()
{
    return QStringLiteral("/usr/share/qt6ct/colors");
}

// The palette of one of the theme tool's scheme files: the colours of every role, in the order of
// the roles, for the active, inactive and disabled groups. None when the file can't be read.
inline std::optional<QPalette> paletteFromSchemeFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const QSettings file(path, QSettings::IniFormat);
    QPalette palette;
    const std::pair<const char *, QPalette::ColorGroup> groups[] = {
        {"ColorScheme/active_colors", QPalette::Active},
        {"ColorScheme/inactive_colors", QPalette::Inactive},
        {"ColorScheme/disabled_colors", QPalette::Disabled}};
    for (const auto &[key, group] : groups) {
        // One colour for each role, in the order of the roles; older files lack the last.
        const QStringList colors = file.value(QLatin1String(key)).toStringList();
        if (colors.size() < int(QPalette::NColorRoles) - 1)
            return std::nullopt;
        for (int role = 0; role < std::min(int(colors.size()), int(QPalette::NColorRoles)); ++role) {
            const QColor color(colors[role].trimmed());
            if (!color.isValid())
                return std::nullopt;
            if (QPalette::ColorRole(role) != QPalette::NoRole)
                palette.setColor(group, QPalette::ColorRole(role), color);
        }
    }
    return palette;
}

} // namespace ripwell::testsupport
