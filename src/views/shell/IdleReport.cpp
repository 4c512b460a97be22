/*
 * Follows a program's start through up to three moments, each reported once and in this order:
 * shown, idle, checked. The first exposure of the window leads to windowDrawn(), which starts the
 * timer; check() then polls until the probes are quiet and confirm() makes sure they stay so.
 * After that the same timer may poll checkLibrary() instead. Steps are passed on through queued
 * calls, so that work already waiting in the event loop runs in between.
 */
#include "views/shell/IdleReport.h"

#include "app/AppModel.h"
#include "library/FileQueue.h"
#include "library/LibraryModel.h"
#include "playback/PlayerModel.h"

#include <QEvent>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

// Queued rounds the idle state must last: work a pool handed back is queued before the pool
// goes quiet, and what that work queues in turn (a repaint) runs before the second round.
constexpr int confirmRounds = 2;

} // namespace

IdleReport::IdleReport(int descriptor, QWidget &window, Probes probes, QObject *parent)
    : QObject(parent), m_descriptor(descriptor), m_window(window), m_probes(std::move(probes))
{
    m_checks.setInterval(checkIntervalMs);
    connect(&m_checks, &QTimer::timeout, this, &IdleReport::check);
    QWindow *handle = m_window.windowHandle();
    // A window already exposed may get no further expose event, so it is reported from the event
    // loop; otherwise the filter waits for one.
    if (handle && handle->isExposed())
        QMetaObject::invokeMethod(this, &IdleReport::windowDrawn, Qt::QueuedConnection);
    else if (handle)
        handle->installEventFilter(this);
}

IdleReport::~IdleReport() = default;

std::unique_ptr<IdleReport> IdleReport::forApplication(QWidget &window, AppModel &model)
{
    bool ok = false;
    // An unset or non-numeric variable leaves ok false. That and a negative number both end as -1,
    // with which write() does nothing but idle() is still emitted.
    int descriptor = qEnvironmentVariableIntValue(descriptorVariable, &ok);
    if (!ok || descriptor < 0) {
        descriptor = -1;
    } else {
        // Not handed down to the programs this one starts.
        qunsetenv(descriptorVariable);
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
    auto report = std::make_unique<IdleReport>(descriptor, window, applicationProbes(model));
    LibraryModel *library = &model.library();
    connect(report.get(), &IdleReport::idle, library, &LibraryModel::releaseFolderCheck);
    connect(report.get(), &IdleReport::idle, &model.player(), &PlayerModel::prepareOutput);
    return report;
}

IdleReport::Probes IdleReport::applicationProbes(AppModel &model)
{
    LibraryModel *library = &model.library();
    // While the folder check is held back, isLoading() can be true and still not stand in the way
    // of idle: the first probe then gives false. The last probe ignores the hold, so "checked" has
    // to wait for the loading itself to end.
    return {[library] { return library->isLoading() && !library->isFolderCheckHeld(); },
            [] {
                return fileQueue()->activeThreadCount() > 0 || backgroundQueue()->activeThreadCount() > 0
                    || QThreadPool::globalInstance()->activeThreadCount() > 0;
            },
            [library] { return !library->isLoading(); }};
}

bool IdleReport::eventFilter(QObject *watched, QEvent *event)
{
    // Expose events also come when a window stops being visible, so isExposed() decides below.
    if (event->type() == QEvent::Expose && !m_shownReported) {
        auto *handle = qobject_cast<QWindow *>(watched);
        if (handle && handle->isExposed()) {
            handle->removeEventFilter(this);
            // The window draws itself while it handles this event: report once that is done.
            QMetaObject::invokeMethod(this, &IdleReport::windowDrawn, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void IdleReport::windowDrawn()
{
    if (m_shownReported)
        return;
    m_shownReported = true;
    write("shown\n");
    m_checks.start();
    check();
}

bool IdleReport::looksIdle() const
{
    return !(m_probes.isLoading && m_probes.isLoading()) && !(m_probes.isPoolBusy && m_probes.isPoolBusy());
}

void IdleReport::check()
{
    if (m_idleReported || m_confirming || !looksIdle())
        return;
    // Keeps the timer from starting a second chain of rounds beside this one.
    m_confirming = true;
    QMetaObject::invokeMethod(
        this, [this] { confirm(1); }, Qt::QueuedConnection);
}

void IdleReport::confirm(int round)
{
    if (!looksIdle()) {
        m_confirming = false; // the timer looks again
        return;
    }
    // With confirmRounds at 2, a quiet round 1 queues round 2, and a quiet round 2 goes on to
    // report. Work found in either round ends the chain, and the next one starts again from round
    // 1.
    if (round < confirmRounds) {
        QMetaObject::invokeMethod(
            this, [this, round] { confirm(round + 1); }, Qt::QueuedConnection);
        return;
    }
    m_idleReported = true;
    write("idle\n");
    // Directly connected slots run inside this emit, so the held-back work is released before
    // checkLibrary() first looks.
    emit idle();
    if (m_descriptor < 0 || !m_probes.isLibraryChecked) {
        m_checks.stop();
        return;
    }
    // The held-back check runs now; the watcher learns when it is over too.
    disconnect(&m_checks, &QTimer::timeout, this, &IdleReport::check);
    connect(&m_checks, &QTimer::timeout, this, &IdleReport::checkLibrary);
    checkLibrary();
}

void IdleReport::checkLibrary()
{
    // isLibraryChecked needs no test for being empty, since confirm() gets as far as this method
    // only when it is set.
    if (m_checkedReported || !m_probes.isLibraryChecked() || (m_probes.isPoolBusy && m_probes.isPoolBusy()))
        return;
    m_checks.stop();
    m_checkedReported = true;
    write("checked\n");
}

void IdleReport::write(const char *line)
{
    if (m_descriptor < 0)
        return;
    const size_t length = strlen(line);
    ssize_t written;
    // A write interrupted by a signal with EINTR has written nothing, so sending the whole line
    // again repeats no part of it.
    do {
        written = ::write(m_descriptor, line, length);
    } while (written < 0 && errno == EINTR);
}

} // namespace ripwell
