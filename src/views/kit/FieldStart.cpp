#include "views/kit/FieldStart.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

namespace ripwell {

namespace {

class StartKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                static_cast<QLineEdit *>(watched)->setCursorPosition(0);
        }
        return false;
    }
};

} // namespace

void keepStartInView(QLineEdit *field)
{
    field->installEventFilter(new StartKeeper(field));
    showStart(field);
}

void showStart(QLineEdit *field)
{
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

} // namespace ripwell
