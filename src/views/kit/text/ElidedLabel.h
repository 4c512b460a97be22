#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QString>

class QPainter;

namespace ripwell {

// One line of plain text that shortens itself with "…" to the width it is given, at the end, the
// start or in the middle (paths keep their last folder readable with a middle or head elision).
// When shortened and no tooltip was set, hovering shows the whole text.
class ElidedLabel : public QFrame {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setElideMode(Qt::TextElideMode mode);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The text as it is drawn at the current width.
    QString displayedText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A borderless button that looks like a link (link colour, underlined while hovered) and shows
// its plain text shortened like `ElidedLabel`. Used for folder paths and similar long values
// that open something when clicked.
class ElidedLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ElidedLinkButton(QWidget *parent = nullptr);
    explicit ElidedLinkButton(const QString &text, QWidget *parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);

    QString displayedText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;

    Qt::TextElideMode m_mode = Qt::ElideMiddle;
};

// Plain text wrapped at word boundaries to the label's width in at most a few lines: a text that
// needs more ends its last line in "…", and then shows whole as the tooltip (unless the owner set
// one). It reads as its whole text to assistive tools, however it is shortened.
class LinesLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinesLabel(int lines, QWidget *parent = nullptr);
    LinesLabel(const QString &text, int lines, QWidget *parent = nullptr);

    QString wholeText() const { return m_text; }
    void setWholeText(const QString &text);
    bool isElided() const;

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString shownAt(int width) const;
    void refresh();

    QString m_text;
    int m_lines;
};

// `text` wrapped at word boundaries to `width` in `font`, in at most `lines` lines: where it needs
// more, the last line ends in "…". The lines are joined with line breaks.
QString elidedToLines(const QString &text, const QFont &font, int width, int lines);

// `text` on one line: line breaks and tabs become spaces, so data with stray breaks can't push a
// label onto a second line.
QString singleLine(const QString &text);

// The direction `text` reads in: that of its first letter that has one, so an Arabic or a Hebrew
// title reads from the right whatever the window's direction; left to right when none has one.
Qt::LayoutDirection textDirection(const QString &text);

// The flags that draw a line of `text` in its own direction (for `QPainter::drawText` and
// `QStyle::drawItemText`), with `alignment` taken as a text of that direction takes it: a leading
// alignment puts the text where it begins. A "…" that shortened its end then shows where it was
// cut, at the left of a right-to-left text, not beside its first word.
int ownDirectionFlags(const QString &text, Qt::Alignment alignment);

// Draws `text` on one line in `rect`, shortened to its width with "…" as `mode` says, in the
// text's own direction.
void drawElidedLine(QPainter &painter, const QRect &rect, Qt::Alignment alignment, const QString &text,
                    Qt::TextElideMode mode = Qt::ElideRight);

} // namespace ripwell
