#pragma once

#include <QObject>

class QSocketNotifier;

namespace ripwell {

// The system's request that the program end (SIGTERM, as `kill` or the end of a session sends it,
// and SIGINT from a terminal), turned into a signal on the main thread: the program then stops
// its work and ends as after "Quit", instead of being cut off in the middle of it. One at a time;
// while it lives, those signals no longer end the process by themselves.
class TerminationRequest : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequest(QObject *parent = nullptr);
    ~TerminationRequest() override;
    TerminationRequest(const TerminationRequest &) = delete;
    TerminationRequest &operator=(const TerminationRequest &) = delete;

    // Whether the signals are caught (the pipe they go through could be made).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void requested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ripwell
