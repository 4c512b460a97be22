/*
 * Builds and colours small standard widgets, leaving their ownership to the parent passed in.
 */
#include "views/kit/PlainWidgets.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace ripwell {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // By default a label guesses whether its text is markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Labels draw with the first role and fields with the second, so both are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void fillWithAccent(QPushButton *button, const QPalette &palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    QColor faded = accent;
    faded.setAlphaF(0.45);
    // The colours are written into the style sheet as they are now, so a changed palette needs
    // another call. The faded fill is named with its alpha, which the plain form would drop.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 4px 12px; }"
                       "QPushButton:hover { background-color: %4; }"
                       "QPushButton:pressed { background-color: %3; }"
                       "QPushButton:disabled { background-color: %5; }")
            .arg(accent.name(), palette.color(QPalette::HighlightedText).name(), accent.darker(125).name(),
                 accent.lighter(110).name(), faded.name(QColor::HexArgb)));
}

} // namespace ripwell
