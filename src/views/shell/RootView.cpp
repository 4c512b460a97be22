#include "views/shell/RootView.h"

#include "views/kit/Colors.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// The options panel sits on a faint tint of the text colour, so it reads as a side area on light
// and dark palettes alike.
class TintedPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The tint is painted over the window colour rather than set in the palette: a palette the
    // panel changed itself would be tinted again on every palette change, until it turned black.
    void paintEvent(QPaintEvent *) override
    {
        const QPalette p = palette();
        const QColor base = p.color(QPalette::Window);
        const QColor tint = Colors::primaryAt(p, 0.07);
        // Blend the tint onto the window colour; a translucent fill would show what lies beneath.
        const qreal a = tint.alphaF();
        const QColor mixed = QColor::fromRgbF(base.redF() * (1 - a) + tint.redF() * a,
                                              base.greenF() * (1 - a) + tint.greenF() * a,
                                              base.blueF() * (1 - a) + tint.blueF() * a);
        QPainter(this).fillRect(rect(), mixed);
    }
};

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

RootView::RootView(QWidget *parent)
    : QWidget(parent)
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
    m_column->setMinimumSize(columnMinimumWidth, columnMinimumHeight);
    auto *columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_sections = new QStackedWidget(m_column);
    m_sections->setObjectName(QStringLiteral("sections"));
    columnLayout->addWidget(m_sections, 1);

    m_playerBarHost = new QWidget(m_column);
    m_playerBarHost->setObjectName(QStringLiteral("playerBarHost"));
    m_playerBarLayout = new QVBoxLayout(m_playerBarHost);
    m_playerBarLayout->setContentsMargins(16, 0, 16, 12);
    m_playerBarHost->hide();
    columnLayout->addWidget(m_playerBarHost);
    row->addWidget(m_column, 1);

    m_divider = line(QFrame::VLine, this);
    m_divider->hide();
    row->addWidget(m_divider);

    auto *panel = new TintedPanel(this);
    m_panel = panel;
    m_panel->setObjectName(QStringLiteral("optionsPanel"));
    m_panel->setFixedWidth(optionsPanelWidth);
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panel->hide();
    row->addWidget(m_panel);
}

void RootView::setScreens(QWidget *discScreen, QWidget *libraryScreen)
{
    const bool disc = showsDiscSection();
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
    showSection(disc);
}

void RootView::setOptionsPanel(QWidget *panel)
{
    if (m_panelContent)
        m_panelContent->deleteLater();
    m_panelContent = panel;
    m_panelLayout->addWidget(panel);
}

void RootView::setPlayerBar(QWidget *bar)
{
    if (m_playerBar)
        m_playerBar->deleteLater();
    m_playerBar = bar;
    m_playerBarLayout->addWidget(bar);
}

void RootView::showSection(bool disc)
{
    m_showsDisc = disc;
    QWidget *screen = disc ? m_discScreen : m_libraryScreen;
    if (screen)
        m_sections->setCurrentWidget(screen);
}

bool RootView::showsDiscSection() const { return m_showsDisc; }

void RootView::setOptionsPanelShown(bool shown)
{
    m_divider->setVisible(shown);
    m_panel->setVisible(shown);
}

// Whether it is meant to show, even while the window itself is hidden.
bool RootView::isOptionsPanelShown() const { return !m_panel->isHidden(); }

void RootView::setPlayerBarShown(bool shown) { m_playerBarHost->setVisible(shown); }

bool RootView::isPlayerBarShown() const { return !m_playerBarHost->isHidden(); }

} // namespace ripwell
