#include "views/disc/LookupSheet.h"

#include "views/kit/text/PlainWidgets.h"
#include "app/AppModel.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/kit/focus/StepFocus.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/CoverStep.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/disc/LookupSteps.h"
#include "views/disc/ThumbnailLoader.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ripwell {

namespace {

constexpr int kFooterMargin = 14;
constexpr int kLargeControlHeight = 30;

} // namespace

QList<LookupSheet::FooterButton> LookupSheet::footer(LookupModel::Step step, bool candidateChosen, bool isCommitting,
                                                     bool startsRip)
{
    switch (step) {
    case LookupModel::Step::album:
        if (candidateChosen)
            return {{Action::enterManually, tr("Enter Manually"), false, true, false},
                    {Action::continueToCovers, tr("Continue"), true, true, false}};
        return {{Action::continueToCovers, tr("Enter Manually"), true, true, false}};
    case LookupModel::Step::cover:
        return {{Action::backToAlbum, tr("Back"), false, true, false},
                {Action::commit, tr("Continue"), true, !isCommitting, isCommitting}};
    case LookupModel::Step::confirm:
        break;
    }
    return {{Action::backToCover, tr("Back"), false, true, false},
            {Action::finish, startsRip ? tr("Start Ripping") : tr("Done"), true, true, false}};
}

LookupSheet::LookupSheet(LookupModel &lookup, AppModel &app, QWidget *parent)
    : QDialog(parent), m_lookup(&lookup), m_app(&app)
{
    setObjectName(QStringLiteral("lookupSheet"));
    setWindowTitle(lookup.startsRip() ? tr("Rip CD") : tr("Album Info"));
    setAccessibleName(tr("Album Lookup"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    m_thumbnails = new ThumbnailLoader(this);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    m_layout->addWidget(line);

    m_footer = new QHBoxLayout;
    m_footer->setContentsMargins(kFooterMargin, kFooterMargin, kFooterMargin, kFooterMargin);
    // Set here: a row inside the sheet's column would take the column's 0 and the buttons touch.
    m_footer->setSpacing(standardButtonSpacing(this));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setMinimumHeight(kLargeControlHeight);
    connect(m_cancel, &QPushButton::clicked, this, &LookupSheet::reject);
    m_footer->addWidget(m_cancel);
    m_footer->addStretch(1);
    m_layout->addLayout(m_footer);

    connect(&lookup, &LookupModel::stepChanged, this, &LookupSheet::showStep);
    connect(&lookup, &LookupModel::selectedIDChanged, this, &LookupSheet::refreshFooter);
    connect(&lookup, &LookupModel::isCommittingChanged, this, &LookupSheet::refreshFooter);
    // Finishing clears the application model's sheet, which closes this one. A sheet replaced by
    // another is closed by whoever shows sheets, which then opens the new one.
    connect(&app, &AppModel::lookupChanged, this, [this] {
        if (m_app && !m_app->lookup() && isVisible())
            done(QDialog::Accepted);
    });

    showStep();
}

void LookupSheet::showStep()
{
    if (!m_lookup || !m_app)
        return;
    const LookupModel::Step step = m_lookup->step();
    const bool entered = m_shownStep != step;
    if (entered) {
        if (m_stepView) {
            // Hidden at once, so that Tab no longer stops in it before it is deleted.
            m_layout->removeWidget(m_stepView);
            m_stepView->hide();
            m_stepView->deleteLater();
        }
        m_stepView = makeLookupStep(step, *m_lookup, *m_app, m_thumbnails, this);
        // Controls made later join the end of the focus chain, behind the footer.
        if (auto *covers = qobject_cast<CoverStep *>(m_stepView))
            connect(covers, &CoverStep::controlsRebuilt, this, &LookupSheet::putFooterLastInTabOrder);
        else if (auto *confirm = qobject_cast<lookupsheet::ConfirmStep *>(m_stepView))
            connect(confirm, &lookupsheet::ConfirmStep::controlsRebuilt, this, &LookupSheet::putFooterLastInTabOrder);
        m_layout->insertWidget(0, m_stepView, 1);
        m_stepView->show();
        m_shownStep = step;
    }
    refreshFooter();
    if (entered)
        focusStepStart();
}

void LookupSheet::focusStepStart()
{
    if (auto *album = qobject_cast<AlbumStep *>(m_stepView)) {
        album->startingControl()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The cover and confirm steps go on with their default button, never with Cancel.
    for (QPushButton *button : std::as_const(m_buttons)) {
        if (button->isDefault() && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void LookupSheet::refreshFooter()
{
    if (!m_lookup)
        return;
    const QList<FooterButton> wanted =
        footer(m_lookup->step(), m_lookup->selectedID().has_value(), m_lookup->isCommitting(), m_lookup->startsRip());
    // A footer button with the focus hands it on to its successor, so that the keyboard stays put.
    // Also while another window is active (a long commit the user looked away from): the sheet's
    // own focus widget is what it gets back once it is active again.
    std::optional<Action> focused;
    for (int i = 0; i < m_buttons.size(); ++i)
        if (focusWidget() == m_buttons[i] && i < m_shownActions.size())
            focused = m_shownActions[i];
    m_shownActions.clear();
    // The old buttons go later: one of them may be the button whose click got us here.
    for (QPushButton *old : std::as_const(m_buttons)) {
        m_footer->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_buttons.clear();
    for (const FooterButton &spec : wanted) {
        auto *button = new QPushButton(spec.showsProgress ? QString() : spec.title, this);
        button->setAccessibleName(spec.title);
        button->setMinimumHeight(kLargeControlHeight);
        button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(spec.title) + 32);
        button->setEnabled(spec.enabled);
        button->setDefault(spec.isDefault);
        if (spec.showsProgress) {
            auto *spinner = new BusyIndicator(BusyIndicator::Size::Small, button);
            spinner->setObjectName(QStringLiteral("commitProgress"));
            spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *centre = new QHBoxLayout(button);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addWidget(spinner, 0, Qt::AlignCenter);
        }
        const Action action = spec.action;
        connect(button, &QPushButton::clicked, this, [this, action] { trigger(action); });
        m_footer->addWidget(button);
        button->show();
        m_buttons << button;
        m_shownActions << action;
    }
    putFooterLastInTabOrder();
    if (focused) {
        QPushButton *heir = nullptr;
        for (int i = 0; i < m_buttons.size(); ++i)
            if (m_shownActions[i] == *focused || (!heir && wanted[i].isDefault))
                heir = m_buttons[i];
        // A button that waits (Continue while the choices are saved) can't keep it: the page's
        // first control takes it, never Cancel, which Return would then press.
        if (heir && heir->isEnabled())
            heir->setFocus(Qt::OtherFocusReason);
        else
            focusNextAction(m_stepView);
    }
}

void LookupSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    putFooterLastInTabOrder();
}

void LookupSheet::putFooterLastInTabOrder()
{
    // setTabOrder leaves widgets that never take the focus alone, so Cancel goes after the step's
    // last control that can take it.
    QWidget *previous = nullptr;
    for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (m_stepView && m_stepView->isAncestorOf(widget) && widget->focusPolicy() != Qt::NoFocus)
            previous = widget;
    }
    for (QWidget *next : QList<QWidget *>{m_cancel} + QList<QWidget *>(m_buttons.begin(), m_buttons.end())) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void LookupSheet::trigger(Action action)
{
    if (!m_lookup)
        return;
    switch (action) {
    case Action::enterManually:
        // Entering by hand drops the chosen release, so the commit applies none.
        m_lookup->setSelectedID(std::nullopt);
        m_lookup->showCovers();
        break;
    case Action::continueToCovers:
        m_lookup->showCovers();
        break;
    case Action::backToAlbum:
        m_lookup->setStep(LookupModel::Step::album);
        break;
    case Action::commit:
        // Runs on by itself; the model's isCommitting shows it in the footer.
        m_lookup->commit();
        break;
    case Action::backToCover:
        m_lookup->setStep(LookupModel::Step::cover);
        break;
    case Action::finish:
        // A rip that starts here takes what the user typed in a field not yet left.
        if (m_lookup->startsRip())
            commitFocusedEditor();
        m_lookup->finish();
        break;
    }
}

void LookupSheet::reject()
{
    // Closing the sheet clears the application model's lookup, which also stops a commit in
    // flight so that nothing more is applied.
    if (m_app && m_lookup && m_app->lookup() == m_lookup.data())
        m_app->setLookup(nullptr);
    QDialog::reject();
}

} // namespace ripwell
