/*
 * Takes snapshots of the model's state for the quit and activation rules, and carries out the
 * activation steps those rules return. The model is held through a QPointer and may be absent, so
 * each snapshot says whether there is one and leaves its other fields at their defaults when there
 * is not.
 */
#include "views/shell/AppDelegate.h"

#include "app/AppModel.h"
#include "app/DockStatus.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace ripwell {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
}

// Defined here, where QMenu can be a complete type, because the header only forward-declares it
// for the unique_ptr.
AppDelegate::~AppDelegate() = default;

void AppDelegate::setModel(AppModel *model)
{
    m_model = model;
}

QuitState AppDelegate::quitState() const
{
    QuitState state;
    state.hasModel = m_model != nullptr;
    if (m_model) {
        state.ripRunning = m_model->rip().isRunning();
        state.movingLibrary = m_model->isMovingLibrary();
    }
    return state;
}

ActivationState AppDelegate::activationState() const
{
    ActivationState state;
    state.hasModel = m_model != nullptr;
    if (m_model) {
        state.ripRunning = m_model->rip().isRunning();
        state.movingLibrary = m_model->isMovingLibrary();
        state.tracksOutForEditing = m_model->hasTracksOutForEditing();
    }
    return state;
}

DockStatus *AppDelegate::dockStatus() const
{
    if (m_model)
        return &m_model->dockStatus();
    return &DockStatus::shared();
}

void AppDelegate::applicationDidBecomeActive()
{
    const ActivationSteps steps = ActivationRules::steps(activationState());
    if (steps.resetDockStatus)
        dockStatus()->reset();
    if (steps.reloadLibrary) {
        // Cleared first, so that a later activation does not report the same tracks as still out.
        m_model->setHasTracksOutForEditing(false);
        m_model->reloadLibrary();
    }
}

void AppDelegate::attachTray(QSystemTrayIcon *tray, TrayMenu::Commands commands)
{
    if (!m_trayMenu)
        m_trayMenu = std::make_unique<QMenu>();
    // The model is looked up at each call, so a menu attached early follows a later setModel() and
    // gets null once the model is gone.
    QPointer<AppDelegate> self(this);
    TrayMenu::rebuildOnShow(
        *m_trayMenu, [self]() -> PlayerModel * { return self && self->m_model ? &self->m_model->player() : nullptr; },
        std::move(commands));
    if (tray)
        tray->setContextMenu(m_trayMenu.get());
}

} // namespace ripwell
