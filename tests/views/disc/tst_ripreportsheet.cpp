/*
 * Checks the sheet that reports on a finished rip, from hand-made RipReport values and without a
 * session or an engine. Small builders make entries and reports with fixed defaults, so a test
 * states only what differs and the expected figures can be worked out from those defaults. The
 * sheet's static functions are tested for their statistics, header and outcome texts. Real sheets
 * are then built from the same kind of report to check their size, buttons, table, accessibility
 * and column widths, and to click through copying, revealing, opening the album and closing.
 */
#include "support/RecordingWorkspace.h"
#include "support/DesktopFont.h"
#include "views/disc/RipReportSheet.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace ripwell;

namespace {

using Outcome = RipReport::Outcome;

// By default a track lasts 200 seconds, took 20 seconds to rip and has 4,000,000 bytes, whatever
// its outcome. A failed or unripped entry therefore still carries bytes unless the caller passes
// none, which lets a test show that such bytes are not counted.
RipReport::Entry entry(qint64 number, Outcome outcome, std::optional<qint64> bytes = 4'000'000, qint64 retries = 0,
                       qint64 rereads = 0)
{
    RipReport::Entry e;
    e.number = number;
    e.title = QStringLiteral("Song %1").arg(number);
    e.duration = 200;
    e.bytes = bytes;
    e.ripSeconds = 20;
    e.readRetries = retries;
    e.rereads = rereads;
    e.outcome = std::move(outcome);
    return e;
}

// The elapsed time is fixed at 100 seconds and is not the sum of the entries' 20 seconds each.
// Passing std::nullopt as the folder stands for a rip without an album folder.
RipReport report(QList<RipReport::Entry> entries, bool cancelled = false,
                 std::optional<QUrl> folder = QUrl::fromLocalFile(QStringLiteral("/music/Band/Album")))
{
    RipReport r;
    r.albumTitle = QStringLiteral("Album");
    r.artist = QStringLiteral("Band");
    r.formatSummary = QStringLiteral("MP3 VBR V0");
    r.folder = std::move(folder);
    r.wasCancelled = cancelled;
    r.elapsed = 100;
    r.entries = std::move(entries);
    return r;
}

// Two verified tracks with a folder: the report without any problem that the other cases are
// compared to.
RipReport clean()
{
    return report({entry(1, Outcome::ripped(true)), entry(2, Outcome::ripped(true))});
}

// Pulls out the titles so that the order and the presence of all cells can be compared in one go.
QStringList titles(const QList<RipReportSheet::Statistic> &cells)
{
    QStringList result;
    for (const RipReportSheet::Statistic &cell : cells)
        result << cell.title;
    return result;
}

// Searches by the visible text and returns null if there is no such button. A hidden button would
// be found too, so a null result means that the sheet didn't create it. A button whose text
// changes has to be looked up before the change.
QPushButton *button(const QWidget &sheet, const QString &text)
{
    for (QPushButton *candidate : sheet.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestRipReportSheet : public QObject {
    Q_OBJECT

private slots:
    // Six cells for a clean rip; the three problem cells join as soon as one count is above 0,
    // and the sheet grows with them.
    void cellsAndHeight_data()
    {
        QTest::addColumn<RipReport>("report");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("height");
        QTest::newRow("clean") << clean() << 6 << 600;
        // The failed track has no bytes but one read retry. The row holds both a failure and a
        // retry, and the three problem cells still appear together, giving 6 + 3 = 9.
        QTest::newRow("one recovered error on a failed track")
            << report({entry(1, Outcome::ripped(true)), entry(2, Outcome::failed(QStringLiteral("x")), {}, 1)}) << 9
            << 660;
        // Here the fourth argument is 0 and the fifth is 1, so a single re-read is enough without
        // any retry or failure.
        QTest::newRow("a re-read on a saved track") << report({entry(1, Outcome::ripped(true), 1, 0, 1)}) << 9 << 660;
        QTest::newRow("reads differed") << report({entry(1, Outcome::ripped(false))}) << 9 << 660;
        // The verification result has three states. True is a match and false a difference, while
        // no value means that it wasn't checked, which doesn't count as a problem.
        QTest::newRow("not verified, nothing wrong") << report({entry(1, Outcome::ripped(std::nullopt))}) << 6 << 600;
        QTest::newRow("cancelled before any track") << report({entry(1, Outcome::notRipped())}, true) << 6 << 600;
    }

    void cellsAndHeight()
    {
        QFETCH(RipReport, report);
        QFETCH(int, cells);
        QFETCH(int, height);
        QCOMPARE(RipReportSheet::statistics(report).size(), cells);
        QCOMPARE(RipReportSheet::sheetHeight(report), height);
        RipReportSheet sheet(report);
        // The sheet is never shown here, so it has to take its size in the constructor. The width
        // stays at 720 in every case.
        QCOMPARE(sheet.size(), QSize(720, height));
    }

    void cellValues()
    {
        // Two tracks were saved, one of them with differing reads, and one failed. This gives each
        // of the three problem cells a count above 0.
        RipReport r =
            report({entry(1, Outcome::ripped(true), 4'000'000), entry(2, Outcome::ripped(false), 3'056'000, 2, 1),
                    entry(3, Outcome::failed(QStringLiteral("Read error")), {}, 4)});
        const QList<RipReportSheet::Statistic> cells = RipReportSheet::statistics(r);
        QCOMPARE(titles(cells),
                 (QStringList{"Tracks", "Audio", "Time Taken", "Space Used", "Average Speed", "Size Compared to CD",
                              "Tracks Failed", "Reads Differed", "Read Errors Recovered"}));
        QCOMPARE(cells[0].value, QStringLiteral("2 of 3"));
        // Only the saved tracks count: 2 × 200 = 400 seconds. With the failed one it would be
        // 10:00.
        QCOMPARE(cells[1].value, QStringLiteral("6:40"));
        QCOMPARE(cells[2].value, QStringLiteral("1 min 40 s"));
        // 4,000,000 + 3,056,000 = 7,056,000 bytes, shown in decimal megabytes with one digit.
        QCOMPARE(cells[3].value, QStringLiteral("7.1 MB"));
        // 400 seconds of audio over the 100 seconds the whole rip took. Dividing by the tracks'
        // own 20 seconds each would give 10 instead.
        QCOMPARE(cells[4].value, QStringLiteral("4.0×"));
        // 7,056,000 bytes for 400 s of audio, which take 70,560,000 bytes on the CD.
        QCOMPARE(cells[5].value, QStringLiteral("10%"));
        QCOMPARE(cells[6].value, QStringLiteral("1"));
        QCOMPARE(cells[6].color, std::optional<QColor>(Colors::red()));
        QCOMPARE(cells[7].value, QStringLiteral("1"));
        QCOMPARE(cells[7].color, std::optional<QColor>(Colors::orange()));
        // Retries and re-reads are added up over all tracks, including the failed one: 2 + 1 + 4 =
        // 7.
        QCOMPARE(cells[8].value, QStringLiteral("7"));
        QCOMPARE(cells[8].color, std::optional<QColor>(Colors::orange()));
        QVERIFY(cells[8].help.startsWith(QStringLiteral("Times the drive misread")));
        // The six general cells carry no color of their own, even in a rip with problems.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(cells[i].color, std::nullopt);
    }

    // Nothing ripped: no speed and no ratio to show.
    void emptyRip()
    {
        // Both entries keep the default 4,000,000 bytes, so "Zero bytes" below shows that only
        // saved tracks are added up. The elapsed time is still 100 seconds: the dashes come from
        // having no audio, not from a time of zero.
        RipReport r = report({entry(1, Outcome::notRipped()), entry(2, Outcome::failed(QStringLiteral("gone")))});
        const QList<RipReportSheet::Statistic> cells = RipReportSheet::statistics(r);
        QCOMPARE(cells[0].value, QStringLiteral("0 of 2"));
        QCOMPARE(cells[1].value, QStringLiteral("0:00"));
        QCOMPARE(cells[3].value, QStringLiteral("Zero bytes"));
        QCOMPARE(cells[4].value, QStringLiteral("–"));
        QCOMPARE(cells[5].value, QStringLiteral("–"));
        // The cell is there because the failed track brings in all three problem cells, but its
        // own count is 0 and so it gets no color.
        QCOMPARE(cells[7].color, std::nullopt);
    }

    void header_data()
    {
        QTest::addColumn<RipReport>("report");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        // Qt Test turns plain string literals into QString in these rows, which is why the columns
        // are declared as QString.
        QTest::newRow("clean") << clean() << "checkmark.circle.fill"
                               << "Rip Complete";
        // Unlike the card's summary, which warns with a triangle when reads differ, this header
        // keeps the check mark and leaves the matter to the cells and the table.
        QTest::newRow("differed stays complete")
            << report({entry(1, Outcome::ripped(false))}) << "checkmark.circle.fill"
            << "Rip Complete";
        QTest::newRow("failed") << report({entry(1, Outcome::failed(QStringLiteral("x")))})
                                << "exclamationmark.triangle.fill"
                                << "Rip Finished with Problems";
        // Being cancelled takes precedence over having failed tracks. The row before has the same
        // entry without the flag and gets the warning.
        QTest::newRow("cancelled with a failure")
            << report({entry(1, Outcome::failed(QStringLiteral("x")))}, true) << "stop.circle.fill"
            << "Rip Cancelled";
    }

    void header()
    {
        QFETCH(RipReport, report);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        const RipReportSheet::Header shown = RipReportSheet::header(report);
        QCOMPARE(shown.symbol, symbol);
        QCOMPARE(shown.title, title);
        // The same for each row, since artist and album come from the report builder and not from
        // the outcome.
        QCOMPARE(shown.subtitle, QStringLiteral("Band – Album"));
    }

    void outcome_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<qint64>("recovered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("help");
        QTest::addColumn<int>("lines");

        QTest::newRow("verified") << Outcome::ripped(true) << qint64(0) << "Verified"
                                  << "checkmark.circle.fill" << QString() << 1;
        QTest::newRow("not verified") << Outcome::ripped(std::nullopt) << qint64(0) << "Done"
                                      << "checkmark.circle.fill" << QString() << 1;
        // The count appears both in the short text and in the explanation, and the track still
        // keeps its check mark.
        QTest::newRow("verified, recovered")
            << Outcome::ripped(true) << qint64(2) << "Verified · 2 recovered"
            << "checkmark.circle.fill"
            << "The drive misread this track 2 times, and a further read put it right." << 1;
        // A difference that remains matters more than errors that were put right, so the 3
        // recovered errors are left out of the text and the help.
        QTest::newRow("differed hides recovered")
            << Outcome::ripped(false) << qint64(3) << "Reads differed"
            << "exclamationmark.triangle.fill"
            << "Two reads of this track didn’t match, even after retries. It may have audible errors." << 1;
        // The failure's own message serves as text and as help, and it is the one outcome that may
        // take two lines. Its one recovered error isn't mentioned. The tags in it have to come out
        // unchanged.
        QTest::newRow("failed") << Outcome::failed(QStringLiteral("<b>Sector 12</b> unreadable")) << qint64(1)
                                << "<b>Sector 12</b> unreadable"
                                << "xmark.octagon.fill"
                                << "<b>Sector 12</b> unreadable" << 2;
        // A track that was never ripped gets neither a symbol nor help, and its count of 5 is
        // ignored.
        QTest::newRow("not ripped") << Outcome::notRipped() << qint64(5) << "Not ripped" << QString() << QString() << 1;
    }

    void outcome()
    {
        QFETCH(Outcome, outcome);
        QFETCH(qint64, recovered);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(QString, help);
        QFETCH(int, lines);
        const OutcomeLabel::Presentation shown = OutcomeLabel::presentation(outcome, recovered);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.symbol, symbol);
        QCOMPARE(shown.help, help);
        QCOMPARE(shown.maxLines, lines);
        // A failure's message is data: shown as it is, never as markup.
        OutcomeLabel label(outcome, recovered);
        QCOMPARE(label.text(), text);
    }

    void buttons_data()
    {
        QTest::addColumn<RipReport>("report");
        QTest::addColumn<bool>("folderButton");
        QTest::addColumn<bool>("libraryButton");
        QTest::newRow("folder and tracks") << clean() << true << true;
        // Without a folder there is nothing to reveal and no album to open, even though a track
        // was ripped.
        QTest::newRow("no folder") << report({entry(1, Outcome::ripped(true))}, false, std::nullopt) << false << false;
        // Revealing needs only a folder, while opening the album in the library also needs at
        // least one ripped track.
        QTest::newRow("folder, nothing ripped")
            << report({entry(1, Outcome::failed(QStringLiteral("x")))}) << true << false;
    }

    void buttons()
    {
        QFETCH(RipReport, report);
        QFETCH(bool, folderButton);
        QFETCH(bool, libraryButton);
        RipReportSheet sheet(report);
        // Compared with null, not checked for visibility: a button that doesn't apply must not be
        // created at all.
        QCOMPARE(button(sheet, QStringLiteral("Show in Folder")) != nullptr, folderButton);
        QCOMPARE(button(sheet, QStringLiteral("Show in Library")) != nullptr, libraryButton);
        QVERIFY(button(sheet, QStringLiteral("Copy Log")));
        // The default button is the one that Return presses, which doneCloses() relies on.
        QVERIFY(button(sheet, QStringLiteral("Done"))->isDefault());
    }

    void table()
    {
        // The first row has every figure. The second lacks its size and, after the next line, its
        // time as well, so those two cells have to show a dash.
        RipReport r = report({entry(1, Outcome::ripped(true)), entry(2, Outcome::notRipped(), std::nullopt)});
        r.entries[1].ripSeconds = std::nullopt;
        // Differs from the album's artist "Band", so the row can show that a track's own artist
        // reaches the tooltip.
        r.entries[1].artist = QStringLiteral("Guest");
        RipReportSheet sheet(r);
        auto *table = sheet.findChild<QTableWidget *>(QStringLiteral("tracks"));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("3:20"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("4 MB"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("20 s"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("–"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("–"));
        // Checks only that the tooltip contains the text, so anything around it may differ.
        QVERIFY(table->item(1, 1)->toolTip().contains(QStringLiteral("Song 2 – Guest")));
        // The result column holds an OutcomeLabel as a cell widget, so its text is read from the
        // widget and not from the table item.
        QCOMPARE(qobject_cast<OutcomeLabel *>(table->cellWidget(1, 5))->text(), QStringLiteral("Not ripped"));
    }

    // The length column is sized for the widest time under an hour: a longer track's length may
    // be cut, and hovering shows it whole; one under an hour has no tooltip.
    void aLengthTheColumnCutsShowsWholeOnHover()
    {
        RipReport r = report({entry(1, Outcome::ripped(true)), entry(2, Outcome::ripped(true))});
        // 75 × 60 + 4 = 4504 seconds, shown as 1:15:04. The first track keeps its 200 seconds and
        // stays under the hour.
        r.entries[1].duration = 75 * 60 + 4;
        RipReportSheet sheet(r);
        auto *table = sheet.findChild<QTableWidget *>(QStringLiteral("tracks"));
        QCOMPARE(table->item(0, 2)->toolTip(), QString());
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("1:15:04"));
        QVERIFY2(table->item(1, 2)->toolTip().contains(QStringLiteral("1:15:04")),
                 qPrintable(table->item(1, 2)->toolTip()));
    }

    // A screen reader reads each result through the table, as a cell: what the cell shows, with
    // its explanation, the failure's message as plain text.
    void resultsReadAsCells()
    {
        RipReport r = report({entry(1, Outcome::ripped(true)), entry(2, Outcome::ripped(true), 4'000'000, 2),
                              entry(3, Outcome::failed(QStringLiteral("<b>Sector 12</b> unreadable"))),
                              entry(4, Outcome::notRipped(), std::nullopt)});
        RipReportSheet sheet(r);
        sheet.show();
        auto *table = sheet.findChild<QTableWidget *>(QStringLiteral("tracks"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(table);
        QVERIFY(accessible && accessible->tableInterface());
        // The result is the last column, so the index is derived from the column count.
        const int result = table->columnCount() - 1;
        const QStringList names{QStringLiteral("Verified"), QStringLiteral("Verified · 2 recovered"),
                                QStringLiteral("<b>Sector 12</b> unreadable"), QStringLiteral("Not ripped")};
        // Goes row by row with the names above. An outcome without help has an empty description,
        // while the failure has its message in both places.
        const QStringList descriptions{
            QString(), QStringLiteral("The drive misread this track 2 times, and a further read put it right."),
            QStringLiteral("<b>Sector 12</b> unreadable"), QString()};
        for (int row = 0; row < names.size(); ++row) {
            // Asks the table's own accessible interface for the cell. The widget inside is read
            // separately below, so both have to give the same words.
            QAccessibleInterface *cell = accessible->tableInterface()->cellAt(row, result);
            QVERIFY(cell);
            QCOMPARE(qobject_cast<OutcomeLabel *>(table->cellWidget(row, result))->text(), names[row]);
            QCOMPARE(cell->text(QAccessible::Name), names[row]);
            QCOMPARE(cell->text(QAccessible::Description), descriptions[row]);
        }
    }

    // Every column's title and a wide track number, length (under an hour) and size read whole:
    // at the usual font the columns keep their widths, at a larger one the fixed columns widen.
    // A result too long for its column is shortened with "…", never cut.
    void columnsShowTheirTitlesAndFiguresWhole_data()
    {
        QTest::addColumn<int>("pixelSize"); // 0: the usual font
        QTest::newRow("usual font") << 0;
        QTest::newRow("font half as large again") << 20;
    }
    void columnsShowTheirTitlesAndFiguresWhole()
    {
        QFETCH(int, pixelSize);
        // Made before the sheet, so that the sheet works out its column widths with this font in
        // place.
        const testsupport::DesktopFont font(pixelSize);
        // Near the widest figures expected: a two-digit number, a size of 88.8 MB and, with the
        // next line, a length of 59:59, the last one under an hour.
        RipReport::Entry longest = entry(12, Outcome::ripped(true), 88'800'000);
        longest.duration = 59 * 60 + 59;
        // The second entry has 25 retries, which makes "Verified · 25 recovered" a long text for
        // the result column.
        RipReportSheet sheet(report({longest, entry(3, Outcome::ripped(true), 4'000'000, 25)}));
        sheet.show();
        // Widths are measured only once the window is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *table = sheet.findChild<QTableWidget *>(QStringLiteral("tracks"));
        QHeaderView *header = table->horizontalHeader();
        const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // Qt's item views leave this margin plus one pixel on either side of a cell's text, so the
        // text needs its own width and twice this.
        const int cellMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        // Collects every text that doesn't fit, so that one failure message names all of them and
        // not just the first.
        QStringList cut;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString title = table->horizontalHeaderItem(column)->text();
            if (header->sectionSize(column) < header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin)
                cut << title;
        }
        for (int column : {0, 2, 3}) {
            const QString text = table->item(0, column)->text();
            if (header->sectionSize(column) < table->fontMetrics().horizontalAdvance(text) + 2 * cellMargin)
                cut << text;
        }
        for (QWidget *part : table->cellWidget(1, 5)->findChildren<QWidget *>()) {
            QString drawn;
            // An ElidedLabel is judged by what it really draws, which may already be shortened
            // with "…". A plain label doesn't shorten its text, so its whole text has to fit.
            if (auto *line = qobject_cast<ElidedLabel *>(part))
                drawn = line->displayedText();
            else if (auto *label = qobject_cast<QLabel *>(part))
                drawn = label->text();
            if (!drawn.isEmpty() && part->fontMetrics().horizontalAdvance(drawn) > part->contentsRect().width())
                cut << drawn;
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        // Exact widths hold only for the usual font, since the larger one is meant to widen the
        // columns. Column 1, the title, isn't pinned to a width.
        if (pixelSize == 0) {
            const QList<int> widths{header->sectionSize(0), header->sectionSize(2), header->sectionSize(3),
                                    header->sectionSize(4), header->sectionSize(5)};
            QCOMPARE(widths, (QList<int>{24, 50, 64, 72, 170}));
        }
    }

    void copyLog()
    {
        // Puts other text on the clipboard first, so that a log left there earlier can't make the
        // comparison pass.
        QApplication::clipboard()->setText(QStringLiteral("something else"));
        RipReport r = clean();
        RipReportSheet sheet(r);
        // Kept as a pointer, because a search for "Copy Log" would find nothing while the button
        // reads "Copied".
        QPushButton *copy = button(sheet, QStringLiteral("Copy Log"));
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), r.plainText());
        // The button says that it copied, and keeps its name.
        QCOMPARE(copy->text(), QStringLiteral("Copied"));
        QCOMPARE(copy->accessibleName(), QStringLiteral("Copy Log"));
        // The text changes back by itself after a while. The check polls and goes on as soon as it
        // matches, waiting 10 seconds at most.
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("Copy Log"), 10000);
    }

    void showInFolder()
    {
        // Made before the click, so that it is in place to record the request to reveal the
        // folder.
        testsupport::RecordingWorkspace workspace;
        RipReportSheet sheet(clean());
        button(sheet, QStringLiteral("Show in Folder"))->click();
        // One inner list with one path: the folder is revealed once, and as a local path, not as a
        // URL.
        QCOMPARE(workspace.revealed, QList<QStringList>{{QStringLiteral("/music/Band/Album")}});
    }

    void showInLibraryCloses()
    {
        RipReportSheet sheet(clean());
        QList<QUrl> opened;
        // The sheet hands the folder to this callback instead of opening the album itself, so it
        // has to be set before the click.
        sheet.openAlbum = [&](const QUrl &folder) { opened.append(folder); };
        sheet.show();
        QSignalSpy finished(&sheet, &QDialog::finished);
        button(sheet, QStringLiteral("Show in Library"))->click();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/Band/Album"))});
        // Exactly one signal: the click closes the dialog once, after the album was passed on.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!sheet.isVisible());
    }

    void doneCloses()
    {
        RipReportSheet sheet(clean());
        sheet.show();
        // Sent to the sheet and not to a button, so it closes only because "Done" is the default
        // button.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        // Closing this way counts as accepting, not as rejecting the dialog.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }
};

// This test has a main() of its own, so it is built as a separate program from the card's test.
QTEST_MAIN(TestRipReportSheet)
#include "tst_ripreportsheet.moc"
