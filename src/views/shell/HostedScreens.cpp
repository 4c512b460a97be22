#include "views/shell/HostedScreens.h"

#include "app/AppModel.h"
#include "views/disc/DiscView.h"
#include "views/disc/LookupSheet.h"
#include "views/disc/RipReportSheet.h"
#include "views/kit/EmptyStateWidget.h"
#include "views/library/AboutView.h"
#include "views/library/AppLibraryHost.h"
#include "views/library/LibraryView.h"
#include "views/library/MoveLibrarySheet.h"
#include "views/library/PlayerBar.h"
#include "views/library/SettingsView.h"

#include <QCoreApplication>
#include <QLabel>

namespace ripwell {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("RootView", text); }

// Stands in for a screen the shell hosts but that isn't part of this build.
QWidget *placeholder(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *panel = new EmptyStateWidget(symbol, title, QString(), parent);
    panel->setAccessibleName(title);
    return panel;
}

} // namespace

HostedScreens HostedScreens::standard()
{
    HostedScreens screens;
    screens.discScreen = [](AppModel &model, QWidget *parent) { return new DiscView(model, parent); };
    screens.libraryScreen = [](AppModel &model, QWidget *parent) {
        return new LibraryView(AppLibraryHost::of(model), parent);
    };
    screens.optionsPanel = [](AppModel &, QWidget *parent) {
        return placeholder(QStringLiteral("slider.horizontal.3"), tr("Rip Options"), parent);
    };
    screens.playerBar = [](AppModel &model, QWidget *parent) {
        return new PlayerBar(AppLibraryHost::of(model).player(), parent);
    };
    screens.lookupSheet = [](AppModel &model, LookupModel &lookup, QWidget *window) {
        return new LookupSheet(lookup, model, window);
    };
    screens.reportSheet = [](AppModel &model, const RipReport &report, QWidget *window) {
        auto *sheet = new RipReportSheet(report, window);
        sheet->openAlbum = [&model](const QUrl &folder) { model.openAlbum(folder); };
        return sheet;
    };
    screens.moveSheet = [](AppModel &, MoveLibrarySession &session, QWidget *window) {
        return new MoveLibrarySheet(session, window);
    };
    screens.settingsView = [](AppModel &model) {
        SettingsView::Actions actions;
        actions.canMoveLibrary = [&model] {
            return canStartLibraryMove(model.rip().isRunning(), model.lookup() != nullptr,
                                       model.moveSession() != nullptr);
        };
        actions.moveLibrary = [&model] { model.beginMoveLibrary(); };
        actions.reloadLibrary = [&model] { model.reloadLibrary(); };
        auto *view = new SettingsView(model.preferences(), std::move(actions));
        QObject::connect(&model.rip(), &RipSession::isRunningChanged, view, &SettingsView::refreshMoveLibrary);
        QObject::connect(&model, &AppModel::lookupChanged, view, &SettingsView::refreshMoveLibrary);
        QObject::connect(&model, &AppModel::moveSessionChanged, view, &SettingsView::refreshMoveLibrary);
        return view;
    };
    screens.aboutView = [] { return new AboutView(); };
    return screens;
}

} // namespace ripwell
