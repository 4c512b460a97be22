#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QStackedWidget;
class QPushButton;

namespace ripwell {

class AlbumHeader;

class EmptyStateWidget;
class RipProgressCard;
class TrackTable;

// The Disc section: the inserted CD in each of its states (none, waiting for access, unreadable,
// loading, ready). Ready, it stacks the album header, the rip progress card and the track table.
class DiscView : public QWidget {
    Q_OBJECT
public:
    // How long the ready screen waits before it takes the keyboard focus off its fields; a key or a
    // click in the meantime leaves the focus where the user put it.
    static constexpr int focusClearDelayMs = 150;

    explicit DiscView(AppModel &model, QWidget *parent = nullptr);

    // The page on show, by state: "none", "needsAccess", "failed", "loading" or "ready".
    QString currentPage() const;

    AlbumHeader *header() const { return m_header; }
    RipProgressCard *card() const { return m_card; }
    TrackTable *trackTable() const { return m_table; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshState();
    void refreshCard();
    // Takes the focus off the fields shortly after the ready page shows, unless the user moves it
    // (a key or a click) before then.
    void startFocusClear();
    void stopFocusClear();
    // Moves the keyboard from a header field to the page's first action (Rip CD); only where
    // there is none does the field lose the focus to nothing.
    void takeFocusOffFields();

    QPointer<AppModel> m_app;
    QStackedWidget *m_pages;
    EmptyStateWidget *m_none;
    EmptyStateWidget *m_needsAccess;
    EmptyStateWidget *m_failed;
    // The buttons that open a disc: like the menu's command, not while a rip runs.
    QList<QPushButton *> m_openButtons;
    QWidget *m_loading;
    QWidget *m_ready;
    AlbumHeader *m_header;
    QWidget *m_cardFrame;
    RipProgressCard *m_card;
    TrackTable *m_table;
    QTimer m_focusTimer;
};

} // namespace ripwell
