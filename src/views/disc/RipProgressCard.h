#pragma once

#include "app/RipSession.h"
#include "engine/AlbumInfo.h"
#include "engine/RipEvent.h"
#include "engine/RipReport.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace ripwell {

class ElidedLabel;

// The card that follows a rip on the disc screen: while it runs, the track being worked on, the
// overall progress, the time left, the speed and Cancel; once it has ended, a summary of the
// outcome with the log, the album and a dismiss button. It reads the rip session; the album (for
// the track titles) and what its album buttons do come from the screen around it.
class RipProgressCard : public QFrame {
    Q_OBJECT
public:
    // How the summary's symbol is coloured.
    enum class Tone { green, orange, secondary };

    explicit RipProgressCard(RipSession &rip, QWidget *parent = nullptr);

    // The album whose track titles the card names.
    void setAlbum(const AlbumInfo &album);

    // --- Texts and looks, from plain values ---
    // "Reading “t”", "Ripping “t”" or "Re-reading “t”" by phase; t is the current track's title
    // in the album, empty when there is no current track or the album has no such track.
    static QString currentTrackText(const AlbumInfo &album, std::optional<qint64> currentTrack, RipPhase phase);
    static QString remainingText(std::optional<double> secondsRemaining);
    static QString speedText(double speedMultiple);
    static QString summaryTitle(const RipSession::Summary &summary);
    static QString summarySubtitle(const RipSession::Summary &summary);
    static QString summarySymbol(const RipSession::Summary &summary);
    static Tone summaryTone(const RipSession::Summary &summary);

    // The session state the card shows: progress while running, else the summary, else nothing.
    static bool isWanted(bool isRunning, bool hasSummary) { return isRunning || hasSummary; }

    QSize minimumSizeHint() const override;

signals:
    void viewLogRequested(const ripwell::RipReport &report);
    void showInLibraryRequested(const QUrl &folder);
    void showInFolderRequested(const QUrl &folder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshProgress();
    void refreshSummary();
    void fitAlbumButtons();
    void applyColors();

    QPointer<RipSession> m_rip;
    AlbumInfo m_album;

    QStackedWidget *m_pages;
    // Progress rows.
    ElidedLabel *m_trackText;
    QLabel *m_percent;
    QProgressBar *m_bar;
    QLabel *m_remaining;
    QLabel *m_speed;
    QPushButton *m_cancel;
    // Summary row.
    QWidget *m_progressRows;
    QWidget *m_summaryRow;
    QHBoxLayout *m_summaryLayout;
    QLabel *m_symbol;
    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    QPushButton *m_viewLog;
    QPushButton *m_showInLibrary;
    QPushButton *m_showInFolder;
    QToolButton *m_dismiss;
    bool m_folderFits = true;
};

} // namespace ripwell
