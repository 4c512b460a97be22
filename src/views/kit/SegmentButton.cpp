/*
 * A checkable text button that paints its own checked state and leaves the unchecked one to the
 * style. The fill and text colours come from functions that need only a palette and the enabled
 * state.
 */
#include "views/kit/SegmentButton.h"

#include "views/kit/Colors.h"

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
    // A light window is darkened and a dark one lightened, so the choice shows on either: white,
    // with luminance 1, gives a grey of about 189.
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
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // button.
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
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The mark sits within the border, drawn last so the fill can't cover it.
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace ripwell
