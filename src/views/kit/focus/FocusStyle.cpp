#include "views/kit/focus/FocusStyle.h"

#include "views/kit/look/Colors.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/look/SegmentButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QEvent>
#include <QApplication>
#include <QStyleFactory>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace ripwell {

namespace {

constexpr qreal kRingWidth = 2;
constexpr qreal kRingRadius = 4;
// Cards, panes and bars tint the window a little: the ring aims above the 3:1 it needs against the
// window so that it keeps 3:1 on them too.
constexpr qreal kRingContrast = 4.5;

// The ring on a control drawn on the window, or on the frame of a list or a scroll area.
QColor ringColor(const QPalette &palette, const QColor &background)
{
    return focusRingColors(palette, background, background, kRingContrast).outer;
}

// The colours a control's face shows where the ring's inner line lies, drawn by the style as it
// draws the control now: a style shades the button colour (Fusion fills a button with a gradient
// a quarter lighter at the top, a default button mixed with the highlight, a pressed tool button
// darker), so the palette's colour is not what the ring is seen against. The darkest and the
// lightest of them.
QList<QColor> drawnFace(const QWidget *widget, const QColor &around)
{
    const QSize size = widget->size();
    if (size.width() < 12 || size.height() < 12)
        return {};
    QImage face(size, QImage::Format_ARGB32_Premultiplied);
    face.fill(around);
    {
        QPainter painter(&face);
        const QStyle *style = widget->style();
        if (const auto *push = qobject_cast<const QPushButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(widget);
            option.state &= ~QStyle::State_HasFocus;
            if (push->isDefault())
                option.features |= QStyleOptionButton::DefaultButton;
            if (push->autoDefault())
                option.features |= QStyleOptionButton::AutoDefaultButton;
            if (push->isDown())
                option.state |= QStyle::State_Sunken;
            else if (push->isChecked())
                option.state |= QStyle::State_On;
            else
                option.state |= QStyle::State_Raised;
            style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, widget);
        } else if (const auto *tool = qobject_cast<const QToolButton *>(widget)) {
            QStyleOptionToolButton option;
            option.initFrom(widget);
            option.state &= ~QStyle::State_HasFocus;
            option.subControls = QStyle::SC_ToolButton;
            if (tool->autoRaise())
                option.state |= QStyle::State_AutoRaise;
            if (tool->isDown()) {
                option.state |= QStyle::State_Sunken;
                option.activeSubControls = QStyle::SC_ToolButton;
            } else if (tool->isChecked()) {
                option.state |= QStyle::State_On;
            } else {
                option.state |= QStyle::State_Raised;
            }
            option.toolButtonStyle = Qt::ToolButtonIconOnly;
            style->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, widget);
        } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(widget);
            option.state &= ~QStyle::State_HasFocus;
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            // Every part, as the pop-up draws itself: a style keeps what it drew by the control's
            // state and size alone, and the pop-up would show this drawing from then on.
            option.subControls = QStyle::SC_All;
            style->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, widget);
        } else {
            return {};
        }
    }
    // Along the inner line, two pixels in from the edge, clear of the rounded corners.
    constexpr int inset = 2;
    constexpr int corner = 5;
    QList<QColor> seen;
    const auto take = [&](int x, int y) { seen.append(QColor(face.pixel(x, y))); };
    for (int y = corner; y < size.height() - corner; ++y) {
        take(inset, y);
        take(size.width() - 1 - inset, y);
    }
    for (int x = corner; x < size.width() - corner; ++x) {
        take(x, inset);
        take(x, size.height() - 1 - inset);
    }
    const auto lighter = [](const QColor &a, const QColor &b) {
        return Colors::contrastRatio(a, Qt::black) < Colors::contrastRatio(b, Qt::black);
    };
    const auto [darkest, lightest] = std::minmax_element(seen.begin(), seen.end(), lighter);
    if (*darkest == *lightest)
        return {*darkest};
    return {*darkest, *lightest};
}

// What a control is filled with, where the inner edge of its ring lies: the colour it was given,
// the face the style draws for a button or a pop-up with a bevel (or for a tool button raised
// only under the pointer while it is checked), the field colour of a field; none (the window)
// for a control drawn on it, a check box, a slider, a flat button.
std::optional<QList<QColor>> faceOf(const QWidget *widget, const QColor &around)
{
    if (const QColor given = focusRingFace(widget); given.isValid())
        return QList<QColor>{given};
    const QPalette &palette = widget->palette();
    const auto drawn = [&]() -> std::optional<QList<QColor>> {
        QList<QColor> face = drawnFace(widget, around);
        if (face.isEmpty() || (face.size() == 1 && face.constFirst() == around))
            return std::nullopt;
        return face;
    };
    if (const auto *push = qobject_cast<const QPushButton *>(widget))
        return push->isFlat() && !push->isDown() && !push->isChecked() ? std::nullopt : drawn();
    if (const auto *tool = qobject_cast<const QToolButton *>(widget))
        return tool->autoRaise() && !tool->isChecked() && !tool->isDown() ? std::nullopt : drawn();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable() ? std::optional(QList<QColor>{palette.color(QPalette::Base)}) : drawn();
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return QList<QColor>{palette.color(QPalette::Base)};
    return std::nullopt;
}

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
    const bool inView = widget
        && (qobject_cast<const QAbstractItemView *>(widget)
            || qobject_cast<const QAbstractItemView *>(widget->parentWidget()));
    return option->palette.color(inView ? QPalette::Base : QPalette::Window);
}

} // namespace

FocusStyle::FocusStyle(QStyle *base) : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name()))
{
}

void FocusStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // A segment and a marked table draw their own marks; a scroll area's ring lies on its frame,
    // round the viewport.
    if (widget && (widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<FocusMarkedTableView *>(widget)
        && !qobject_cast<SegmentButton *>(widget)) {
        widget->installEventFilter(this);
        // A scroll area without a frame is all viewport: the ring goes round the viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            area->viewport()->installEventFilter(this);
    }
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
    if (auto *focused = qobject_cast<QAbstractScrollArea *>(watched);
        focused && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused->update(); // its frame, which the viewport's repaint leaves alone
        focused->viewport()->update();
    }
    auto *area = widget ? qobject_cast<QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
    const bool viewport = area && area->viewport() == widget;
    const QWidget *owner = viewport ? area : widget;
    if (!widget || event->type() != QEvent::Paint || !owner->hasFocus() || !owner->isEnabled())
        return QProxyStyle::eventFilter(watched, event);
    // The control paints first, the ring goes over it.
    widget->removeEventFilter(this);
    QCoreApplication::sendEvent(widget, event);
    widget->installEventFilter(this);
    if (viewport) {
        QPainter painter(widget);
        // A view port that lets what is behind it show through (a read-only text on the window)
        // stands on the colour of the window around its view.
        QColor background = widget->palette().color(widget->backgroundRole());
        bool seeThrough = !widget->autoFillBackground() || background.alpha() < 255;
        for (const QWidget *behind = area->parentWidget(); seeThrough && behind; behind = behind->parentWidget()) {
            const QColor under = behind->palette().color(QPalette::Window);
            if (under.alpha() == 255) {
                background = under;
                seeThrough = false;
            }
        }
        drawFocusRing(painter, QRectF(widget->rect()), ringColor(widget->palette(), background), 0, kRingWidth);
    } else {
        paintRingOver(widget);
    }
    return true;
}

void FocusStyle::paintRingOver(QWidget *widget)
{
    // A control whose style sheet draws its own focus ring keeps it; one filled by a style sheet
    // whose fill it was told gets the ring's inner line over its sheet's border.
    if (widget->styleSheet().contains(QLatin1String(":focus")) && !focusRingFace(widget).isValid())
        return;
    QPainter painter(widget);
    const QWidget *parent = widget->parentWidget();
    const QColor around = (parent ? parent->palette() : widget->palette()).color(QPalette::Window);
    const std::optional<QList<QColor>> face = faceOf(widget, around);
    if (!face) {
        drawFocusRing(painter, QRectF(widget->rect()), ringColor(widget->palette(), around), kRingRadius, kRingWidth);
        return;
    }
    // On a control with a face of its own the ring reaches into the face by a line, so that it
    // shows against the face too, whatever the style drew the control's edge in.
    drawFocusRing(painter, QRectF(widget->rect()), focusRingColors(widget->palette(), *face, around, kRingContrast),
                  kRingRadius, kRingWidth, 1);
}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        // A button's ring goes round the whole of it (see eventFilter), never round its label.
        if (m_drawingRingedControl > 0 || !option || qobject_cast<const QAbstractButton *>(widget))
            return;
        // The platform draws this frame faintly, and some platforms only once a key was pressed.
        drawFocusRing(*painter, QRectF(option->rect), ringColor(option->palette, backgroundOf(option, widget)), 0,
                      kRingWidth);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // The item of a menu the keyboard is at shows in the highlight; where the highlight hardly
    // stands out from the menu (a dark accent in a dark scheme) a ring marks it too.
    if (element == CE_MenuItem && option && (option->state & State_Selected) && (option->state & State_Enabled)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        const QColor menu = option->palette.color(QPalette::Window);
        const QColor highlight = option->palette.color(QPalette::Highlight);
        if (Colors::contrastRatio(highlight, menu) < kFocusMarkContrast)
            drawFocusRing(*painter, QRectF(option->rect), focusRingColors(option->palette, highlight, menu), 0,
                          kRingWidth, 1);
        return;
    }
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
        && (control == CC_ComboBox || control == CC_ToolButton || control == CC_Slider || control == CC_SpinBox);
    if (ringed)
        ++m_drawingRingedControl;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (ringed)
        --m_drawingRingedControl;
}

} // namespace ripwell
