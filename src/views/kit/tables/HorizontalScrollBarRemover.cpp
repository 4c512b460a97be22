/*
 * Switches a scroll area's horizontal bar off at once, and again when the area is shown, polished,
 * restyled or asked to lay out, through an event filter that lets the events pass on.
 */
#include "views/kit/tables/HorizontalScrollBarRemover.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace ripwell {

HorizontalScrollBarRemover::HorizontalScrollBarRemover(QAbstractScrollArea *view) : QObject(view), m_view(view)
{
    setObjectName(QStringLiteral("HorizontalScrollBarRemover"));
    view->installEventFilter(this);
    apply();
}

HorizontalScrollBarRemover *HorizontalScrollBarRemover::attach(QAbstractScrollArea *view)
{
    if (!view)
        return nullptr;
    // The remover is a direct child of its view, so finding one there keeps a second call from
    // installing another filter.
    if (auto *existing = view->findChild<HorizontalScrollBarRemover *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new HorizontalScrollBarRemover(view);
}

bool HorizontalScrollBarRemover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::LayoutRequest:
            apply();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HorizontalScrollBarRemover::apply()
{
    // Written only when it differs, so repeated layout requests don't set the policy anew.
    if (m_view && m_view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace ripwell
