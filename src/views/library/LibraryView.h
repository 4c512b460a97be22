#pragma once

#include "views/library/LibraryViewRules.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace ripwell {

class LinesLabel;

class AlbumGridView;
class EmptyStateWidget;
class LibraryAlbumView;
class LibraryHost;

// The bar across the top while the library folder is away but its albums are still listed.
class OfflineBanner : public QFrame {
    Q_OBJECT

public:
    explicit OfflineBanner(QWidget *parent = nullptr);

    void setDisplayPath(const QString &path);
    QString text() const;
    QPushButton *tryAgainButton() const { return m_tryAgain; }

signals:
    void tryAgain();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateColors();

    QLabel *m_symbol;
    LinesLabel *m_text;
    QPushButton *m_tryAgain;
};

// The small capsule in the bottom-trailing corner while a slow scan runs.
class ScanStatus : public QFrame {
    Q_OBJECT

public:
    explicit ScanStatus(QWidget *parent = nullptr);

    void setCounts(qint64 filesFound, qint64 albumsRead, qint64 albumsToRead);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

// The Library section: the open album's page, else the grid of albums, else a page that says
// the library is unavailable, being looked for, or empty; with the offline banner and the scan
// capsule over whichever shows.
class LibraryView : public QWidget {
    Q_OBJECT

public:
    explicit LibraryView(LibraryHost &host, QWidget *parent = nullptr);
    ~LibraryView() override;

    LibraryContent content() const { return m_choice.content; }
    // The open album's page while it shows.
    LibraryAlbumView *albumPage() const;
    AlbumGridView *grid() const { return m_grid; }
    OfflineBanner *banner() const { return m_banner; }
    ScanStatus *scanStatus() const { return m_scanStatus; }

    // What the window's toolbar holds for this screen: the album page's items while it shows;
    // and which of them stand at the toolbar's primary end.
    QList<QAction *> toolbarActions() const;
    QList<QAction *> primaryToolbarActions() const;

    // "Try Again": one reconnect at a time.
    void retryLibrary();

signals:
    // The toolbar items changed (the album page came or went).
    void toolbarActionsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateContent();
    void updateTexts();
    void dropPage();
    void updateOverlays();
    void placeScanStatus();
    void showAlbumMenu(int row, const QPoint &globalPos);

    LibraryHost &m_host;
    LibraryContentChoice m_choice;
    OfflineBanner *m_banner;
    QStackedWidget *m_stack;
    AlbumGridView *m_grid;
    EmptyStateWidget *m_unavailable;
    QWidget *m_loading;
    EmptyStateWidget *m_empty;
    QPointer<LibraryAlbumView> m_page;
    ScanStatus *m_scanStatus;
};

} // namespace ripwell
