#pragma once

#include "platform/Alerts.h"

namespace ripwell {

// Message boxes with the application's icon: window-modal on the active window, application-modal
// when no window is active. The texts are plain text, never markup.
class MessageBoxAlerts : public Alerts {
public:
    void show(const Alert &alert, Answer answer = {}) override;
};

} // namespace ripwell
