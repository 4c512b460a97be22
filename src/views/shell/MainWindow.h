#pragma once

#include "views/shell/ShellRules.h"
#include "views/shell/HostedScreens.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QDialog;

namespace ripwell {

class AppModel;
enum class AppSection;
class MainToolbar;
class RootView;
class SheetPresenter;
class ShellActions;

// The main window: the toolbar, the root view with the section screens, the options panel and
// the player bar, and the sheets. Everything it shows follows the application model; it keeps no
// state of its own.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 720;

    // The sheets, in the order the presenter shows them when several appear at once.
    enum Sheet { lookupSheet, reportSheet, moveSheet };

    MainWindow(AppModel &model, ShellActions &actions, const HostedScreens &screens, QWidget *parent = nullptr);
    ~MainWindow() override;

    RootView *rootView() const { return m_root; }
    MainToolbar *toolbar() const { return m_toolbar; }
    SheetPresenter *sheets() const { return m_sheets; }

    WindowState windowState() const;

    // Decides what a close does: return true to let the window close (hide), false to keep it.
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

signals:
    // Each time the window comes on screen.
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives a sheet what the window it covers can no longer take while the sheet shows.
    void reachFromSheet(QDialog *sheet);
    void refresh();
    void refreshPlayerBar();
    void chooseSection(AppSection section);

    AppModel &m_model;
    RootView *m_root;
    MainToolbar *m_toolbar;
    QPointer<QAction> m_ripOptions;
    QPointer<QAction> m_quit;
    SheetPresenter *m_sheets;
    std::function<bool()> m_closeHandler;
};

// Switches the section unless it already shows; the swap is immediate, never animated.
void showSection(AppModel &model, AppSection section);

// Ejects the disc in the background, for the toolbar item and the menu command alike.
void startEject(AppModel &model);

} // namespace ripwell
