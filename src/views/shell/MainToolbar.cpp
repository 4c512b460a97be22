#include "views/shell/MainToolbar.h"

#include "views/kit/look/Icons.h"
#include "views/kit/look/SegmentButton.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace ripwell {

namespace {

QWidget *spacer(QWidget *parent)
{
    auto *space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

QToolButton *segment(const QString &text, QWidget *parent)
{
    return new SegmentButton(text, parent);
}

QAction *toolAction(const QString &symbol, const QString &text, const QString &help, QObject *parent)
{
    auto *action = new QAction(Icons::get(symbol), text, parent);
    action->setToolTip(help.toHtmlEscaped());
    action->setStatusTip(help);
    return action;
}

// The width `button` asks for with its text beside its symbol, whatever it shows now.
int widthWithText(const QToolButton *button)
{
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.toolButtonStyle = Qt::ToolButtonTextBesideIcon;
    option.iconSize = button->iconSize();
    option.icon = button->icon();
    option.text = button->text();
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    const QSize content(option.iconSize.width() + 4 + text.width(), std::max(option.iconSize.height(), text.height()));
    option.rect.setSize(content);
    return button->style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, button).width();
}

// Puts `widget` right after `anchor` in the window's Tab order. A button the bar makes for an
// item added later joins the end of the window's Tab order, after the content; Tab should meet
// it where it stands on the bar. (setTabOrder leaves alone an anchor that never takes the
// focus, so the anchor, a spacer, takes it for the moment.)
void placeAfterInTabOrder(QWidget *anchor, QWidget *widget)
{
    const Qt::FocusPolicy policy = anchor->focusPolicy();
    anchor->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(anchor, widget);
    anchor->setFocusPolicy(policy);
}

} // namespace

MainToolbar::MainToolbar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("mainToolbar"));
    setWindowTitle(tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    toggleViewAction()->setVisible(false);

    m_leadingSpace = new QWidget(this);
    m_leadingSpace->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_leadingSpace->setFixedWidth(0);
    m_leadingEnd = addWidget(m_leadingSpace);

    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("page"));
    m_page->setAccessibleName(tr("Page"));
    auto *pageLayout = new QHBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_disc = segment(tr("Disc"), m_page);
    m_library = segment(tr("Library"), m_page);
    pageLayout->addWidget(m_disc);
    pageLayout->addWidget(m_library);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    m_segments->addButton(m_disc);
    m_segments->addButton(m_library);
    m_disc->setChecked(true);
    addWidget(m_page);

    m_trailingSpace = spacer(this);
    addWidget(m_trailingSpace);

    m_eject = toolAction(QStringLiteral("eject"), tr("Eject"), tr("Eject the disc"), this);
    m_ripOptions =
        toolAction(QStringLiteral("slider.horizontal.3"), tr("Rip Options"), tr("Show or hide the rip options"), this);
    m_moveLibrary = toolAction(QStringLiteral("externaldrive.badge.plus"), tr("Move Library…"),
                               tr("Move your library to another folder or drive"), this);
    addAction(m_eject);
    addAction(m_ripOptions);
    addAction(m_moveLibrary);
    // The button that opens the items a narrow window has no room for.
    if (auto *more = findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More Items"));
    // The panel's button shows whether the panel is open, to the eye and to assistive tools.
    m_ripOptions->setCheckable(true);
    // Icon-only presentations still read their text to assistive tools; Tab reaches each button,
    // as a click does.
    for (QAction *action : {m_eject, m_ripOptions, m_moveLibrary}) {
        if (QWidget *button = widgetForAction(action)) {
            button->setAccessibleName(action->text());
            button->setFocusPolicy(Qt::TabFocus);
        }
    }

    // The segment's checked state is what the mouse, the keyboard and an assistive tool's toggle
    // action all change (the last emits no click), so the switch follows that state.
    connect(m_segments, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *segment, bool checked) {
        if (!checked || m_applying)
            return;
        const bool disc = segment == m_disc;
        if (disc != m_showsDisc)
            emit sectionChosen(disc);
        // The model decides; apply() shows what it chose.
        showSection(m_showsDisc);
    });
}

void MainToolbar::apply(const WindowState &state)
{
    m_showsDisc = state.discSection;
    showSection(state.discSection);
    m_eject->setVisible(WindowRules::showsEject(state));
    m_eject->setEnabled(WindowRules::ejectEnabled(state));
    m_ripOptions->setVisible(WindowRules::showsRipOptions(state));
    m_ripOptions->setChecked(WindowRules::showsOptionsPanel(state));
    m_moveLibrary->setVisible(WindowRules::showsMoveLibrary(state));
    m_moveLibrary->setEnabled(WindowRules::moveLibraryEnabled(state));
    centrePageLater();
}

void MainToolbar::showSection(bool disc)
{
    const QScopedValueRollback applying(m_applying, true);
    const bool hadFocus = m_disc->hasFocus() || m_library->hasFocus();
    m_disc->setChecked(disc);
    m_library->setChecked(!disc);
    // Like a group of radio buttons, the switch is one Tab stop, at the section shown; the arrow
    // keys choose the other one, and the keyboard goes with the choice.
    m_disc->setFocusPolicy(disc ? Qt::TabFocus : Qt::NoFocus);
    m_library->setFocusPolicy(disc ? Qt::NoFocus : Qt::TabFocus);
    if (hadFocus)
        (disc ? m_disc : m_library)->setFocus(Qt::TabFocusReason);
}

void MainToolbar::setScreenActions(const QList<QAction *> &actions, const QList<QAction *> &primary)
{
    QList<QAction *> wantedPrimary;
    for (QAction *action : actions) {
        if (primary.contains(action))
            wantedPrimary.append(action);
    }
    QList<QAction *> shownPrimary;
    for (const QPointer<QAction> &action : std::as_const(m_primaryScreenActions)) {
        if (action)
            shownPrimary.append(action);
    }
    if (actions == screenActions() && wantedPrimary == shownPrimary)
        return;
    for (const QPointer<QAction> &action : std::as_const(m_screenActions)) {
        if (action)
            removeAction(action);
    }
    m_screenActions.clear();
    m_primaryScreenActions.clear();
    // Tab goes as the eye does: the leading items, the switch, the trailing items, the content.
    QWidget *leadingPlace = m_leadingSpace;
    QWidget *trailingPlace = m_trailingSpace;
    for (QAction *action : actions) {
        const bool isPrimary = wantedPrimary.contains(action);
        insertAction(isPrimary ? m_eject : m_leadingEnd, action);
        if (QWidget *button = widgetForAction(action)) {
            button->setAccessibleName(action->text());
            button->setFocusPolicy(Qt::TabFocus);
            QWidget *&place = isPrimary ? trailingPlace : leadingPlace;
            placeAfterInTabOrder(place, button);
            place = button;
        }
        m_screenActions.append(action);
        if (isPrimary)
            m_primaryScreenActions.append(action);
    }
    centrePageLater();
}

QList<QAction *> MainToolbar::trailingActions() const
{
    QList<QAction *> list;
    for (const QPointer<QAction> &action : m_primaryScreenActions) {
        if (action)
            list.append(action);
    }
    list << m_eject << m_ripOptions << m_moveLibrary;
    return list;
}

bool MainToolbar::event(QEvent *event)
{
    const bool handled = QToolBar::event(event);
    // Items come, go and change size through the bar's layout; the space is measured after it.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        centrePageLater();
    return handled;
}

void MainToolbar::paintEvent(QPaintEvent *)
{
    // Nothing: the style's panel (a gradient and a line of its own) would stand apart from the
    // window and double the hairline under the bar.
}

void MainToolbar::centrePageLater()
{
    // Measured once the bar has laid its items out.
    if (m_centring)
        return;
    m_centring = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_centring = false;
            centrePage();
        },
        Qt::QueuedConnection);
}

void MainToolbar::centrePage()
{
    const int spacing = style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this);
    fitTexts(spacing);
    // The leading items end where the leading space begins, whatever its width.
    const int leadingEnd = m_leadingSpace->isVisible() ? m_leadingSpace->geometry().left() : 0;
    int trailing = 0;
    for (QAction *action : trailingActions()) {
        QWidget *button = widgetForAction(action);
        if (action->isVisible() && button)
            trailing += button->sizeHint().width() + spacing;
    }
    const int pageWidth = m_page->sizeHint().width();
    const int centred = (width() - pageWidth) / 2 - leadingEnd - spacing;
    // Never so far that the trailing items lose their room.
    const int room = width() - leadingEnd - 2 * spacing - pageWidth - trailing - 2 * spacing;
    const int wanted = qMax(0, qMin(centred, room));
    if (m_leadingSpace->width() != wanted || m_leadingSpace->minimumWidth() != wanted)
        m_leadingSpace->setFixedWidth(wanted);
}

void MainToolbar::fitTexts(int spacing)
{
    // Texts beside the symbols while the items of either side fit beside the centred switch;
    // symbols alone (their texts stay their names and tooltips) where the window is too narrow,
    // so that no item is pushed into the overflow menu and the switch stays in the middle.
    QList<QToolButton *> leading;
    QList<QToolButton *> trailing;
    const QList<QAction *> trailingItems = trailingActions();
    for (QAction *action : screenActions()) {
        if (trailingItems.contains(action))
            continue;
        if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)); button && action->isVisible())
            leading.append(button);
    }
    for (QAction *action : trailingItems) {
        if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)); button && action->isVisible())
            trailing.append(button);
    }
    const auto needed = [spacing](const QList<QToolButton *> &buttons) {
        int sum = 0;
        for (const QToolButton *button : buttons)
            sum += widthWithText(button) + spacing;
        return sum;
    };
    const int margins = 2
        * (style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this)
           + style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this));
    const int side = (width() - margins - m_page->sizeHint().width()) / 2 - spacing;
    const bool texts = needed(leading) <= side && needed(trailing) <= side;
    for (QToolButton *button : leading + trailing)
        button->setToolButtonStyle(texts ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

QList<QAction *> MainToolbar::screenActions() const
{
    QList<QAction *> list;
    for (const QPointer<QAction> &action : m_screenActions) {
        if (action)
            list.append(action);
    }
    return list;
}

} // namespace ripwell
