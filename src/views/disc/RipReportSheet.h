#pragma once

#include "engine/RipReport.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QTableWidget;

namespace ripwell {

// The result cell of one track in the rip report: a symbol and a text in the outcome's colour,
// or a plain secondary "Not ripped".
class OutcomeLabel : public QWidget {
    Q_OBJECT

public:
    struct Presentation {
        QString text;
        QString symbol; // empty: text only
        QColor color;
        QString help; // the tooltip; empty: none
        int maxLines = 1;

        bool operator==(const Presentation &) const = default;
    };

    OutcomeLabel(const RipReport::Outcome &outcome, qint64 recoveredReadErrors, QWidget *parent = nullptr);

    static Presentation presentation(const RipReport::Outcome &outcome, qint64 recoveredReadErrors);

    QString text() const;

private:
    QWidget *m_text;
    QString m_shownText;
};

// The sheet that shows how a rip went: the verdict, a grid of statistics, one row per track
// with its result, and buttons to copy the log, show the album folder, open the album in the
// library and close. It only reads the report it was given.
class RipReportSheet : public QDialog {
    Q_OBJECT

public:
    // One cell of the statistics grid.
    struct Statistic {
        QString title;
        QString value;
        std::optional<QColor> color; // none: the primary colour
        QString help;                // the tooltip; empty: none

        bool operator==(const Statistic &) const = default;
    };

    // The verdict at the top.
    struct Header {
        QString symbol;
        QColor color;
        QString title;
        QString subtitle;

        bool operator==(const Header &) const = default;
    };

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 600;
    static constexpr int kHeightWithProblems = 660;

    explicit RipReportSheet(RipReport report, QWidget *parent = nullptr);

    const RipReport &report() const { return m_report; }

    // "Show in Library": opens the album folder in the library (which closes the sheet).
    std::function<void(const QUrl &folder)> openAlbum;
    // "Show in Folder": shows the album folder selected in the file manager (the shared
    // workspace unless replaced).
    std::function<void(const QUrl &folder)> reveal;

    // Failed tracks, reads that differed or recovered read errors: the grid gets its third row
    // and the sheet its taller size.
    static bool showsProblems(const RipReport &report);
    static int sheetHeight(const RipReport &report);
    static Header header(const RipReport &report);
    // The grid's cells in reading order: six, or nine with problems.
    static QList<Statistic> statistics(const RipReport &report);
    // Whether the buttons show: a folder to show; a folder and at least one ripped track.
    static bool showsFolderButton(const RipReport &report);
    static bool showsLibraryButton(const RipReport &report);

private:
    QWidget *makeHeader();
    QWidget *makeGrid();
    QTableWidget *makeTable();
    QWidget *makeButtons();

    RipReport m_report;
};

} // namespace ripwell
