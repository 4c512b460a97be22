#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ripwell::testsupport {

// A workspace that records what it is asked and starts nothing. Opening answers at once with
// `openFailure` (nothing = the application started). While it lives it stands in for the shared
// workspace.
class RecordingWorkspace : public Workspace {
public:
    struct Opened {
        QStringList paths;
        DesktopEntry application;
    };

    RecordingWorkspace();
    ~RecordingWorkspace() override;

    void reveal(const QStringList &paths) override;
    bool openUrl(const QUrl &url) override;
    QCoro::Task<std::optional<QString>> open(QStringList paths, DesktopEntry application) override;

    QList<QStringList> revealed;
    QList<QUrl> openedUrls;
    QList<Opened> opened;
    std::optional<QString> openFailure;

private:
    Workspace *m_previous = nullptr;
};

} // namespace ripwell::testsupport
