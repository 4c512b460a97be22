#pragma once

#include "platform/Alerts.h"

class QMessageBox;
class QWidget;

namespace ripwell {

// Message boxes with the application's icon: window-modal on the active window, application-modal
// when no window is active. The texts are plain text, never markup.
class MessageBoxAlerts : public Alerts {
public:
    // Waits while a question holds the whole application, and shows once it is answered.
    void show(const Alert &alert, Answer answer = {}) override;

    // The box `show` shows for `alert`, not yet shown: its texts, its icon and its buttons (OK
    // when the alert names none), the first the default one.
    static QMessageBox *makeBox(const Alert &alert, QWidget *parent = nullptr);

private:
    static void showBox(const Alert &alert, Answer answer);
};

} // namespace ripwell
