#include "views/kit/focus/FieldStart.h"

#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"

#include <QEvent>
#include <QFocusEvent>
#include <QImage>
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
        return false;
    }
};

// The room a line edit's text is drawn in: the style's contents, its text margins, and the two
// pixels a line edit keeps either side.
QRect textRoom(const QLineEdit *field)
{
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
    return field->hasFocus();
}

class IdleEliding : public QObject {
public:
    explicit IdleEliding(QLineEdit *field) : QObject(field), m_field(field)
    {
        connect(field, &QLineEdit::textChanged, this, &IdleEliding::refreshToolTip);
    }

    // Assistive tools learn where each character is (the one at a point, a character's box) from
    // the line edit's own scroll, which it works out only as it paints itself, and it doesn't
    // while the field shows its start shortened here: left as it was while edited, the scroll
    // would tell a magnifier or a screen reader's review the end of a long title, where the eye
    // reads its start. So the line edit paints once, unseen, to scroll back to its start.
    void followDrawnText()
    {
        // Rendering sends the field its pending events, which would ask for this again.
        // A field not shown yet is laid out and scrolled once it shows; rendering it before
        // would size it on its own, outside its layout.
        if (m_qtPaints || isEdited(m_field) || !m_field->isVisible())
            return;
        m_qtPaints = true;
        QImage unseen(1, 1, QImage::Format_ARGB32_Premultiplied);
        m_field->render(&unseen, QPoint(), QRegion(0, 0, 1, 1), QWidget::RenderFlags());
        m_qtPaints = false;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut: {
            refreshToolTip();
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Not while a menu or another window has the focus: the edit goes on there.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                m_field->setCursorPosition(0);
                followDrawnText();
            }
            return false;
        }
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::Show:
            refreshToolTip();
            // Once the layout that sent it is done: painting in the middle of it would lay the
            // field out at the size it is leaving.
            QMetaObject::invokeMethod(this, &IdleEliding::followDrawnText, Qt::QueuedConnection);
            return false;
        case QEvent::FocusIn:
            refreshToolTip();
            return false;
        case QEvent::Paint:
            if (m_qtPaints)
                return false;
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
        if (isEdited(m_field) || shown == m_field->text())
            return false;
        QPainter painter(m_field);
        if (m_field->hasFrame()) {
            QStyleOptionFrame option;
            option.initFrom(m_field);
            option.lineWidth = m_field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_field);
            option.midLineWidth = 0;
            option.state |= QStyle::State_Sunken;
            m_field->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, m_field);
        }
        painter.setPen(
            m_field->palette().color(m_field->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        // In the text's own direction, as the field draws it while edited: a right-to-left title
        // starts at the right and ends in "…" at the left.
        painter.drawText(
            textRoom(m_field),
            ownDirectionFlags(m_field->displayText(), Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        return true;
    }

    void refreshToolTip()
    {
        const bool elided = !isEdited(m_field) && idleText(m_field) != m_field->text();
        const QString tip = elided ? plainToolTip(m_field->text()) : QString();
        if (m_field->toolTip() != tip)
            m_field->setToolTip(tip);
        // Without a description of its own the field would read the tooltip's markup as one.
        m_field->setAccessibleDescription(elided ? m_field->text() : QString());
    }

    QLineEdit *m_field;
    bool m_qtPaints = false;
};

IdleEliding *idleElidingOf(QLineEdit *field)
{
    // Not a Q_OBJECT: found by its own type, not through the meta-object system.
    for (QObject *child : field->children()) {
        if (auto *eliding = dynamic_cast<IdleEliding *>(child))
            return eliding;
    }
    return nullptr;
}

} // namespace

void elideWhenIdle(QLineEdit *field)
{
    keepStartInView(field);
    field->installEventFilter(new IdleEliding(field));
}

QString idleText(const QLineEdit *field)
{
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
    if (field->hasFocus())
        return;
    field->setCursorPosition(0);
    if (IdleEliding *eliding = idleElidingOf(field))
        eliding->followDrawnText();
}

} // namespace ripwell
