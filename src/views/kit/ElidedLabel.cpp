/*
 * Shortens text to one line that fits a widget, for a framed label and a link-like button, and
 * wraps text to a limited number of lines. Both widgets keep the whole text and work out the
 * shortened form anew for each paint and tooltip request, so a resize needs no extra step.
 * Measuring, drawing and the test for shortening share the same helpers, which keeps the tooltip
 * in step with what is drawn.
 */
#include "views/kit/ElidedLabel.h"

#include "views/kit/Colors.h"
#include "views/kit/Formatters.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>

namespace ripwell {

namespace {

QString elide(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width)
{
    // Line breaks go first, so the text is measured in the form it is drawn in.
    const QString line = singleLine(text);
    if (mode == Qt::ElideNone)
        return line;
    // A negative width, left when margins exceed the widget, counts as 0.
    return metrics.elidedText(line, mode, qMax(0, width));
}

// Shows the whole text as the tooltip of a shortened line unless the owner set a tooltip.
bool showFullTextTip(QWidget *widget, QEvent *event, bool elided, const QString &text)
{
    // False leaves the event to the base class, which shows the owner's tooltip; true ends its
    // handling in the caller.
    if (event->type() != QEvent::ToolTip || !widget->toolTip().isEmpty())
        return false;
    auto *help = static_cast<QHelpEvent *>(event);
    // When the whole text is already drawn, hiding removes a tip that may still be showing.
    if (elided)
        QToolTip::showText(help->globalPos(), plainToolTip(text), widget);
    else
        QToolTip::hideText();
    event->accept();
    return true;
}

} // namespace

// Wraps at words and joins the lines with line breaks. With a limit of 2, the first pass adds one
// wrapped line; the second finds one line shown, takes everything left, shortens it and stops. A
// limit of 0 or less never matches the count, so the text wraps without limit.
QString elidedToLines(const QString &text, const QFont &font, int width, int lines)
{
    const QString line = singleLine(text);
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
        // A line has no length until its width is set, so this comes before textLength is read and
        // the next line is created.
        next.setLineWidth(qMax(1, width));
        if (shown.size() == lines - 1) {
            // The last line allowed takes the rest, shortened if it doesn't fit.
            const QString rest = line.mid(next.textStart());
            shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, qMax(1, width));
            break;
        }
        // Trimming drops the space at which the line was broken.
        shown << line.mid(next.textStart(), next.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

// Swaps characters one for one, so the length stays the same and a carriage return with a line
// feed gives two spaces.
QString singleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

ElidedLabel::ElidedLabel(QWidget *parent) : QFrame(parent)
{
    // The height stays at one line, while the width may shrink from the hint down to the minimum.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : ElidedLabel(parent)
{
    setText(text);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The label reads as its text, unless the screen gave it a name of its own (a value beside
    // its title reads with the title, which the screen keeps up to date).
    const bool nameFollowsText = accessibleName().isEmpty() || accessibleName() == m_text;
    // The name was compared with the old text above, so the text may change only now.
    m_text = text;
    if (nameFollowsText)
        setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString ElidedLabel::displayedText() const
{
    return elide(fontMetrics(), m_text, m_mode, contentsRect().width());
}

bool ElidedLabel::isElided() const
{
    // Compared with the one-line form, since a text with a line break would otherwise count as
    // shortened even when it fits.
    return displayedText() != singleLine(m_text);
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The spare pixel leaves the text slightly more than its measured width: 80 pixels of text
    // with margins of 4 and 4 ask for 89, which leaves 81 inside.
    return {fontMetrics().horizontalAdvance(singleLine(m_text)) + margins.left() + margins.right() + 1,
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // A label that may not shorten its text needs room for all of it; the others can be squeezed
    // down to the ellipsis.
    const int shortest = m_mode == Qt::ElideNone ? fontMetrics().horizontalAdvance(singleLine(m_text))
                                                 : fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return {shortest + margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

bool ElidedLabel::event(QEvent *event)
{
    if (showFullTextTip(this, event, isElided(), m_text))
        return true;
    return QFrame::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The active colours serve an inactive window too, so the text changes colour only when the
    // label is disabled.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), int(m_alignment) | Qt::TextSingleLine, displayedText());
}

ElidedLinkButton::ElidedLinkButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Hover repaints the button as the pointer enters and leaves, which the underline in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLinkButton::ElidedLinkButton(const QString &text, QWidget *parent) : ElidedLinkButton(parent)
{
    // Assistive tools read a button's whole text, not the shortened one drawn.
    setText(text);
}

void ElidedLinkButton::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

QRect ElidedLinkButton::textRect() const
{
    return rect().adjusted(2, 1, -2, -1);
}

QString ElidedLinkButton::displayedText() const
{
    return elide(fontMetrics(), text(), m_mode, textRect().width());
}

bool ElidedLinkButton::isElided() const
{
    return displayedText() != singleLine(text());
}

QSize ElidedLinkButton::sizeHint() const
{
    // The 5 is the 2 pixels textRect takes off each side plus one spare, and the 2 is its pixel
    // above and below. Text 60 wide asks for 65 and gets 61.
    return {fontMetrics().horizontalAdvance(singleLine(text())) + 5, fontMetrics().height() + 2};
}

QSize ElidedLinkButton::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 5, fontMetrics().height() + 2};
}

bool ElidedLinkButton::event(QEvent *event)
{
    if (showFullTextTip(this, event, isElided(), text()))
        return true;
    return QAbstractButton::event(event);
}

void ElidedLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(underMouse() && isEnabled());
    painter.setFont(font);
    // The scheme's own link colour (a highlight may be too dark or too pale to read as text),
    // shaded if need be to read on the window and the panels tinted from it.
    const QColor color =
        isEnabled() ? Colors::link(palette()) : palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(isDown() ? color.darker(130) : color);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedText());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Tells the style which colour the focus mark has to stand out from.
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

} // namespace ripwell
