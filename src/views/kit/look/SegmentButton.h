#pragma once

#include <QToolButton>

namespace ripwell {

// One segment of a segmented control (a row of exclusive checkable buttons). The checked segment
// is filled with the highlight colour and its text drawn in the highlighted-text colour, so it
// reads as chosen in every palette; styles draw a checked tool button as a faint bevel that dark
// themes all but hide.
class SegmentButton : public QToolButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString &text, QWidget *parent = nullptr);

    // The fill of a checked segment in `palette`: the highlight, faded while disabled.
    static QColor checkedFill(const QPalette &palette, bool enabled);
    // The text on that fill.
    static QColor checkedText(const QPalette &palette, bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;
    // In a group, the arrow keys choose the segment before or after this one.
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace ripwell
