/*
 * Shows the disc section as a stack of pages kept in step with the app model. A changed disc state
 * reaches refreshState(), which picks the page; changes of the rip's running state or summary
 * reach refreshCard(), which enables or disables the buttons that open a disc and shows or hides
 * the progress card. Button presses go the other way, to the model, through a guarded pointer that
 * is tested before use. A single-shot timer and an event filter on the application work as a pair:
 * both start when the ready page appears, and both end when the focus is taken off its fields or
 * the user acts first.
 */
#include "views/disc/DiscView.h"

#include "app/AppModel.h"
#include "app/RipSession.h"
#include "platform/Workspace.h"
#include "views/disc/AlbumHeader.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/disc/DiscScreenRules.h"
#include "views/disc/RipProgressCard.h"
#include "views/disc/TrackTable.h"
#include "views/kit/look/Animations.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/text/PlainWidgets.h"

#include <QApplication>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ripwell {

namespace {

constexpr int kCardSidePadding = 24;
constexpr int kCardBottomPadding = 16;
constexpr int kCardSlideMs = 500;

} // namespace

DiscView::DiscView(AppModel &model, QWidget *parent) : QWidget(parent), m_app(&model), m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("discView"));

    m_none = new EmptyStateWidget(QStringLiteral("opticaldisc"), tr("Insert an Audio CD"),
                                  noDiscDescription(model.hasCDDrive()), m_pages);
    m_none->setObjectName(QStringLiteral("none"));
    // Collected in m_openButtons so that refreshCard() can disable it while a rip runs.
    m_openButtons.append(m_none->addButton(tr("Open Audio CD…"), [this] {
        if (m_app)
            m_app->requestDiscAccess();
    }));

    // The title starts out empty because it names the volume; refreshState() sets it before it
    // switches to this page.
    m_needsAccess = new EmptyStateWidget(QStringLiteral("opticaldisc.fill"), QString(),
                                         tr("Ripwell needs your permission to read this disc."), m_pages);
    m_needsAccess->setObjectName(QStringLiteral("needsAccess"));
    QPushButton *allow = m_needsAccess->addButton(tr("Allow Access to This Disc…"), [this] {
        if (m_app)
            m_app->requestDiscAccess();
    });
    m_openButtons.append(allow);
    allow->setDefault(true);
    fillWithAccent(allow, allow->palette());

    m_failed = new EmptyStateWidget(QStringLiteral("exclamationmark.triangle"), tr("This Disc Can’t Be Read"),
                                    QString(), m_pages);
    m_failed->setObjectName(QStringLiteral("failed"));
    m_failed->addButton(tr("Try Again"), [this] {
        // The disc check runs on by itself; its outcome arrives as a new state.
        if (m_app)
            m_app->refreshDisc();
    });

    m_loading = new BusyPanel(tr("Reading the disc…"), m_pages);
    m_loading->setObjectName(QStringLiteral("loading"));

    m_ready = new QWidget(m_pages);
    m_ready->setObjectName(QStringLiteral("ready"));
    {
        auto *stack = new QVBoxLayout(m_ready);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        m_header = new AlbumHeader(model, m_ready);
        // The frame holds the card together with its padding, so hiding the frame or limiting its
        // height takes the padding away too and leaves no gap above the table.
        m_cardFrame = new QWidget(m_ready);
        auto *cardPadding = new QVBoxLayout(m_cardFrame);
        cardPadding->setContentsMargins(kCardSidePadding, 0, kCardSidePadding, kCardBottomPadding);
        m_card = new RipProgressCard(model.rip(), m_cardFrame);
        cardPadding->addWidget(m_card);
        m_table = new TrackTable(model, m_ready);
        stack->addWidget(m_header);
        stack->addWidget(m_cardFrame);
        // The table alone has a stretch factor: it takes the spare height, and gives some up while
        // the card slides in.
        stack->addWidget(m_table, 1);
    }
    m_card->setAlbum(model.album());
    connect(m_card, &RipProgressCard::viewLogRequested, this, [this](const RipReport &report) {
        if (m_app)
            m_app->setPresentedReport(report);
    });
    connect(m_card, &RipProgressCard::showInLibraryRequested, this, [this](const QUrl &folder) {
        if (m_app)
            m_app->openAlbum(folder);
    });
    connect(m_card, &RipProgressCard::showInFolderRequested, this, [](const QUrl &folder) { showInFolder(folder); });

    // The casts give the list's elements one common type, which the loop needs to deduce it. The
    // first page added becomes the current one, so currentWidget() is not null when refreshState()
    // and currentPage() read it.
    for (QWidget *page : {static_cast<QWidget *>(m_none), static_cast<QWidget *>(m_needsAccess),
                          static_cast<QWidget *>(m_failed), m_loading, m_ready})
        m_pages->addWidget(page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    m_focusTimer.setSingleShot(true);
    m_focusTimer.setInterval(focusClearDelayMs);
    connect(&m_focusTimer, &QTimer::timeout, this, [this] {
        // The timer has run out by itself, but the event filter is still on the application; this
        // call takes it off.
        stopFocusClear();
        takeFocusOffFields();
    });

    connect(&model, &AppModel::discStateChanged, this, &DiscView::refreshState);
    connect(&model, &AppModel::hasCDDriveChanged, this, [this] {
        if (m_app)
            m_none->setDescription(noDiscDescription(m_app->hasCDDrive()));
    });
    connect(&model, &AppModel::albumChanged, this, [this] {
        if (m_app)
            m_card->setAlbum(m_app->album());
    });
    connect(&model.rip(), &RipSession::isRunningChanged, this, &DiscView::refreshCard);
    connect(&model.rip(), &RipSession::summaryChanged, this, &DiscView::refreshCard);
    // The signals report only later changes, so the state the model already has is read once here.
    // The view is not visible yet, so the card appears or disappears without a slide.
    refreshCard();
    refreshState();
}

QString DiscView::currentPage() const
{
    return m_pages->currentWidget()->objectName();
}

void DiscView::refreshState()
{
    if (!m_app)
        return;
    const DiscState &state = m_app->discState();
    QWidget *page = m_none;
    switch (state.kind) {
    case DiscState::Kind::none:
        page = m_none;
        break;
    case DiscState::Kind::needsAccess:
        m_needsAccess->setTitle(needsAccessHeadline(state.volumeURL));
        page = m_needsAccess;
        break;
    case DiscState::Kind::failed:
        // The stored message, shown as it is.
        m_failed->setDescription(state.message);
        page = m_failed;
        break;
    case DiscState::Kind::loading:
        page = m_loading;
        break;
    case DiscState::Kind::ready:
        page = m_ready;
        break;
    }
    // Read before the switch. A second ready state in a row must not start the wait again, or it
    // could take the focus from a field the user has since begun to edit.
    const bool wasReady = m_pages->currentWidget() == m_ready;
    m_pages->setCurrentWidget(page);
    if (page == m_ready && !wasReady) {
        // No header field should start out being edited: the focus is taken off shortly after.
        startFocusClear();
    } else if (page != m_ready && wasReady && m_focusTimer.isActive()) {
        // The page was left before the wait was over, so the clearing is done now. The ready page
        // is no longer visible at this point, so a field that still has the focus just loses it.
        stopFocusClear();
        takeFocusOffFields();
    }
}

void DiscView::refreshCard()
{
    if (!m_app)
        return;
    const RipSession &rip = m_app->rip();
    for (QPushButton *button : std::as_const(m_openButtons))
        button->setEnabled(!rip.isRunning());
    const bool wanted = RipProgressCard::isWanted(rip.isRunning(), rip.summary().has_value());
    // isHidden() tells whether the frame itself was hidden. isVisible() would also be false while
    // another page is on show, and a card that is already in place would look missing.
    if (wanted == !m_cardFrame->isHidden())
        return;
    if (!Animations::enabled() || !isVisible()) {
        m_cardFrame->setVisible(wanted);
        return;
    }
    // Slides in from the top edge (and out the same way) by growing and shrinking its height.
    const int full = m_cardFrame->sizeHint().height();
    auto *slide = new QPropertyAnimation(m_cardFrame, "maximumHeight", m_cardFrame);
    slide->setDuration(Animations::duration(kCardSlideMs));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Sliding in, the height limit grows from 0 to the frame's preferred height; sliding out, it
    // shrinks from the present height to 0.
    slide->setStartValue(wanted ? 0 : m_cardFrame->height());
    slide->setEndValue(wanted ? full : 0);
    // Only the way in shows the frame here. On the way out it stays visible until the slide has
    // finished, or there would be nothing to see moving.
    if (wanted)
        m_cardFrame->setVisible(true);
    connect(slide, &QPropertyAnimation::finished, m_cardFrame, [this, wanted] {
        // Lifts the limit the animation left behind; after sliding out it is 0, and the frame
        // would have no height the next time it is shown without a slide.
        m_cardFrame->setMaximumHeight(QWIDGETSIZE_MAX);
        m_cardFrame->setVisible(wanted);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void DiscView::startFocusClear()
{
    // A call while the timer is running only starts the 150 ms over, as when the state turns ready
    // before the view is shown; the filter is in place by then.
    if (!m_focusTimer.isActive())
        qApp->installEventFilter(this);
    m_focusTimer.start();
}

void DiscView::stopFocusClear()
{
    m_focusTimer.stop();
    // On the application object the filter sees the events of all widgets, so it stays only as
    // long as the timer runs. Timer and filter must be stopped together.
    qApp->removeEventFilter(this);
}

bool DiscView::eventFilter(QObject *watched, QEvent *event)
{
    // The user acted before the focus was taken off: where the focus is now is theirs.
    if (m_focusTimer.isActive() && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        stopFocusClear();
    // The key or click is only noticed, not consumed: it still reaches the widget it was meant
    // for.
    return QWidget::eventFilter(watched, event);
}

// Does something only when the window's focus widget is a text or number field inside this view. A
// focus elsewhere in the window, or already on a button, is left alone.
void DiscView::takeFocusOffFields()
{
    const auto isField = [](const QWidget *widget) {
        return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
            || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
    };
    // The window's own focus widget: the one it gets back when it is active again, also while it
    // isn't.
    QWidget *focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused) || !isField(focused))
        return;
    // Nowhere would leave Tab and Space doing nothing, and a screen reader silent.
    if (m_ready->isVisible()) {
        // The focus chain is a ring through the whole window, so widgets outside the page have to
        // be passed over, and coming back to m_ready means that no candidate was found.
        for (QWidget *widget = m_ready->nextInFocusChain(); widget && widget != m_ready;
             widget = widget->nextInFocusChain()) {
            // A widget with a focus proxy is skipped because setFocus() on it would send the focus
            // on to the proxy, which may be a field again.
            if (m_ready->isAncestorOf(widget) && !isField(widget) && widget->isVisible() && widget->isEnabled()
                && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()) {
                widget->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    focused->clearFocus();
}

void DiscView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back to this section changes no disc state, so refreshState() would not start the
    // wait; it has to be started here.
    if (m_pages->currentWidget() == m_ready)
        startFocusClear();
}

void DiscView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A wait cut short by hiding is completed at once, so the filter does not stay on the
    // application while the view is out of sight.
    if (m_focusTimer.isActive()) {
        stopFocusClear();
        takeFocusOffFields();
    }
}

} // namespace ripwell
