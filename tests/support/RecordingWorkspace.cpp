/*
 * Takes the shared workspace's place until it is destroyed and keeps each request in a list;
 * nested recorders must end in reverse order.
 */
#include "support/RecordingWorkspace.h"

namespace ripwell::testsupport {

RecordingWorkspace::RecordingWorkspace() : m_previous(Workspace::setShared(this))
{
}

RecordingWorkspace::~RecordingWorkspace()
{
    Workspace::setShared(m_previous);
}

void RecordingWorkspace::reveal(const QStringList &paths)
{
    revealed.append(paths);
}

bool RecordingWorkspace::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    return true;
}

QCoro::Task<std::optional<QString>> RecordingWorkspace::open(QStringList paths, DesktopEntry application)
{
    opened.append({paths, application});
    // Nothing is awaited before this, so the answer doesn't depend on the event loop.
    co_return openFailure;
}

} // namespace ripwell::testsupport
