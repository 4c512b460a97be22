#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QTableView>

class QPainter;
class QRectF;

namespace ripwell {

// The contrast a focus mark needs against what it is drawn on, so that a person can find the
// keyboard focus at a glance.
inline constexpr qreal kFocusMarkContrast = 3.0;

// The colour of a focus mark drawn on `background`: the accent, darkened (on a light background)
// or lightened (on a dark one) until it reads as text would on it, comfortably above the 3:1 a
// mark needs.
QColor focusMarkColor(const QPalette &palette, const QColor &background);

// The colours of a focus ring drawn just inside a control's edge: `outer` lies on the control's
// frame and what is around it, `inner`, within it, on the control's face. Both are the same colour
// where one stands out from the face and from what is around alike; where none can (a mid-tone
// accent fill in a dark window: a colour 3:1 from both would need to be lighter than white), the
// outer line stands out from what is around and the inner one from the face.
struct FocusRingColors {
    QColor outer;
    QColor inner;
};

// The ring of a control filled with `face` on `around` (the same colour for a control that is
// drawn on the window, a check box or a slider): the accent, or the text colour where the accent
// would read as the accent frame the style gives a default button, shaded until the outer line
// stands `contrast` from what is around and the inner one at least kFocusMarkContrast from the
// face.
FocusRingColors focusRingColors(const QPalette &palette, const QColor &face, const QColor &around,
                                qreal contrast = kFocusMarkContrast);
// The same for a face of several colours where the inner line lies (a gradient, a bevel's light
// line): the inner line stands out from each of them.
FocusRingColors focusRingColors(const QPalette &palette, const QList<QColor> &faces, const QColor &around,
                                qreal contrast = kFocusMarkContrast);

// The colour a control's face is filled with, for a control the style doesn't fill from the
// palette (a button whose style sheet fills it with the accent): its ring then stands out from
// that fill.
void setFocusRingFace(QWidget *control, const QColor &face);
// The colour set with setFocusRingFace, or an invalid colour.
QColor focusRingFace(const QWidget *control);

// A ring `width` pixels wide drawn just inside `rect`, with corners of `radius`.
void drawFocusRing(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius = 0, qreal width = 2);
// The two lines of `colors` just inside `rect`: the outer one `outerWidth` pixels wide, the inner
// one `innerWidth` pixels wide within it.
void drawFocusRing(QPainter &painter, const QRectF &rect, const FocusRingColors &colors, qreal radius, qreal outerWidth,
                   qreal innerWidth);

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
