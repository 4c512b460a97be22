/*
 * Keeps line edits that aren't being edited at the start of their text, and can also draw them
 * shortened with an ellipsis and the full value as a tooltip. Both behaviours are event filters
 * owned by the field, so they need no changes to its class and go away with it. One moves the
 * cursor when the focus leaves; the other replaces the field's painting while it is idle and its
 * text doesn't fit.
 */
#include "views/kit/FieldStart.h"

#include "views/kit/Formatters.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ripwell {

namespace {

class StartKeeper : public QObject {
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
        // The field still has to handle its own loss of focus, so the event is passed on.
        return false;
    }
};

// The room a line edit's text is drawn in: the style's contents, its text margins, and the two
// pixels a line edit keeps either side.
QRect textRoom(const QLineEdit *field)
{
    // A line edit's own option is out of reach from outside the class, so an equivalent one is
    // filled in here. Text drawn in the resulting room lines up with the field's own.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    room = room.marginsRemoved(field->textMargins());
    constexpr int horizontalMargin = 2;
    return room.adjusted(horizontalMargin, 0, -horizontalMargin, 0);
}

bool isEdited(const QLineEdit *field)
{
    // Focus alone counts as editing, even before anything is typed.
    return field->hasFocus();
}

// Owns the field's tooltip as well as its idle look: a tip set from elsewhere is replaced or
// cleared at the next refresh.
class IdleEliding : public QObject {
public:
    explicit IdleEliding(QLineEdit *field) : QObject(field), m_field(field)
    {
        connect(field, &QLineEdit::textChanged, this, &IdleEliding::refreshToolTip);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            refreshToolTip();
            return false;
        case QEvent::Paint:
            // Text set with the field's signals blocked changes nothing else: the tip follows here.
            refreshToolTip();
            return paintElided();
        default:
            return false;
        }
    }

private:
    bool paintElided()
    {
        const QString shown = idleText(m_field);
        // False lets the field paint itself; true, below, swallows the paint event so that its
        // full text isn't drawn over the shortened one.
        if (isEdited(m_field) || shown == m_field->text())
            return false;
        QPainter painter(m_field);
        if (m_field->hasFrame()) {
            QStyleOptionFrame option;
            option.initFrom(m_field);
            option.lineWidth = m_field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_field);
            option.midLineWidth = 0;
            option.state |= QStyle::State_Sunken;
            // The swallowed event would have drawn the background and frame too, so they are drawn
            // here, before the text.
            m_field->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, m_field);
        }
        painter.setPen(
            m_field->palette().color(m_field->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(textRoom(m_field), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        return true;
    }

    void refreshToolTip()
    {
        const bool elided = !isEdited(m_field) && idleText(m_field) != m_field->text();
        const QString tip = elided ? plainToolTip(m_field->text()) : QString();
        // This runs at each paint, so the tip is set only when it differs.
        if (m_field->toolTip() != tip)
            m_field->setToolTip(tip);
    }

    QLineEdit *m_field;
};

} // namespace

void elideWhenIdle(QLineEdit *field)
{
    // Call this once per field, as each call adds another pair of filters. The eliding filter,
    // installed last, sees events first and holds back only paints, so the loss of focus still
    // reaches the other.
    keepStartInView(field);
    field->installEventFilter(new IdleEliding(field));
}

QString idleText(const QLineEdit *field)
{
    // The displayed text keeps a password field's characters masked.
    const QString text = field->displayText();
    return field->fontMetrics().elidedText(text, Qt::ElideRight, textRoom(field).width());
}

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
