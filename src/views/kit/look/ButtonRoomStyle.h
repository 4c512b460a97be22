#pragma once

#include <QProxyStyle>

namespace ripwell {

// The desktop's style, with one change: a push button's title keeps clear of its frame by a third
// of a line on either side, so at a larger font the title doesn't reach the frame (styles add a
// fixed number of pixels, which a larger font outgrows). At the usual font nothing changes.
class ButtonRoomStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // The room either side of a title of `metrics`' font.
    static int titleClearance(const QFontMetrics &metrics);

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;
};

} // namespace ripwell
