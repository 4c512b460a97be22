#include "views/disc/OptionsSection.h"

#include "views/kit/text/PlainWidgets.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/text/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QEvent>
#include <QFormLayout>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// Sized to its longest item, and at the least to the item it shows: a form puts it under its
// label rather than beside it when the two don't fit side by side. Only where even that is too
// narrow is its text shortened with "…" and shown whole as the tooltip.
class ShrinkingCombo : public QComboBox {
public:
    explicit ShrinkingCombo(QWidget *parent) : QComboBox(parent)
    {
        connect(this, &QComboBox::currentIndexChanged, this, [this] {
            updateGeometry();
            updateToolTip();
        });
    }

    QSize minimumSizeHint() const override
    {
        QSize size = QComboBox::minimumSizeHint();
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        // The value and a pixel either side, as the style draws it.
        const QSize value(fontMetrics().horizontalAdvance(currentText()) + icon + 2, fontMetrics().height());
        size.setWidth(std::max(style()->sizeFromContents(QStyle::CT_ComboBox, &option, value, this).width(),
                               fontMetrics().averageCharWidth() * 8 + 40));
        return size;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - icon);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QComboBox::resizeEvent(event);
        updateToolTip();
    }

private:
    void updateToolTip()
    {
        const bool shortened = width() < sizeHint().width();
        setToolTip(shortened ? currentText() : QString());
    }
};

// A check box whose text gives way, shortened with "…", where there is no room for it whole.
class ShrinkingCheckBox : public QCheckBox {
public:
    ShrinkingCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
    {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize minimumSizeHint() const override
    {
        QSize size = QCheckBox::minimumSizeHint();
        const int shortest = sizeHint().width() - fontMetrics().horizontalAdvance(text())
            + fontMetrics().horizontalAdvance(QStringLiteral("Xxxx…"));
        size.setWidth(std::min(size.width(), shortest));
        return size;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, label.width());
        painter.drawControl(QStyle::CE_CheckBox, option);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QCheckBox::resizeEvent(event);
        setToolTip(width() < sizeHint().width() ? text() : QString());
    }
};

} // namespace

QCheckBox *OptionsSection::makeToggle(const QString &text, QWidget *parent)
{
    return new ShrinkingCheckBox(text, parent);
}

QComboBox *OptionsSection::makeCombo(QWidget *parent)
{
    auto *combo = new ShrinkingCombo(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

OptionsHeader::OptionsHeader(const QString &title, QWidget *parent) : QLabel(title, parent)
{
    setTextFormat(Qt::PlainText);
    QFont font = Typography::font(Typography::Style::Subheadline);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    updateColor();
}

void OptionsHeader::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A theme change brings a new window text colour; the secondary one follows it.
    if (event->type() == QEvent::ApplicationPaletteChange)
        updateColor();
}

void OptionsHeader::updateColor()
{
    setTextColor(this, Colors::hierarchical(Colors::Level::Secondary));
}

OptionsSection::OptionsSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    setAccessibleName(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);

    m_header = new OptionsHeader(title, this);
    m_layout->addWidget(m_header);

    m_box = new QWidget(this);
    m_form = new QFormLayout(m_box);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setHorizontalSpacing(12);
    m_form->setVerticalSpacing(8);
    m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // A row too long for the panel (a larger default font) puts its control under its label.
    m_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_layout->addWidget(m_box);
}

QString OptionsSection::title() const
{
    return m_header->text();
}

QLabel *OptionsSection::addRow(const QString &label, QWidget *field)
{
    auto *labelWidget = new QLabel(label, m_box);
    labelWidget->setTextFormat(Qt::PlainText);
    labelWidget->setBuddy(field);
    // A control reads its own value (a pop-up its choice); a text shown as the row's value is read
    // with the row's title, or the value would go unheard.
    if (auto *value = qobject_cast<QLabel *>(field))
        nameByRowAndValue(value, label, value->text());
    else if (field->accessibleName().isEmpty())
        field->setAccessibleName(label);
    m_form->addRow(labelWidget, field);
    return labelWidget;
}

void OptionsSection::addWideRow(QWidget *widget)
{
    widget->setParent(m_box);
    m_form->addRow(widget);
}

QLabel *OptionsSection::addNote(const QString &text)
{
    QLabel *note = makeNote(text, m_box);
    m_form->addRow(note);
    return note;
}

QLabel *OptionsSection::setFooter(const QString &text)
{
    if (!m_footer) {
        m_footer = makeNote(text, this);
        m_layout->addWidget(m_footer);
    }
    m_footer->setText(text);
    return m_footer;
}

QLabel *OptionsSection::makeNote(const QString &text, QWidget *parent)
{
    auto *note = new QLabel(text, parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(Typography::font(Typography::Style::Caption));
    setTextColor(note, Colors::hierarchical(Colors::Level::Secondary));
    note->setAccessibleName(text);
    return note;
}

} // namespace ripwell
