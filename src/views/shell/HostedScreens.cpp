/*
 * Fills a table of factories with the application's real screens; nothing is built until the shell
 * calls an entry. The factories take the model by reference, and the callbacks they leave behind
 * in the options panel, the report sheet and the Settings view read the live model, so it must
 * outlive their use. Where a parent or window is passed in, it goes on to the new widget; the
 * Settings and About views are made without one, so their lifetime is up to the caller.
 */
#include "views/shell/HostedScreens.h"

#include "app/AppModel.h"
#include "platform/NotificationServer.h"
#include "views/disc/DiscView.h"
#include "views/disc/LookupSheet.h"
#include "views/disc/RipOptionsView.h"
#include "views/disc/RipReportSheet.h"
#include "views/library/AboutView.h"
#include "views/library/AppLibraryHost.h"
#include "views/library/LibraryView.h"
#include "views/library/MoveLibrarySheet.h"
#include "views/library/PlayerBar.h"
#include "views/library/SettingsView.h"

namespace ripwell {

HostedScreens HostedScreens::standard()
{
    HostedScreens screens;
    screens.discScreen = [](AppModel &model, QWidget *parent) { return new DiscView(model, parent); };
    screens.libraryScreen = [](AppModel &model, QWidget *parent) {
        return new LibraryView(AppLibraryHost::of(model), parent);
    };
    screens.optionsPanel = [](AppModel &model, QWidget *parent) {
        auto *panel = new RipOptionsView(model.preferences(), model.rip(), parent);
        // The estimate follows the loaded disc and the tracks chosen for the rip.
        const auto follow = [panel, &model] {
            panel->setDisc(model.disc());
            panel->setIncludedTracks(model.includedTracks());
        };
        // With the panel as context, both connections end when it is destroyed, so follow never
        // touches a deleted panel.
        QObject::connect(&model, &AppModel::discChanged, panel, follow);
        QObject::connect(&model, &AppModel::includedTracksChanged, panel, follow);
        // The signals report only later changes; this call hands over the disc and tracks already
        // there.
        follow();
        return panel;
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
        auto *view = new SettingsView(model.preferences(), std::move(actions), &NotificationServer::shared());
        // These three signals match the three inputs of canStartLibraryMove above. The button's
        // state is only worked out again on a refresh, so a further condition needs its own
        // connection here, or an open Settings window would go on showing the old answer.
        QObject::connect(&model.rip(), &RipSession::isRunningChanged, view, &SettingsView::refreshMoveLibrary);
        QObject::connect(&model, &AppModel::lookupChanged, view, &SettingsView::refreshMoveLibrary);
        QObject::connect(&model, &AppModel::moveSessionChanged, view, &SettingsView::refreshMoveLibrary);
        return view;
    };
    screens.aboutView = [] { return new AboutView(); };
    return screens;
}

} // namespace ripwell
