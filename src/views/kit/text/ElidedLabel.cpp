#include "views/kit/text/ElidedLabel.h"

#include "views/kit/look/Colors.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/access/ReadOnlyTextInterface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QtMath>
#include <QToolTip>

#include <cmath>

namespace ripwell {

namespace {

QString elide(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width)
{
    const QString line = singleLine(text);
    if (mode == Qt::ElideNone)
        return line;
    return metrics.elidedText(line, mode, qMax(0, width));
}

// Shows the whole text as the tooltip of a shortened line unless the owner set a tooltip.
bool showFullTextTip(QWidget *widget, QEvent *event, bool elided, const QString &text)
{
    if (event->type() != QEvent::ToolTip || !widget->toolTip().isEmpty())
        return false;
    auto *help = static_cast<QHelpEvent *>(event);
    if (elided)
        QToolTip::showText(help->globalPos(), plainToolTip(text), widget);
    else
        QToolTip::hideText();
    event->accept();
    return true;
}

// Where each character of the whole text is drawn, for assistive tools that read by position (a
// magnifier, a screen reader's review by point): the characters kept are where they are drawn,
// the ones "…" stands for are where the "…" is. The line is laid out as it is drawn, in the whole
// text's own direction, so the characters of a right-to-left text lie from the right.
class DrawnCharacters {
public:
    DrawnCharacters(const QString &whole, const QString &shown, const QFont &font, const QRect &room,
                    Qt::Alignment alignment)
        : m_whole(whole), m_shown(shown), m_layout(shown, font), m_height(QFontMetrics(font).height())
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setTextDirection(textDirection(whole));
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        if (m_line.isValid())
            m_line.setLineWidth(1 << 20);
        m_layout.endLayout();
        const int width = m_line.isValid() ? qCeil(m_line.naturalTextWidth()) : 0;
        const Qt::Alignment visual = QStyle::visualAlignment(option.textDirection(), alignment);
        int left = room.left();
        if (visual & Qt::AlignRight)
            left = room.right() + 1 - width;
        else if (visual & Qt::AlignHCenter)
            left = room.left() + (room.width() - width) / 2;
        m_origin = QPoint(left, room.top() + (room.height() - m_height) / 2);
        // Where the line starts inside the layout's wide room: right-to-left lines lie at its right.
        m_start = m_line.isValid() ? qFloor(m_line.naturalTextRect().left()) : 0;
        if (shown == whole) {
            m_kept = int(whole.size());
            m_keptAtEnd = 0;
            return;
        }
        const int mark = int(shown.indexOf(QChar(0x2026)));
        m_kept = mark < 0 ? int(shown.size()) : mark;
        m_keptAtEnd = mark < 0 ? 0 : int(shown.size()) - mark - 1;
    }

    // The index in the drawn text that character `offset` of the whole text shows as.
    int shownIndex(int offset) const
    {
        if (offset < m_kept)
            return offset;
        const int fromEnd = int(m_whole.size()) - offset;
        if (fromEnd <= m_keptAtEnd)
            return int(m_shown.size()) - fromEnd;
        return m_kept; // the "…"
    }

    QRect rect(int offset) const
    {
        if (offset < 0 || offset >= m_whole.size() || m_shown.isEmpty() || !m_line.isValid())
            return {};
        int index = std::min(shownIndex(offset), int(m_shown.size()) - 1);
        int other = index;
        const qreal leading = m_line.cursorToX(&index, QTextLine::Leading);
        const qreal trailing = m_line.cursorToX(&other, QTextLine::Trailing);
        const int left = qFloor(std::min(leading, trailing)) - m_start;
        const int width = qCeil(std::abs(trailing - leading));
        return QRect(m_origin + QPoint(left, 0), QSize(std::max(1, width), m_height));
    }

    int offsetAt(const QPoint &point) const
    {
        for (int offset = 0; offset < m_whole.size(); ++offset) {
            const QRect box = rect(offset);
            if (point.y() >= box.top() && point.y() <= box.bottom() && point.x() >= box.left()
                && point.x() <= box.right())
                return offset;
        }
        return -1;
    }

private:
    QString m_whole;
    QString m_shown;
    QTextLayout m_layout;
    QTextLine m_line;
    int m_height = 0;
    QPoint m_origin;
    int m_start = 0;
    int m_kept = 0;
    int m_keptAtEnd = 0;
};

// A one-line label reads as a label to assistive tools: static text with its whole text, which a
// screen reader reads by character and word, and which a magnifier finds where it is drawn.
class ElidedLabelAccessible : public QAccessibleWidget, public ReadOnlyTextInterface {
public:
    explicit ElidedLabelAccessible(ElidedLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    using ReadOnlyTextInterface::text;

    ElidedLabel *label() const { return static_cast<ElidedLabel *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && label()->accessibleName().isEmpty())
            return wholeText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Where the characters are drawn; the rest as any read-only text.
    QRect characterRect(int offset) const override
    {
        const QRect rect = drawn().rect(offset);
        return rect.isNull() ? rect : QRect(label()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override { return drawn().offsetAt(label()->mapFromGlobal(point)); }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

protected:
    QString wholeText() const override { return singleLine(label()->text()); }

private:
    DrawnCharacters drawn() const
    {
        return DrawnCharacters(wholeText(), label()->displayedText(), label()->font(), label()->contentsRect(),
                               label()->alignment());
    }
};

QAccessibleInterface *elidedLabelFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<ElidedLabel *>(object))
        return new ElidedLabelAccessible(label);
    return nullptr;
}

} // namespace

QString elidedToLines(const QString &text, const QFont &font, int width, int lines)
{
    const QString line = singleLine(text);
    QTextLayout layout(line, font);
    QTextOption option;
    // A word wider than the whole line (a long compound, a name without spaces) is broken where
    // the line ends rather than cut unmarked at the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
        next.setLineWidth(qMax(1, width));
        if (shown.size() == lines - 1) {
            // The last line allowed takes the rest, shortened if it doesn't fit.
            const QString rest = line.mid(next.textStart());
            shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, qMax(1, width));
            break;
        }
        shown << line.mid(next.textStart(), next.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

Qt::LayoutDirection textDirection(const QString &text)
{
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

int ownDirectionFlags(const QString &text, Qt::Alignment alignment)
{
    return int(alignment)
        | (textDirection(text) == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
}

void drawElidedLine(QPainter &painter, const QRect &rect, Qt::Alignment alignment, const QString &text,
                    Qt::TextElideMode mode)
{
    const QString shown = elide(QFontMetrics(painter.font()), text, mode, rect.width());
    painter.drawText(rect, ownDirectionFlags(text, alignment) | Qt::TextSingleLine, shown);
}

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
    // Before anything asks for the label's interface: Qt's own would take it for a frame.
    static const bool installed = [] {
        QAccessible::installFactory(elidedLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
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
    return displayedText() != singleLine(m_text);
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(singleLine(m_text)) + margins.left() + margins.right() + 1,
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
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
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), ownDirectionFlags(m_text, m_alignment) | Qt::TextSingleLine, displayedText());
}

LinesLabel::LinesLabel(int lines, QWidget *parent) : QLabel(parent), m_lines(std::max(1, lines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

LinesLabel::LinesLabel(const QString &text, int lines, QWidget *parent) : LinesLabel(lines, parent)
{
    setWholeText(text);
}

void LinesLabel::setWholeText(const QString &text)
{
    if (text == m_text && !QLabel::text().isEmpty())
        return;
    const bool nameFollowsText = accessibleName().isEmpty() || accessibleName() == m_text;
    m_text = text;
    if (nameFollowsText)
        setAccessibleName(text);
    refresh();
}

namespace {

QString withoutSpaces(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

} // namespace

bool LinesLabel::isElided() const
{
    return withoutSpaces(QLabel::text()) != withoutSpaces(m_text);
}

QString LinesLabel::shownAt(int width) const
{
    const QMargins margins = contentsMargins();
    const QString shown =
        elidedToLines(m_text, font(), width - margins.left() - margins.right() - 2 * margin(), m_lines);
    // A text that fits its lines between words shows as it is, wrapped by the label itself: the
    // lines hold the same words, only the spaces between them differ. A word broken across two
    // lines keeps the break, which the label's own wrapping would not make.
    const QString joined = QStringList(shown.split(QLatin1Char('\n'))).join(QLatin1Char(' '));
    return joined.simplified() == singleLine(m_text).simplified() ? m_text : shown;
}

int LinesLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int room = width - margins.left() - margins.right() - 2 * margin();
    const QFontMetrics metrics(font());
    // The lines shown, as tall as their letters make them: a script the font lacks comes from a
    // taller one.
    const int text =
        metrics.boundingRect(QRect(0, 0, std::max(1, room), 1 << 20), Qt::TextWordWrap, shownAt(width)).height();
    return text + margins.top() + margins.bottom() + 2 * margin();
}

void LinesLabel::refresh()
{
    // Before the first layout the label has no width of its own: the text shows whole until then.
    const QString shown = width() > 0 ? shownAt(width()) : m_text;
    if (shown != QLabel::text()) {
        QLabel::setText(shown);
        updateGeometry();
    }
}

bool LinesLabel::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        refresh();
    if (showFullTextTip(this, event, isElided(), m_text))
        return true;
    return QLabel::event(event);
}

void LinesLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

ElidedLinkButton::ElidedLinkButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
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
    painter.drawText(textRect(), ownDirectionFlags(text(), Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                     displayedText());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

} // namespace ripwell
