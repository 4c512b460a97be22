#pragma once

#include <QColor>
#include <QPalette>
#include <QTableView>

class QPainter;
class QRectF;

namespace ripwell {

// The contrast a focus mark needs against what it is drawn on, so that a person can find the
// keyboard focus at a glance.
inline constexpr qreal kFocusMarkContrast = 3.0;

// The colour of a focus mark drawn on `background`: the accent, darkened (on a light background)
// or lightened (on a dark one) just enough to stand out from it.
QColor focusMarkColor(const QPalette &palette, const QColor &background);

// The ring round an accent-filled button that has the focus: it must stand out from the window
// around the button, and differ from the fill within it.
QColor accentFocusRingColor(const QPalette &palette);

// A ring `width` pixels wide drawn just inside `rect`, with corners of `radius`.
void drawFocusRing(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius = 0, qreal width = 2);

// A table that shows where the keyboard is while it has the focus: a ring inside its edge and an
// outline round the current row. The styles' own marks for a table are faint tints that few can
// see on a white background.
class FocusMarkedTableView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace ripwell
