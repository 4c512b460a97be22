/*
 * Draws one checkable button of a segmented control and moves the choice along its group. Painting
 * splits on the checked state: an unchecked button is left to the style, with a focus ring added
 * on top, while a checked one is painted here from fill to text. The two static colour helpers
 * supply that fill and text, and the checked button's focus mark is derived from the same pair.
 * Arrow keys walk the button group and click the neighbour, so the choice changes the way a click
 * changes it.
 */
#include "views/kit/look/SegmentButton.h"

#include "views/kit/look/Colors.h"
#include "views/kit/focus/FocusMarks.h"

#include <QButtonGroup>
#include <QKeyEvent>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>

namespace ripwell {

SegmentButton::SegmentButton(const QString &text, QWidget *parent) : QToolButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QColor SegmentButton::checkedFill(const QPalette &palette, bool enabled)
{
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (enabled)
        return accent;
    // A disabled control keeps showing its choice, without the accent's emphasis.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // The grey moves away from the window colour in the direction that has room: a light window of
    // value 240 darkens to about 178 (240 / 1.35), a dark one of 40 lightens to 76 (40 × 1.9).
    const QColor grey = Colors::luminance(window) > 0.18 ? window.darker(135) : window.lighter(190);
    return grey;
}

QColor SegmentButton::checkedText(const QPalette &palette, bool enabled)
{
    return enabled ? palette.color(QPalette::Active, QPalette::HighlightedText)
                   : palette.color(QPalette::Disabled, QPalette::WindowText);
}

void SegmentButton::paintEvent(QPaintEvent *event)
{
    if (!isChecked()) {
        QToolButton::paintEvent(event);
        if (hasFocus()) {
            // Opened only after the base class has painted, since a widget can have one active
            // painter at a time.
            QPainter painter(this);
            const QColor mark = focusMarkColor(palette(), palette().color(QPalette::Button));
            drawFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), mark, 3, 2);
        }
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-wide outline falls on whole pixels inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 3, 3);
    const QColor fill = checkedFill(palette(), isEnabled());
    painter.fillPath(path, fill);
    painter.setPen(QPen(fill.darker(115), 1));
    painter.drawPath(path);
    painter.setPen(checkedText(palette(), isEnabled()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        // The style's focus frame is drawn in the highlight, which vanishes into this fill.
        const QColor mark = Colors::readable(checkedText(palette(), isEnabled()), fill, kFocusMarkContrast);
        drawFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), mark, 2, 2);
    }
}

void SegmentButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool forth = key == Qt::Key_Right || key == Qt::Key_Down;
    QButtonGroup *segments = group();
    if (!segments || (!back && !forth) || event->modifiers() != Qt::NoModifier) {
        QToolButton::keyPressEvent(event);
        return;
    }
    const QList<QAbstractButton *> buttons = segments->buttons();
    qsizetype at = buttons.indexOf(this);
    int step = forth ? 1 : -1;
    // A right-to-left layout shows the segments the other way round.
    if (isRightToLeft() && (key == Qt::Key_Left || key == Qt::Key_Right))
        step = -step;
    // Disabled and hidden segments are stepped over, and the walk stops at either end without
    // wrapping.
    for (at += step; at >= 0 && at < buttons.size(); at += step) {
        QAbstractButton *next = buttons.at(at);
        if (next->isEnabled() && next->isVisible()) {
            next->click();
            break;
        }
    }
    // Accepted even when no segment was found, so an arrow pressed at the end isn't passed on to
    // the parent.
    event->accept();
}

} // namespace ripwell
