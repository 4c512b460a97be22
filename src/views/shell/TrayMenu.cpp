/*
 * Turns the player's present state into menu entries, followed by the entries that show the window
 * and quit. rebuildOnShow fills the menu at once and again on aboutToShow, asking its callback for
 * the player each time, so a replaced player is picked up at the next opening. Clicks go through
 * lambdas connected with the menu as context, so none of them outlives it.
 */
#include "views/shell/TrayMenu.h"

#include "engine/AppName.h"
#include "playback/PlayerModel.h"
#include "views/library/PlayerBarRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace ripwell::TrayMenu {

namespace {

// Gives the free functions below a tr() whose translation context is TrayMenu.
struct TrayMenuText {
    Q_DECLARE_TR_FUNCTIONS(TrayMenu)
};

// A disabled line of text; `&` in a title must not turn into a mnemonic.
void addInfoLine(QMenu &menu, QString text)
{
    // The text is taken by value, so the doubling changes only this copy: "Salt & Sea" becomes
    // "Salt && Sea", which Qt draws with one ampersand.
    QAction *line = menu.addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
    line->setEnabled(false);
}

} // namespace

void build(QMenu &menu, PlayerModel *player, const Commands &commands)
{
    menu.clear();
    // Submenus of an earlier build are children of the menu, not actions; clear() leaves them.
    qDeleteAll(menu.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    // The menu stands for the program when it opens from the tray; a screen reader says so.
    menu.setAccessibleName(appDisplayName());

    // A null player and a player without an item both give nullopt here, so inside the block below
    // the player is known to be non-null.
    const std::optional<PlayableItem> item = player ? player->currentItem() : std::nullopt;
    if (item) {
        // The actions can outlast the player. The guarded pointer turns null when it is destroyed,
        // and a later click then does nothing.
        QPointer<PlayerModel> target(player);
        auto onPlayer = [target](auto call) {
            return [target, call] {
                if (target)
                    call(*target);
            };
        };

        addInfoLine(menu, item->title);
        if (!item->artist.isEmpty())
            addInfoLine(menu, item->artist);
        menu.addSeparator();

        QAction *playPause = menu.addAction(playPauseTitle(player->isPlaying()));
        QObject::connect(playPause, &QAction::triggered, &menu, onPlayer([](PlayerModel &p) { p.togglePlayPause(); }));
        QAction *next = menu.addAction(TrayMenuText::tr("Next Track"));
        next->setEnabled(player->hasNext());
        QObject::connect(next, &QAction::triggered, &menu, onPlayer([](PlayerModel &p) { p.next(); }));
        QAction *previous = menu.addAction(TrayMenuText::tr("Previous Track"));
        // Unlike Next Track, this stays enabled whenever there is an item, as in
        // CommandRules::canGoToPreviousTrack.
        QObject::connect(previous, &QAction::triggered, &menu, onPlayer([](PlayerModel &p) { p.previous(); }));
        menu.addSeparator();

        QAction *shuffle = menu.addAction(TrayMenuText::tr("Shuffle"));
        shuffle->setCheckable(true);
        shuffle->setChecked(player->isShuffled());
        // The opposite of the player's value at the click, not of the check mark drawn earlier.
        QObject::connect(shuffle, &QAction::triggered, &menu,
                         onPlayer([](PlayerModel &p) { p.setShuffled(!p.isShuffled()); }));

        QMenu *repeat = menu.addMenu(TrayMenuText::tr("Repeat"));
        // No action group links the choices; the one mark comes from comparing each mode with the
        // player's during the build.
        for (const RepeatMode mode : allRepeatModes) {
            QAction *choice = repeat->addAction(repeatChoiceTitle(mode));
            choice->setCheckable(true);
            choice->setChecked(player->repeatMode() == mode);
            QObject::connect(choice, &QAction::triggered, &menu,
                             onPlayer([mode](PlayerModel &p) { p.setRepeatMode(mode); }));
        }
        menu.addSeparator();
    }

    QAction *show = menu.addAction(TrayMenuText::tr("Show %1").arg(appDisplayName()));
    // Calling an empty std::function throws, so an empty callback is left unconnected; the entry
    // still appears.
    if (commands.showWindow)
        QObject::connect(show, &QAction::triggered, &menu, commands.showWindow);
    QAction *quit = menu.addAction(TrayMenuText::tr("Quit"));
    if (commands.quit)
        QObject::connect(quit, &QAction::triggered, &menu, commands.quit);
}

void rebuildOnShow(QMenu &menu, std::function<PlayerModel *()> player, Commands commands)
{
    // Gives the menu its entries before it is first shown. This has to come before the connection
    // below, which moves `player` away.
    build(menu, player ? player() : nullptr, commands);
    QMenu *target = &menu;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [target, player = std::move(player), commands] {
        build(*target, player ? player() : nullptr, commands);
    });
}

} // namespace ripwell::TrayMenu
