#include "platform/Alerts.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>

#include <utility>

namespace ripwell {

namespace {

Alerts *g_installed = nullptr;

// With nobody to show them to, alerts go to the log; the answer still comes, later, so that
// whoever waits for it goes on as if the alert had been closed.
class LoggedAlerts : public Alerts {
public:
    void show(const Alert &alert, Answer answer) override
    {
        qWarning().noquote() << "Alert with no window to show it:" << alert.title << '-' << alert.message;
        if (!answer)
            return;
        QObject *context = QCoreApplication::instance();
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(-1); }, Qt::QueuedConnection);
    }
};

} // namespace

Alerts::~Alerts() = default;

Alerts &Alerts::shared()
{
    static LoggedAlerts logged;
    return g_installed ? *g_installed : logged;
}

Alerts *Alerts::setShared(Alerts *alerts)
{
    return std::exchange(g_installed, alerts);
}

namespace {

QIcon &recordedAlertIcon()
{
    static QIcon icon;
    return icon;
}

} // namespace

QIcon alertIcon()
{
    const QIcon &recorded = recordedAlertIcon();
    return recorded.isNull() ? QGuiApplication::windowIcon() : recorded;
}

void setAlertIcon(const QIcon &icon)
{
    recordedAlertIcon() = icon;
}

QString okButtonTitle()
{
    return RipwellText::tr("OK");
}

QString cancelButtonTitle()
{
    return RipwellText::tr("Cancel");
}

void presentAlert(const QString &title, const QString &message)
{
    presentAlert(Alerts::shared(), title, message);
}

void presentAlert(Alerts &alerts, const QString &title, const QString &message)
{
    alerts.show(Alert{title, message, {okButtonTitle()}});
}

} // namespace ripwell
