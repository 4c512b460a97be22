#pragma once

#include "views/shell/ShellRules.h"

#include <QList>
#include <QPointer>
#include <QToolBar>

class QAction;
class QButtonGroup;
class QToolButton;

namespace ripwell {

// The main window's toolbar: the "Disc"/"Library" switch in the middle, then Eject, Rip Options
// and Move Library… at the end. It shows a WindowState and reports what the user chose; the
// application acts on the models.
class MainToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit MainToolbar(QWidget *parent = nullptr);

    void apply(const WindowState &state);
    // The items of the screen that shows: `actions` at the leading end, those of them also in
    // `primary` at the trailing end, before the window's own items; they replace the previous
    // ones.
    void setScreenActions(const QList<QAction *> &actions, const QList<QAction *> &primary = {});
    // All the screen's items, in the order they were given.
    QList<QAction *> screenActions() const;

    QToolButton *discSegment() const { return m_disc; }
    QToolButton *librarySegment() const { return m_library; }
    QAction *ejectAction() const { return m_eject; }
    QAction *ripOptionsAction() const { return m_ripOptions; }
    QAction *moveLibraryAction() const { return m_moveLibrary; }

signals:
    // The user chose the segment that isn't shown; choosing the shown one says nothing.
    void sectionChosen(bool disc);

protected:
    bool event(QEvent *event) override;
    // The bar has no background of its own: it sits on the window, over the content's hairline.
    void paintEvent(QPaintEvent *event) override;

private:
    // Keeps the switch in the middle of the bar whatever items stand at either end, so that it
    // doesn't move under the pointer when the section changes.
    void fitTexts(int spacing);
    void centrePage();
    void centrePageLater();
    // Checks the segment of the section shown without taking it for the user's choice.
    void showSection(bool disc);
    // The items at the trailing end that show or may show: the screen's primary items, then the
    // window's own.
    QList<QAction *> trailingActions() const;

    QWidget *m_page;
    QWidget *m_leadingSpace;
    QWidget *m_trailingSpace;
    QAction *m_leadingEnd;
    bool m_centring = false;
    QList<QPointer<QAction>> m_screenActions;
    QList<QPointer<QAction>> m_primaryScreenActions;
    QButtonGroup *m_segments;
    QToolButton *m_disc;
    QToolButton *m_library;
    QAction *m_eject;
    QAction *m_ripOptions;
    QAction *m_moveLibrary;
    bool m_showsDisc = true;
    bool m_applying = false;
};

} // namespace ripwell
