#pragma once

#include "platform/Alerts.h"
#include "platform/DesktopEntry.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ripwell {

// Hands MP3 tracks to the maker's tag editor, or offers its software-centre page when it is
// not installed.
class TagloomLink {
public:
    // The editor's desktop entry id. In lower case: it is also the host of the software-centre
    // link, and hosts don't keep their case.
    static const QString &editorDesktopId();
    // The editor's name in every text.
    static QString editorName();

    explicit TagloomLink(Alerts &alerts = Alerts::shared(), Workspace &workspace = Workspace::shared(),
                         QString desktopId = editorDesktopId());

    // Opens the MP3 files among `urls` in the editor; `completion` is called once, after the
    // editor started with them. Ends once the editor started; failures are shown as alerts.
    QCoro::Task<> openInTagEditor(QList<QUrl> urls, std::function<void()> completion);

    // The URLs whose extension is "mp3" in any case, in the given order.
    static QList<QUrl> mp3Tracks(const QList<QUrl> &urls);

    // The editor's desktop entry, looked for in the system's applications folders before the user's.
    std::optional<DesktopEntry> installedEditor() const;
    // The file URL of that entry; nothing when the editor is not installed.
    std::optional<QUrl> installedEditorURL() const;
    // The editor's page in the software centre.
    QUrl storeSearchURL() const;
    // Says the editor is not installed and offers its page in the software centre.
    void showNotInstalledAlert();

private:
    Alerts &m_alerts;
    Workspace &m_workspace;
    QString m_desktopId;
};

} // namespace ripwell
