#include "views/kit/FocusStyle.h"

#include "views/kit/FocusMarks.h"
#include "views/kit/SegmentButton.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QApplication>
#include <QStyleFactory>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace ripwell {

namespace {

constexpr qreal kRingWidth = 2;
constexpr qreal kRingRadius = 4;

bool hasFocus(const QStyleOption *option)
{
    return option && (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_Enabled);
}

// What a focus frame sits on: the colour the caller names, else the field colour of a list or
// table, else the window's.
QColor backgroundOf(const QStyleOption *option, const QWidget *widget)
{
    if (const auto *frame = qstyleoption_cast<const QStyleOptionFocusRect *>(option))
        if (frame->backgroundColor.isValid() && frame->backgroundColor.alpha() == 255)
            return frame->backgroundColor;
    const bool inView = widget && (qobject_cast<const QAbstractItemView *>(widget)
                                   || qobject_cast<const QAbstractItemView *>(widget->parentWidget()));
    return option->palette.color(inView ? QPalette::Base : QPalette::Window);
}

} // namespace

FocusStyle::FocusStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name()))
{
}

void FocusStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Lists and tables mark their current item through the focus frame, inside the viewport.
    if (widget && (widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractScrollArea *>(widget)
        && !qobject_cast<SegmentButton *>(widget))
        widget->installEventFilter(this);
}

void FocusStyle::unpolish(QWidget *widget)
{
    if (widget)
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool FocusStyle::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || event->type() != QEvent::Paint || !widget->hasFocus() || !widget->isEnabled())
        return QProxyStyle::eventFilter(watched, event);
    // The control paints first, the ring goes over it.
    widget->removeEventFilter(this);
    QCoreApplication::sendEvent(widget, event);
    widget->installEventFilter(this);
    paintRingOver(widget);
    return true;
}

void FocusStyle::paintRingOver(QWidget *widget)
{
    // A control whose style sheet draws its own focus ring keeps it.
    if (widget->styleSheet().contains(QLatin1String(":focus")))
        return;
    QPainter painter(widget);
    const QWidget *parent = widget->parentWidget();
    const QColor around = (parent ? parent->palette() : widget->palette()).color(QPalette::Window);
    drawFocusRing(painter, QRectF(widget->rect()), focusMarkColor(widget->palette(), around), kRingRadius, kRingWidth);
}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        if (m_drawingRingedControl > 0 || !option)
            return;
        // The platform draws this frame faintly, and some platforms only once a key was pressed.
        drawFocusRing(*painter, QRectF(option->rect), focusMarkColor(option->palette, backgroundOf(option, widget)), 0,
                      kRingWidth);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // The ring of a control goes round the whole of it (see eventFilter); its inner frame is left out.
    const bool ringed = hasFocus(option) && widget && widget->hasFocus()
                        && (element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton);
    if (ringed)
        ++m_drawingRingedControl;
    QProxyStyle::drawControl(element, option, painter, widget);
    if (ringed)
        --m_drawingRingedControl;
}

void FocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    const bool ringed = hasFocus(option) && widget && widget->hasFocus()
                        && (control == CC_ComboBox || control == CC_ToolButton || control == CC_Slider
                            || control == CC_SpinBox);
    if (ringed)
        ++m_drawingRingedControl;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (ringed)
        --m_drawingRingedControl;
}

} // namespace ripwell
