/*
 * Swaps itself in as the shared alerts and restores the former ones at the end, so nested
 * recorders must be destroyed in reverse order.
 */
#include "support/RecordingAlerts.h"

namespace ripwell::testsupport {

RecordingAlerts::RecordingAlerts() : m_previous(Alerts::setShared(this))
{
}

RecordingAlerts::~RecordingAlerts()
{
    Alerts::setShared(m_previous);
}

void RecordingAlerts::show(const Alert &alert, Answer answer)
{
    shown.append(alert);
    if (answer && nextAnswer >= 0)
        answer(nextAnswer);
}

} // namespace ripwell::testsupport
