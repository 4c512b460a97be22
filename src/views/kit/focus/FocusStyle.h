#pragma once

#include <QProxyStyle>

namespace ripwell {

// The program's style over the platform's: it draws the same controls, and where a control has
// the keyboard focus it adds a ring that stands out at least 3:1 from what is around it. Most
// styles mark the focus with a faint frame or a tint (and some only after a key was pressed), so
// every control the style draws gets its mark here, in one place: buttons, pop-ups, check boxes,
// tool buttons, sliders, links and the current cell of a list or table.
class FocusStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Over the application's current style, or over `base` (which the proxy then owns).
    explicit FocusStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The ring round a control with the focus that paints itself (a tool button of the player, a
    // cover tile, a field): drawn over what the control painted, inside its edge.
    static void paintRingOver(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // While the platform draws a control that gets the ring round it, its own inner focus frame is
    // left out.
    mutable int m_drawingRingedControl = 0;
};

} // namespace ripwell
