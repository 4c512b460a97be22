#pragma once

#include "platform/Alerts.h"

#include <QList>

namespace ripwell::testsupport {

// Alerts that are recorded instead of shown. Each alert is answered at once with `nextAnswer`
// (the index of a button; -1 leaves it unanswered, as if it were still open). While it lives it
// stands in for the shared alerts.
class RecordingAlerts : public Alerts {
public:
    RecordingAlerts();
    ~RecordingAlerts() override;

    void show(const Alert &alert, Answer answer = {}) override;

    QList<Alert> shown;
    int nextAnswer = 0;

private:
    Alerts *m_previous = nullptr;
};

} // namespace ripwell::testsupport
