#include "views/kit/text/PlainWidgets.h"

#include "views/kit/look/Colors.h"

#include "platform/RipwellText.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/look/SegmentButton.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

namespace ripwell {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTip(text));
    widget->setAccessibleDescription(text);
}

void nameByRowAndValue(QWidget *value, const QString &title, const QString &text)
{
    value->setAccessibleName(text.isEmpty() ? title : title + QStringLiteral(": ") + text);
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
    // A disabled widget keeps the style's dimmed text, as faint again as the colour is: a
    // secondary note must not read darker than the disabled controls around it.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        QColor disabled = palette.color(QPalette::Disabled, role);
        disabled.setAlphaF(disabled.alphaF() * color.alphaF());
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    widget->setPalette(palette);
}

namespace {

void applyDisabledAccent(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Disabled, QPalette::Highlight, SegmentButton::checkedFill(palette, false));
    widget->setPalette(palette);
}

class DisabledAccentKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange)
            applyDisabledAccent(static_cast<QWidget *>(watched));
        return false;
    }
};

class AccentKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            apply(static_cast<QPushButton *>(watched));
        return false;
    }

public:
    // Only a new accent or window colour restyles the button: the style sheet itself changes the
    // palette.
    void apply(QPushButton *button)
    {
        // The style sheet sets the button's own colours; the grey of the disabled button is
        // shaded from the colours around it.
        QPalette palette = button->palette();
        const QPalette around = button->parentWidget() ? button->parentWidget()->palette() : QApplication::palette();
        palette.setColor(QPalette::Window, around.color(QPalette::Active, QPalette::Window));
        palette.setColor(QPalette::Disabled, QPalette::WindowText,
                         around.color(QPalette::Disabled, QPalette::WindowText));
        const QString key = palette.color(QPalette::Highlight).name() + palette.color(QPalette::HighlightedText).name()
            + palette.color(QPalette::Window).name()
            + palette.color(QPalette::Disabled, QPalette::WindowText).name(QColor::HexArgb);
        if (key == m_applied)
            return;
        m_applied = key;
        fillWithAccent(button, palette);
    }

private:
    QString m_applied;
};

} // namespace

void makeProminent(QPushButton *button)
{
    auto *keeper = new AccentKeeper(button);
    keeper->apply(button);
    button->installEventFilter(keeper);
}

int standardButtonSpacing(const QWidget *widget)
{
    const QStyle *style = widget->style();
    int spacing =
        style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal, nullptr, widget);
    if (spacing < 0)
        spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, widget);
    return spacing > 0 ? spacing : 6;
}

void dimAccentWhenDisabled(QWidget *widget)
{
    applyDisabledAccent(widget);
    widget->installEventFilter(new DisabledAccentKeeper(widget));
}

void fillWithAccent(QPushButton *button, const QPalette &palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    // Disabled, the button loses the accent as a disabled segment does: a grey fill with the
    // disabled text, in light and dark schemes alike (a faded accent still reads as live on dark).
    const QColor disabledFill = SegmentButton::checkedFill(palette, false);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 4px 12px; }"
                       "QPushButton:hover { background-color: %4; }"
                       "QPushButton:pressed { background-color: %3; }"
                       "QPushButton:disabled { background-color: %5; color: %6; border-color: %7; }")
            .arg(accent.name(), palette.color(QPalette::HighlightedText).name(), accent.darker(125).name(),
                 accent.lighter(110).name(), disabledFill.name(),
                 SegmentButton::checkedText(palette, false).name(QColor::HexArgb), disabledFill.darker(115).name()));
    // The style sheet replaces the style's own focus drawing: its border is the ring's outer line,
    // one pixel wider than the border, the padding one narrower so that nothing moves. The
    // program's style adds the inner line over the fill, which it needs to know to stand out from.
    const FocusRingColors ring = focusRingColors(palette, accent, palette.color(QPalette::Window), 4.5);
    button->setStyleSheet(
        button->styleSheet()
        + QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: 3px 11px; }").arg(ring.outer.name()));
    setFocusRingFace(button, accent);
}

void addCloseShortcuts(QWidget *window)
{
    auto *close = new QAction(RipwellText::tr("Close"), window);
    close->setObjectName(QStringLiteral("closeWindow"));
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
    keys.append(QKeySequence::keyBindings(QKeySequence::Close));
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

void commitFocusedEditor()
{
    // The delegate of an item view commits its editor on focus out.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

void makeSeeThrough(QWidget *field)
{
    QPalette palette = field->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAutoFillBackground(false);
}

namespace {

// Shades the application palette's placeholder colour where it would not read; the colour is
// worked out from the text colour each time, so a switch from light to dark starts afresh.
void applyReadablePlaceholders()
{
    QPalette palette = QApplication::palette();
    bool changed = false;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor readable = Colors::placeholder(palette, group);
        if (palette.color(group, QPalette::PlaceholderText) != readable) {
            palette.setColor(group, QPalette::PlaceholderText, readable);
            changed = true;
        }
    }
    if (changed)
        QApplication::setPalette(palette);
}

class PlaceholderKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            applyReadablePlaceholders();
        return false;
    }
};

} // namespace

void keepPlaceholdersReadable()
{
    static PlaceholderKeeper *keeper = nullptr;
    if (!keeper) {
        keeper = new PlaceholderKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    applyReadablePlaceholders();
}

} // namespace ripwell
