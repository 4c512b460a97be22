#include "views/shell/RootView.h"

#include "app/AppModel.h"

#include "views/kit/look/Animations.h"
#include "views/kit/look/Colors.h"
#include "views/kit/focus/StepFocus.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// The options panel sits on a faint tint of the text colour, so it reads as a side area on light
// and dark palettes alike.
class TintedPanel : public QWidget {
public:
    using QWidget::QWidget;

    // The panel's content keeps the panel's full width while the panel slides in or out, so it
    // moves in from the edge rather than being squeezed.
    void setContent(QWidget *content)
    {
        m_content = content;
        content->setParent(this);
        placeContent();
        content->show();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeContent(); }

    // The tint is painted over the window colour rather than set in the palette: a palette the
    // panel changed itself would be tinted again on every palette change, until it turned black.
    void paintEvent(QPaintEvent *) override
    {
        const QPalette p = palette();
        const QColor base = p.color(QPalette::Window);
        const QColor tint = Colors::primaryAt(p, 0.07);
        // Blend the tint onto the window colour; a translucent fill would show what lies beneath.
        const qreal a = tint.alphaF();
        const QColor mixed =
            QColor::fromRgbF(base.redF() * (1 - a) + tint.redF() * a, base.greenF() * (1 - a) + tint.greenF() * a,
                             base.blueF() * (1 - a) + tint.blueF() * a);
        QPainter(this).fillRect(rect(), mixed);
    }

private:
    void placeContent()
    {
        if (m_content)
            m_content->setGeometry(0, 0, RootView::optionsPanelWidth, height());
    }

    QPointer<QWidget> m_content;
};

// The bar's place under the section's screen: the bar keeps its height and sits on the bottom
// margin, so while the place grows it rises in from the bottom edge.
class PlayerBarPlace : public QWidget {
public:
    static constexpr int kSide = 16;
    static constexpr int kBottom = 12;

    using QWidget::QWidget;

    void setBar(QWidget *bar)
    {
        m_bar = bar;
        bar->setParent(this);
        place();
        bar->show();
        updateGeometry();
    }

    int fullHeight() const { return m_bar ? m_bar->sizeHint().height() + kBottom : 0; }
    QSize sizeHint() const override { return QSize(m_bar ? m_bar->sizeHint().width() + 2 * kSide : 0, fullHeight()); }
    // Shown, the place needs the whole bar: the screen above gives way, never the bar. While it
    // slides the animated maximum bounds it.
    QSize minimumSizeHint() const override
    {
        return QSize(m_bar ? m_bar->minimumSizeHint().width() + 2 * kSide : 0, std::min(fullHeight(), maximumHeight()));
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

private:
    void place()
    {
        if (!m_bar)
            return;
        const int barHeight = m_bar->sizeHint().height();
        m_bar->setGeometry(kSide, height() - kBottom - barHeight, std::max(0, width() - 2 * kSide), barHeight);
    }

    QPointer<QWidget> m_bar;
};

// Shows or hides `widget` by growing or shrinking its width or height between 0 and `full`, with
// a fade, through the animation switch; at once while animations are off or the window isn't
// on screen. A new call takes over from a running one where it stands.
void reveal(QWidget *widget, bool shown, Qt::Orientation orientation, int full, int milliseconds)
{
    const char *property = orientation == Qt::Horizontal ? "maximumWidth" : "maximumHeight";
    if (auto *running = widget->findChild<QVariantAnimation *>(QStringLiteral("reveal"), Qt::FindDirectChildrenOnly)) {
        running->stop();
        delete running;
    }
    const auto finish = [widget, property, shown] {
        widget->setProperty(property, QWIDGETSIZE_MAX);
        widget->setGraphicsEffect(nullptr);
        widget->setVisible(shown);
    };
    const bool animates = Animations::enabled() && widget->window()->isVisible() && full > 0;
    if (!animates || (shown == widget->isVisible() && !widget->graphicsEffect())) {
        finish();
        return;
    }
    const int from = widget->isVisible() ? (orientation == Qt::Horizontal ? widget->width() : widget->height()) : 0;
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(widget);
        fade->setOpacity(from / qreal(full));
        widget->setGraphicsEffect(fade);
    }
    widget->setProperty(property, from);
    widget->setVisible(true);
    auto *animation = new QVariantAnimation(widget);
    animation->setObjectName(QStringLiteral("reveal"));
    animation->setDuration(Animations::duration(milliseconds));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(shown ? full : 0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [widget, property, full](const QVariant &value) {
                         widget->setProperty(property, value.toInt());
                         if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
                             effect->setOpacity(value.toInt() / qreal(full));
                     });
    QObject::connect(animation, &QVariantAnimation::finished, widget, finish);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The springs the transitions were designed with, as the time they take to settle.
constexpr int kPanelMs = 250;
constexpr int kPlayerBarMs = 450;

QFrame *line(QFrame::Shape shape, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    QPalette p = frame->palette();
    p.setColor(QPalette::WindowText, Colors::tertiary(p));
    frame->setPalette(p);
    return frame;
}

} // namespace

RootView::RootView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rootView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(line(QFrame::HLine, this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);

    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("mainColumn"));
    auto *columnLayout = new QVBoxLayout(m_column);
    // At least this wide, and wider where a screen needs it (a larger default font): a minimum
    // set on the column itself would let the layout squeeze the screen and cut its right side.
    columnLayout->addStrut(columnMinimumWidth);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_sections = new QStackedWidget(m_column);
    m_sections->setObjectName(QStringLiteral("sections"));
    // The screens get at least this high, and more where one needs it, and the player bar comes
    // below that: a minimum set on the column or the stack itself would override what their
    // layouts need, and at the window's smallest the bar would slide out of the window.
    auto *sectionsRow = new QHBoxLayout;
    sectionsRow->setContentsMargins(0, 0, 0, 0);
    sectionsRow->addStrut(columnMinimumHeight);
    sectionsRow->addWidget(m_sections);
    columnLayout->addLayout(sectionsRow, 1);

    m_playerBarHost = new PlayerBarPlace(m_column);
    m_playerBarHost->setObjectName(QStringLiteral("playerBarHost"));
    m_playerBarHost->hide();
    columnLayout->addWidget(m_playerBarHost);
    row->addWidget(m_column, 1);

    m_divider = line(QFrame::VLine, this);
    m_divider->hide();
    row->addWidget(m_divider);

    auto *panel = new TintedPanel(this);
    m_panel = panel;
    m_panel->setObjectName(QStringLiteral("optionsPanel"));
    m_panel->setMinimumWidth(0);
    m_panel->setFixedWidth(optionsPanelWidth);
    m_panel->hide();
    row->addWidget(m_panel);
}

void RootView::setScreens(QWidget *discScreen, QWidget *libraryScreen)
{
    if (m_discScreen) {
        m_sections->removeWidget(m_discScreen);
        m_discScreen->deleteLater();
    }
    if (m_libraryScreen) {
        m_sections->removeWidget(m_libraryScreen);
        m_libraryScreen->deleteLater();
    }
    m_discScreen = discScreen;
    m_libraryScreen = libraryScreen;
    m_sections->addWidget(discScreen);
    m_sections->addWidget(libraryScreen);
    showCurrentScreen();
}

void RootView::setOptionsPanel(QWidget *panel)
{
    if (m_panelContent)
        m_panelContent->deleteLater();
    m_panelContent = panel;
    static_cast<TintedPanel *>(m_panel)->setContent(panel);
}

void RootView::setPlayerBar(QWidget *bar)
{
    if (m_playerBar)
        m_playerBar->deleteLater();
    m_playerBar = bar;
    static_cast<PlayerBarPlace *>(m_playerBarHost)->setBar(bar);
}

void RootView::showSection(AppSection section)
{
    m_showsDisc = section == AppSection::disc;
    showCurrentScreen();
}

void RootView::showCurrentScreen()
{
    QWidget *screen = m_showsDisc ? m_discScreen : m_libraryScreen;
    if (!screen || m_sections->currentWidget() == screen) {
        if (screen)
            m_sections->setCurrentWidget(screen);
        return;
    }
    // The keyboard goes with the screen when the one that goes had it (a command such as Ctrl+2
    // from the disc screen): left to the stack, it lands on a hidden control or the screen's
    // container, which no one can see or hear.
    QWidget *going = m_sections->currentWidget();
    QWidget *focused = window()->focusWidget();
    const bool hadKeyboard = going && focused && going->isAncestorOf(focused);
    m_sections->setCurrentWidget(screen);
    if (hadKeyboard)
        focusShownScreen(screen);
}

void RootView::setOptionsPanelShown(bool shown)
{
    if (shown == m_panelWanted && shown == !m_panel->isHidden())
        return;
    m_panelWanted = shown;
    // The panel slides in from the trailing edge; the fixed width is the panel's own, the
    // animation only narrows it.
    m_divider->setVisible(shown);
    reveal(m_panel, shown, Qt::Horizontal, optionsPanelWidth, kPanelMs);
}

// Whether it is meant to show, even while the window itself is hidden or the panel still slides.
bool RootView::isOptionsPanelShown() const
{
    return m_panelWanted;
}

void RootView::setPlayerBarShown(bool shown)
{
    if (shown == m_playerBarWanted && shown == !m_playerBarHost->isHidden())
        return;
    m_playerBarWanted = shown;
    reveal(m_playerBarHost, shown, Qt::Vertical, static_cast<PlayerBarPlace *>(m_playerBarHost)->fullHeight(),
           kPlayerBarMs);
}

bool RootView::isPlayerBarShown() const
{
    return m_playerBarWanted;
}

} // namespace ripwell
