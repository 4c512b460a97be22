#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ripwell {

// An application's desktop entry (a ".desktop" file in an XDG applications folder): what the
// program needs to name the application and to start it with files.
struct DesktopEntry {
    QString id;   // "org.example.Player.desktop"; a file in a subfolder "kde/a.desktop" is "kde-a.desktop"
    QString path; // the file it was read from
    QString name; // Name=, in the user's language when the entry has it
    QString exec; // Exec=, unescaped
    QString icon;
    QStringList mimeTypes;
    bool dbusActivatable = false;

    bool operator==(const DesktopEntry &) const = default;

    // The entry of an application in the file at `path`; nothing when the file can't be read, is
    // not an application, is hidden, or can neither be run nor activated over D-Bus.
    static std::optional<DesktopEntry> read(const QString &path, const QString &id);

    // The bus name and object path under which a D-Bus activatable application answers.
    QString busName() const;
    QString objectPath() const;

    // The argument vectors that open `paths` (absolute paths) with the application: one vector
    // when its command takes a list of files, one per file when it takes a single file. Files
    // only ever go into arguments of their own (or after an "=" the entry wrote itself), never
    // into a quoted argument and never through a shell. Nothing when the command can't be parsed.
    std::optional<QList<QStringList>> commandLines(const QStringList &paths) const;

    // Whether the entry lists the MIME type (or an alias of it, or a type it inherits from).
    bool declares(const QString &mimeType) const;
};

// Finding desktop entries in the XDG applications folders and the user's MIME associations.
namespace DesktopEntries {

// "$XDG_DATA_HOME/applications" (default ~/.local/share/applications).
QStringList userApplicationFolders();
// "applications" in each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in order.
QStringList systemApplicationFolders();

// The first entry with that id in the folders, in the order given.
std::optional<DesktopEntry> find(const QString &id, const QStringList &folders);

// The application the user opens files of that MIME type with: their default, else an added
// association, else any installed application that declares the type (user folders first).
std::optional<DesktopEntry> defaultApplication(const QString &mimeType);

} // namespace DesktopEntries

} // namespace ripwell
