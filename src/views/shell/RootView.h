#pragma once

#include <QWidget>

class QFrame;
class QStackedWidget;
class QVBoxLayout;

namespace ripwell {

enum class AppSection;

// The content of the main window, left to right with no space between: the column with the
// section's screen and the player bar under it, then, in the disc section, a divider and the rip
// options panel. A hairline along the top separates it from the toolbar.
class RootView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnMinimumWidth = 480;
    static constexpr int columnMinimumHeight = 400;
    static constexpr int optionsPanelWidth = 310;

    explicit RootView(QWidget *parent = nullptr);

    // The two section screens; the view takes them over.
    void setScreens(QWidget *discScreen, QWidget *libraryScreen);
    void setOptionsPanel(QWidget *panel);
    void setPlayerBar(QWidget *bar);

    void showSection(AppSection section);
    void setOptionsPanelShown(bool shown);
    bool isOptionsPanelShown() const;
    void setPlayerBarShown(bool shown);
    bool isPlayerBarShown() const;

    QWidget *discScreen() const { return m_discScreen; }
    QWidget *libraryScreen() const { return m_libraryScreen; }
    QWidget *optionsPanel() const { return m_panelContent; }
    QWidget *playerBar() const { return m_playerBar; }
    QWidget *column() const { return m_column; }

private:
    // Brings the screen of the section shown to the front.
    void showCurrentScreen();

    QWidget *m_column;
    QStackedWidget *m_sections;
    QWidget *m_playerBarHost;
    QFrame *m_divider;
    QWidget *m_panel;
    QWidget *m_discScreen = nullptr;
    QWidget *m_libraryScreen = nullptr;
    QWidget *m_panelContent = nullptr;
    QWidget *m_playerBar = nullptr;
    bool m_showsDisc = true;
    bool m_panelWanted = false;
    bool m_playerBarWanted = false;
};

} // namespace ripwell
