#pragma once

#include <QLabel>

namespace ripwell {

// A one-line plain-text label for figures that change in place (times, percentages, byte counts):
// every digit takes the width of the font's widest digit, so the text doesn't shift or change
// width as the numbers tick, whether or not the font's own digits are of equal width.
class TabularLabel : public QLabel {
    Q_OBJECT

public:
    explicit TabularLabel(QWidget *parent = nullptr);
    explicit TabularLabel(const QString &text, QWidget *parent = nullptr);

    // The width `text` takes in `metrics` with every digit as wide as the widest.
    static int tabularWidth(const QString &text, const QFontMetricsF &metrics);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ripwell
