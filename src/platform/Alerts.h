#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>

namespace ripwell {

// One alert: a title, the sentence under it, and its buttons in order (the first is the default
// one; a button titled "Cancel" answers Escape).
struct Alert {
    QString title;
    QString message;
    QStringList buttons;

    bool operator==(const Alert &) const = default;
};

// Where the program's alerts go. The application puts message boxes in place when it starts;
// tests put a recording stand-in in place, so nothing waits for a click.
class Alerts {
public:
    // Called with the index of the chosen button, or -1 when the alert was closed without one.
    using Answer = std::function<void(int button)>;

    virtual ~Alerts();

    // Shows the alert and returns at once; the answer comes later, on the main thread.
    virtual void show(const Alert &alert, Answer answer = {}) = 0;

    // The alerts every part of the program uses: the ones put in place, else alerts that are
    // only logged and answered as closed without a button (a program without windows).
    static Alerts &shared();
    // Puts `alerts` in place of the shared one (nullptr brings back the logged ones) and returns
    // what was there before. The caller keeps ownership.
    static Alerts *setShared(Alerts *alerts);
};

// The program's own icon, which alerts show: the window icon, or the one it had before a rip's
// progress was drawn over it.
QIcon alertIcon();
// Records the program's own icon while the window icon shows something else (a rip's progress);
// an empty icon makes the window icon the program's own again.
void setAlertIcon(const QIcon &icon);

// The title of the one button of a plain alert.
QString okButtonTitle();
// The title of the button that dismisses a question.
QString cancelButtonTitle();

// Tells the user about a failure: the title, the sentence under it and one "OK" button.
void presentAlert(const QString &title, const QString &message);
void presentAlert(Alerts &alerts, const QString &title, const QString &message);

} // namespace ripwell
