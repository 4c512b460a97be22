/*
 * Filters a selection down to local MP3 files and passes them to an external editor found by its
 * desktop entry. The coroutine checks for usable tracks first and for the editor second, each with
 * its own alert, before it hands anything over. No lookup result is kept in the object.
 */
#include "app/TagloomLink.h"

#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ripwell {

const QString &TagloomLink::editorDesktopId()
{
    static const QString id = QStringLiteral("com.vantrel.tagloom.desktop");
    return id;
}

QString TagloomLink::editorName()
{
    return QStringLiteral("Tagloom");
}

TagloomLink::TagloomLink(Alerts &alerts, Workspace &workspace, QString desktopId)
    : m_alerts(alerts), m_workspace(workspace), m_desktopId(std::move(desktopId))
{
}

// The arguments are taken by value so that the coroutine's frame owns them while it is suspended.
QCoro::Task<> TagloomLink::openInTagEditor(QList<QUrl> urls, std::function<void()> completion)
{
    // Other files in a mixed selection are dropped silently; the alert appears only when nothing
    // is left.
    const QList<QUrl> tracks = mp3Tracks(urls);
    if (tracks.isEmpty()) {
        presentAlert(m_alerts, RipwellText::tr("%1 Edits MP3 Files").arg(editorName()),
                     RipwellText::tr("Select one or more MP3 tracks, then try again."));
        co_return;
    }
    const std::optional<DesktopEntry> editor = installedEditor();
    if (!editor) {
        showNotInstalledAlert();
        co_return;
    }
    // GCC 12: see src/README.md, co_await
    QCoro::Task<bool> handing = openWithApplication(m_alerts, m_workspace, tracks, *editor,
                                                    RipwellText::tr("%1 Couldn’t Open These Tracks").arg(editorName()));
    if (!co_await std::move(handing))
        co_return;
    // An empty function may be passed; calling it would throw.
    if (completion)
        completion();
}

QList<QUrl> TagloomLink::mp3Tracks(const QList<QUrl> &urls)
{
    QList<QUrl> tracks;
    // Only the part after the last dot counts: "a.b.MP3" gives "mp3" and passes.
    for (const QUrl &url : urls)
        if (url.isLocalFile() && QFileInfo(localPath(url)).suffix().toLower() == QLatin1String("mp3"))
            tracks.append(url);
    return tracks;
}

std::optional<DesktopEntry> TagloomLink::installedEditor() const
{
    if (auto entry = DesktopEntries::find(m_desktopId, DesktopEntries::systemApplicationFolders()))
        return entry;
    return DesktopEntries::find(m_desktopId, DesktopEntries::userApplicationFolders());
}

std::optional<QUrl> TagloomLink::installedEditorURL() const
{
    if (const std::optional<DesktopEntry> editor = installedEditor())
        return fileUrl(editor->path);
    return std::nullopt;
}

QUrl TagloomLink::storeSearchURL() const
{
    QString component = m_desktopId;
    // The 8 is the length of ".desktop": "org.example.app.desktop" becomes "org.example.app", and
    // an id without the suffix stays whole.
    if (component.endsWith(QLatin1String(".desktop")))
        component.chop(8);
    QUrl url;
    url.setScheme(QStringLiteral("appstream"));
    url.setHost(component);
    return url;
}

void TagloomLink::showNotInstalledAlert()
{
    const Alert alert{
        RipwellText::tr("%1 Isn’t Installed").arg(editorName()),
        RipwellText::tr(
            "%1 is Vantrel’s editor for the tags, artwork and chapters inside MP3 files. Once it’s installed, your "
            "selected tracks open in it from here.")
            .arg(editorName()),
        {RipwellText::tr("Get %1").arg(editorName()), cancelButtonTitle()},
    };
    // The callback captures this pointer and a copy of the URL, not the object itself, so it may
    // run after the object is gone.
    Workspace *workspace = &m_workspace;
    const QUrl page = storeSearchURL();
    m_alerts.show(alert, [workspace, page](int button) {
        // Buttons count from 0 in the order listed above, so cancelling does nothing.
        if (button == 0)
            workspace->openUrl(page);
    });
}

} // namespace ripwell
