#include "platform/TerminationRequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ripwell {

namespace {

// The two ends of the pipe from the signal handler to the main thread; -1 while nothing catches.
int signalEnds[2] = {-1, -1};
constexpr int caughtSignals[] = {SIGTERM, SIGINT};

// Only what may run in a signal handler: one byte written, errno left as it was.
void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationRequest::TerminationRequest(QObject *parent) : QObject(parent)
{
    if (signalEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalEnds) != 0) {
        qWarning("Ripwell: the request to end can't be caught; SIGTERM ends the program at once.");
        return;
    }
    m_notifier = new QSocketNotifier(signalEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalEnds[1], bytes, sizeof bytes) > 0) { }
        emit requested();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int caught : caughtSignals)
        ::sigaction(caught, &action, nullptr);
}

TerminationRequest::~TerminationRequest()
{
    if (!m_notifier)
        return;
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int caught : caughtSignals)
        ::sigaction(caught, &action, nullptr);
    delete m_notifier;
    ::close(signalEnds[0]);
    ::close(signalEnds[1]);
    signalEnds[0] = signalEnds[1] = -1;
}

} // namespace ripwell
