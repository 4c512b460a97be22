#include "platform/ApplicationModal.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace ripwell {

namespace {

QWindow *shownApplicationModalWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->modality() == Qt::ApplicationModal)
            return window;
    }
    return nullptr;
}

} // namespace

bool applicationModalWindowShows()
{
    return shownApplicationModalWindow() != nullptr;
}

void afterApplicationModalWindows(QObject *context, std::function<void()> then)
{
    QWindow *window = shownApplicationModalWindow();
    if (!window) {
        then();
        return;
    }
    // Looked at again from the next turn of the loop once this one hides or goes: the answer may
    // raise another question at once.
    auto hidden = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    auto again = [context, then, hidden, gone] {
        QObject::disconnect(*hidden);
        QObject::disconnect(*gone);
        QTimer::singleShot(0, context, [context, then] { afterApplicationModalWindows(context, then); });
    };
    *hidden = QObject::connect(window, &QWindow::visibleChanged, context, [again](bool visible) {
        if (!visible)
            again();
    });
    *gone = QObject::connect(window, &QObject::destroyed, context, again);
}

} // namespace ripwell
