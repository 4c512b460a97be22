/*
 * Lays out a symbol, a title, a description and a row of buttons in a column centred both ways.
 * The setters fill the labels and hide those left empty, so the column closes up around what
 * remains. The symbol is a pixmap tinted in a fixed colour, so it is drawn again when the symbol
 * or the palette changes.
 */
#include "views/kit/look/EmptyStateWidget.h"

#include "views/kit/look/Colors.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ripwell {

namespace {
constexpr int kSymbolSide = 48;
constexpr int kMaxTextWidth = 380;
} // namespace

// Members are initialised in the order the class declares them, so m_buttonRow exists by the time
// its layout is made.
EmptyStateWidget::EmptyStateWidget(QWidget *parent)
    : QWidget(parent), m_symbolLabel(new QLabel(this)), m_title(new QLabel(this)), m_description(new QLabel(this)),
      m_buttonRow(new QWidget(this)), m_buttons(new QHBoxLayout(m_buttonRow))
{
    m_symbolLabel->setAlignment(Qt::AlignCenter);

    for (QLabel *label : {m_title, m_description}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_title->setFont(Typography::font(Typography::Style::Title2));
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);

    m_buttons->setContentsMargins(0, 6, 0, 0);
    m_buttons->setSpacing(8);
    // An empty row would still take up its margin and the column's spacing; addButton shows it and
    // clearButtons hides it again.
    m_buttonRow->hide();

    // The texts wrap within a column of limited width that sits in the middle; the column takes
    // the whole width up to that limit, so wrapped lines get the height they need.
    auto *content = new QWidget(this);
    content->setMaximumWidth(kMaxTextWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_symbolLabel->setParent(content);
    m_title->setParent(content);
    m_description->setParent(content);
    m_buttonRow->setParent(content);
    column->addWidget(m_symbolLabel, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addWidget(m_buttonRow, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The stretch of 100 against 1 gives the column nearly all the width until it reaches its
    // maximum, then the sides share the rest. In a row 1000 wide, 380 go to the column and 310 to
    // either side.
    row->addWidget(content, 100);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    // No symbol is set yet, so this also hides the symbol's label.
    updateColors();
}

EmptyStateWidget::EmptyStateWidget(const QString &symbol, const QString &title, const QString &description,
                                   QWidget *parent)
    : EmptyStateWidget(parent)
{
    setSymbol(symbol);
    setTitle(title);
    setDescription(description);
}

void EmptyStateWidget::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateSymbol();
}

void EmptyStateWidget::setTitle(const QString &title)
{
    m_title->setText(title);
    // The layout skips a hidden label together with its spacing, so an empty title leaves no gap.
    m_title->setVisible(!title.isEmpty());
    setAccessibleName(title);
}

QString EmptyStateWidget::title() const
{
    return m_title->text();
}

void EmptyStateWidget::setDescription(const QString &description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
    setAccessibleDescription(description);
}

QString EmptyStateWidget::description() const
{
    return m_description->text();
}

QPushButton *EmptyStateWidget::addButton(const QString &text, std::function<void()> onClicked)
{
    auto *button = new QPushButton(text, m_buttonRow);
    button->setAccessibleName(text);
    // An empty function can't be called, so nothing is connected then; the caller can still
    // connect to the button returned.
    if (onClicked)
        connect(button, &QPushButton::clicked, this, [handler = std::move(onClicked)] { handler(); });
    m_buttons->addWidget(button);
    m_buttonRow->show();
    return button;
}

void EmptyStateWidget::clearButtons()
{
    // Taking an item out of the layout leaves its widget a child of the row, so both are deleted
    // here. Pointers that addButton returned are invalid afterwards.
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_buttonRow->hide();
}

void EmptyStateWidget::changeEvent(QEvent *event)
{
    // The new colours go to the child labels, not to this widget, so they don't bring another
    // palette change here.
    if (event->type() == QEvent::PaletteChange)
        updateColors();
    QWidget::changeEvent(event);
}

void EmptyStateWidget::updateSymbol()
{
    const QPixmap pixmap = m_symbol.isEmpty()
        ? QPixmap()
        : Icons::pixmap(m_symbol, QSize(kSymbolSide, kSymbolSide), Colors::secondary(palette()), devicePixelRatioF());
    m_symbolLabel->setPixmap(pixmap);
    // The pixmap is null for an empty symbol and for a name without a drawing; the label is hidden
    // in both cases.
    m_symbolLabel->setVisible(!pixmap.isNull());
}

void EmptyStateWidget::updateColors()
{
    QPalette secondary = m_description->palette();
    // The colour is derived from this widget's palette, not the label's, so repeated calls don't
    // fade it further.
    secondary.setColor(QPalette::WindowText, Colors::secondary(palette()));
    m_description->setPalette(secondary);
    updateSymbol();
}

} // namespace ripwell
