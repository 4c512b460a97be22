/*
 * Takes the base style's sizes and widens a push button that has a title where its contents would
 * come too close to the frame.
 */
#include "views/kit/look/ButtonRoomStyle.h"

#include <QStyleOptionButton>

#include <algorithm>

namespace ripwell {

int ButtonRoomStyle::titleClearance(const QFontMetrics &metrics)
{
    return qRound(metrics.height() / 3.0);
}

QSize ButtonRoomStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                        const QWidget *widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    // With a line height of 15 the clearance is 5, so contents 60 wide need 70; a larger width
    // from the base style stays.
    if (type == CT_PushButton && button && !button->text.isEmpty())
        size.setWidth(std::max(size.width(), contents.width() + 2 * titleClearance(option->fontMetrics)));
    return size;
}

} // namespace ripwell
