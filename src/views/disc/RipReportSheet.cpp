/*
 * Presents a finished rip report as a fixed-size dialog with a verdict header, a grid of
 * statistics, a table of tracks and a row of buttons. Static functions first turn the report into
 * plain values such as texts, symbols, colours and button choices; the make functions then build
 * widgets from them. The report is moved into the sheet before anything is built, and the button
 * handlers read it again later. showsProblems decides both the sheet's height and whether the grid
 * has a third row, so those two stay in step. OutcomeLabel fills the table's result column.
 */
#include "views/disc/RipReportSheet.h"

#include "platform/LocalPaths.h"
#include "views/kit/text/PlainWidgets.h"
#include "engine/AlbumInfo.h"
#include "engine/TrackReader.h"
#include "platform/Workspace.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/tables/FixedColumns.h"
#include "views/kit/tables/HorizontalScrollBarRemover.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"
#include "views/kit/access/CheckableTableAccessible.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// How long "Copy Log" says that it copied.
constexpr int kCopiedShownMs = 2000;

// Stands in for a figure that is absent or can't be computed, so that it isn't mistaken for zero.
QString dash()
{
    return QStringLiteral("–");
}

// One cell of the statistics grid: the title small and secondary, the value large on one line,
// shrinking to 70 % of its size before it is cut, on a faint rounded background.
class StatisticCell : public QWidget {
public:
    // The cell keeps its own copy of the statistic, since the list it comes from is gone once the
    // grid is built.
    StatisticCell(const RipReportSheet::Statistic &statistic, QWidget *parent) : QWidget(parent), m_statistic(statistic)
    {
        // The texts are painted and not held by child labels, so a screen reader has only this
        // name to read, for example "Tracks: 9 of 12".
        setAccessibleName(statistic.title + QStringLiteral(": ") + statistic.value);
        setPlainToolTip(this, statistic.help);
        // The small minimum lets the grid narrow a cell below its texts, which then shrink or are
        // cut when painted.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics title(titleFont());
        const QFontMetrics value(valueFont(1.0));
        // The height allows for the value at full size, so shrinking it doesn't alter the cell. A
        // title line of 14 and a value line of 24 give 20 + 14 + 2 + 24 = 60.
        return QSize(120, kMargin * 2 + title.height() + 2 + value.height());
    }

    QSize minimumSizeHint() const override { return QSize(10, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(background, Colors::withOpacity(Colors::quaternary(palette()), 0.5));

        const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
        const QFontMetrics titleMetrics(titleFont());
        painter.setFont(titleFont());
        painter.setPen(Colors::secondary(palette()));
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(m_statistic.title, Qt::ElideRight, inner.width()));

        // Shrink the value until it fits, down to 70 %; past that it is cut.
        QFont font = valueFont(1.0);
        // Tries smaller fonts in steps of five points of a percent and stops at the first that
        // fits. If none does, font keeps the last one tried and the elided text below handles the
        // rest.
        for (qreal factor = 1.0; factor >= 0.7; factor -= 0.05) {
            font = valueFont(factor);
            if (QFontMetrics(font).horizontalAdvance(m_statistic.value) <= inner.width())
                break;
        }
        const QFontMetrics valueMetrics(font);
        painter.setFont(font);
        // A statistic without a colour of its own takes the palette's primary one, read at each
        // paint so that it follows a theme change.
        painter.setPen(m_statistic.color.value_or(Colors::primary(palette())));
        // Starts below the title with the same gap of 2 that sizeHint counts.
        painter.drawText(QRect(inner.left(), inner.top() + titleMetrics.height() + 2, inner.width(),
                               inner.bottom() - inner.top() - titleMetrics.height() - 2),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         valueMetrics.elidedText(m_statistic.value, Qt::ElideRight, inner.width()));
    }

private:
    static constexpr int kMargin = 10;

    // Starts from the widget's own font, so measuring in sizeHint and drawing in paintEvent use
    // the same one.
    QFont titleFont() const { return Typography::font(Typography::Style::Caption, font()); }
    QFont valueFont(qreal factor) const
    {
        QFont value = Typography::font(Typography::Style::Title3, font());
        value.setWeight(QFont::DemiBold);
        // A font is sized in points or in pixels, and pointSizeF() is negative when it is in
        // pixels. The unit in use is the one scaled: 20 points at 0.85 become 17. The pixel size
        // is kept at 1 or more because Qt doesn't accept zero.
        if (value.pointSizeF() > 0)
            value.setPointSizeF(value.pointSizeF() * factor);
        else
            value.setPixelSize(qMax(1, qRound(value.pixelSize() * factor)));
        return value;
    }

    // Held by value for as long as the cell exists, because every repaint reads it.
    RipReportSheet::Statistic m_statistic;
};

} // namespace

// MARK: Outcome label

OutcomeLabel::Presentation OutcomeLabel::presentation(const RipReport::Outcome &outcome, qint64 recoveredReadErrors)
{
    const QString check = QStringLiteral("checkmark.circle.fill");
    // Each case gives text, symbol, colour, tooltip and the number of lines allowed, in that
    // order.
    switch (outcome.kind) {
    case RipReport::Outcome::Kind::ripped: {
        // Tested before the recovered errors, so a track whose reads never matched shows the
        // warning even if other errors on it were put right. The count is then left out.
        if (outcome.verified == false) {
            return {tr("Reads differed"), QStringLiteral("exclamationmark.triangle.fill"), Colors::orange(),
                    tr("Two reads of this track didn’t match, even after retries. It may have audible errors."), 1};
        }
        // Beyond true and false there is an unset state, when nothing was compared; it reads
        // "Done", so that no check is claimed.
        const QString word = outcome.verified == true ? tr("Verified") : tr("Done");
        if (recoveredReadErrors >= 1) {
            // A verified track with three recovered errors reads "Verified · 3 recovered". It
            // stays green because the result is good, and the tooltip explains the count.
            return {tr("%1 · %2 recovered").arg(word, QString::number(recoveredReadErrors)), check, Colors::green(),
                    tr("The drive misread this track %1 times, and a further read put it right.")
                        .arg(QString::number(recoveredReadErrors)),
                    1};
        }
        return {word, check, Colors::green(), QString(), 1};
    }
    case RipReport::Outcome::Kind::failed:
        // The message can be too long for its two lines, so the tooltip repeats it in full.
        return {outcome.message, QStringLiteral("xmark.octagon.fill"), Colors::red(), outcome.message, 2};
    case RipReport::Outcome::Kind::notRipped:
        break;
    }
    // The empty symbol tells the constructor to leave the icon out.
    return {tr("Not ripped"), QString(), Colors::hierarchical(Colors::Level::Secondary), QString(), 1};
}

// Builds the label once from the presentation. There is no update path here: another outcome needs
// a new label.
OutcomeLabel::OutcomeLabel(const RipReport::Outcome &outcome, qint64 recoveredReadErrors, QWidget *parent)
    : QWidget(parent)
{
    const Presentation shown = presentation(outcome, recoveredReadErrors);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    const QFontMetrics metrics(font());
    if (!shown.symbol.isEmpty()) {
        auto *symbol = new QLabel(this);
        // Slightly smaller than the line of text it stands beside, so it doesn't make a one-line
        // row taller.
        const int side = metrics.height() - 2;
        symbol->setPixmap(Icons::pixmap(shown.symbol, QSize(side, side), shown.color, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignTop);
        symbol->setFixedWidth(side);
        row->addWidget(symbol, 0, Qt::AlignTop);
    }
    // A failure message may wrap and takes the first branch; every other outcome fits the one-line
    // branch.
    if (shown.maxLines > 1) {
        QLabel *lines = new LinesLabel(shown.text, shown.maxLines, this);
        // Limits the label to its lines plus a little slack: two lines with a spacing of 16 allow
        // 34 pixels.
        lines->setMaximumHeight(metrics.lineSpacing() * shown.maxLines + 2);
        lines->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Ignoring the width hint keeps a long message from asking for more than the column has.
        lines->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_text = lines;
        m_shownText = shown.text;
    } else {
        // One line, shortened with "…" where the column is too narrow for it.
        auto *line = new ElidedLabel(singleLine(shown.text), this);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_text = line;
        // Taken from the label after the text was made a single line, so text() may differ from
        // the presentation's text.
        m_shownText = line->text();
    }
    setTextColor(m_text, shown.color);
    row->addWidget(m_text, 1);
    setPlainToolTip(this, shown.help);
    // Uses the whole text, so a screen reader gets it even where the label is cut.
    setAccessibleName(shown.text);
}

QString OutcomeLabel::text() const
{
    return m_shownText;
}

// MARK: Sheet

bool RipReportSheet::showsProblems(const RipReport &report)
{
    // Tracks left unripped don't count as problems by themselves, so a cancelled rip without
    // errors keeps the shorter sheet.
    return report.failedCount() > 0 || report.differedCount() > 0 || report.totalRetries() > 0;
}

int RipReportSheet::sheetHeight(const RipReport &report)
{
    return showsProblems(report) ? kHeightWithProblems : kHeight;
}

RipReportSheet::Header RipReportSheet::header(const RipReport &report)
{
    Header header;
    // Cancellation comes before failures, so a cancelled rip with failed tracks shows the stop
    // symbol. Reads that differed don't change the symbol; they appear in the grid and the table.
    if (report.wasCancelled) {
        header.symbol = QStringLiteral("stop.circle.fill");
        header.color = Colors::hierarchical(Colors::Level::Secondary);
    } else if (report.failedCount() > 0) {
        header.symbol = QStringLiteral("exclamationmark.triangle.fill");
        header.color = Colors::orange();
    } else {
        header.symbol = QStringLiteral("checkmark.circle.fill");
        header.color = Colors::green();
    }
    header.title = report.title();
    header.subtitle = report.artist + QStringLiteral(" – ") + report.albumTitle;
    return header;
}

// Returns six cells, or nine when there are problems. makeGrid places them by their position three
// to a row, so the order here is the order on screen.
QList<RipReportSheet::Statistic> RipReportSheet::statistics(const RipReport &report)
{
    const QLocale locale;
    const double audio = report.audioSeconds();
    const qint64 bytes = report.totalBytes();

    QList<Statistic> cells;
    // Counts the ripped tracks against all entries of the report, so failed and unripped ones show
    // as the difference: "9 of 12".
    cells.append(
        {tr("Tracks"),
         tr("%1 of %2").arg(QString::number(report.rippedEntries().size()), QString::number(report.entries.size())),
         std::nullopt, QString()});
    cells.append({tr("Audio"), formatTrackTime(audio), std::nullopt, QString()});
    cells.append({tr("Time Taken"), formatDuration(report.elapsed), std::nullopt, QString()});
    cells.append({tr("Space Used"), formatFileSize(bytes), std::nullopt, QString()});
    // Seconds of audio per second of ripping: 3600 seconds ripped in 360 read "10.0×". A report
    // with no elapsed time would divide by zero, and one with no audio would read as a speed of
    // zero, so both show a dash.
    const QString speed = report.elapsed > 0 && audio > 0
        ? locale.toString(audio / report.elapsed, 'f', 1) + QStringLiteral("×")
        : dash();
    cells.append({tr("Average Speed"), speed, std::nullopt, QString()});
    // Compares the files with the same playing time as uncompressed CD audio, so files half that
    // size read 50 %. The division is done in floating point, since whole numbers would lose the
    // fraction. No audio would mean dividing by zero.
    const QString ratio = bytes > 0 && audio > 0
        ? locale.toString(double(bytes) / (audio * double(TrackReader::bytesPerSecond)) * 100.0, 'f', 0)
            + locale.percent()
        : dash();
    cells.append({tr("Size Compared to CD"), ratio, std::nullopt, QString()});

    // One problem of any kind brings in all three cells, which fills the third row. The kinds that
    // didn't occur show 0 in the normal text colour; only a count of one or more is coloured.
    if (showsProblems(report)) {
        const qint64 failed = report.failedCount();
        const qint64 differed = report.differedCount();
        const qint64 retries = report.totalRetries();
        cells.append({tr("Tracks Failed"), QString::number(failed),
                      failed >= 1 ? std::optional<QColor>(Colors::red()) : std::nullopt,
                      tr("Tracks that couldn’t be read from the disc, and weren’t saved.")});
        cells.append({tr("Reads Differed"), QString::number(differed),
                      differed >= 1 ? std::optional<QColor>(Colors::orange()) : std::nullopt,
                      tr("Tracks that were saved, though two reads of them never matched. They may have "
                         "audible errors.")});
        cells.append({tr("Read Errors Recovered"), QString::number(retries),
                      retries >= 1 ? std::optional<QColor>(Colors::orange()) : std::nullopt,
                      tr("Times the drive misread the disc and a further read put it right.")});
    }
    return cells;
}

// Also guards the button's handler, which dereferences the folder without testing it.
bool RipReportSheet::showsFolderButton(const RipReport &report)
{
    return report.folder.has_value();
}

// Stricter than the folder button: a folder left by a rip in which no track succeeded can be
// revealed, but holds no album to open.
bool RipReportSheet::showsLibraryButton(const RipReport &report)
{
    return report.folder.has_value() && !report.rippedEntries().isEmpty();
}

RipReportSheet::RipReportSheet(RipReport report, QWidget *parent) : QDialog(parent), m_report(std::move(report))
{
    setWindowTitle(m_report.title());
    setAccessibleName(m_report.title());
    // The size is fixed for the sheet's lifetime. The report must already be in its member at this
    // point, because the parameter has been moved from.
    setFixedSize(kWidth, sheetHeight(m_report));
    // A default that can be replaced after construction; the click handler looks it up at the time
    // of the click. openAlbum gets no default here.
    reveal = [](const QUrl &folder) { Workspace::shared().reveal({localPath(folder)}); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeGrid());
    column->addWidget(divider(this));
    // The only part with a stretch, so the table takes the height the others leave and scrolls
    // inside it.
    column->addWidget(makeTable(), 1);
    column->addWidget(divider(this));
    column->addWidget(makeButtons());
}

QWidget *RipReportSheet::makeHeader()
{
    const Header shown = header(m_report);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    auto *symbol = new QLabel(box);
    symbol->setObjectName(QStringLiteral("verdictSymbol"));
    // Sized from the title font plus a margin, so that the symbol stands out beside the two lines
    // of text and grows with the font.
    const int side = QFontMetrics(Typography::font(Typography::Style::Title)).height() + 8;
    symbol->setPixmap(Icons::pixmap(shown.symbol, QSize(side, side), shown.color, devicePixelRatioF()));
    symbol->setAccessibleName(shown.title);
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = plainLabel(shown.title, box);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = Typography::font(Typography::Style::Title2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    texts->addWidget(title);
    // Artist and album names can contain line breaks, which would make the header taller in a
    // sheet of fixed height.
    auto *subtitle = new ElidedLabel(singleLine(shown.subtitle), box);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    setTextColor(subtitle, Colors::hierarchical(Colors::Level::Secondary));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return box;
}

QWidget *RipReportSheet::makeGrid()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("statistics"));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(16, 0, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QList<Statistic> cells = statistics(m_report);
    // Fills the rows from the left: cell 7 goes to row 7 / 3 = 2 and column 7 % 3 = 1.
    for (int i = 0; i < cells.size(); ++i)
        grid->addWidget(new StatisticCell(cells[i], box), i / 3, i % 3);
    // Equal stretch keeps the three columns the same width whatever their cells say.
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    return box;
}

QTableWidget *RipReportSheet::makeTable()
{
    // The order has to match the header labels set below. ColumnCount stays last because it gives
    // the table its number of columns.
    enum Column { Number, Title, Length, Size, RippedIn, Result, ColumnCount };

    auto *table = new QTableWidget(int(m_report.entries.size()), ColumnCount, this);
    table->setObjectName(QStringLiteral("tracks"));
    table->setAccessibleName(tr("Tracks"));
    // A cell clicked becomes the table's current one, though the table never takes the focus: its
    // cells read as focused only while the table has the focus, and as showing while it shows.
    makeCheckableCellsAccessible(table);
    table->setHorizontalHeaderLabels({tr("#"), tr("Title"), tr("Length"), tr("Size"), tr("Ripped In"), tr("Result")});
    // The table is for reading only: no selection, no editing and no keyboard focus, so the focus
    // stays with the buttons.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setFrameShape(QFrame::NoFrame);
    table->verticalHeader()->hide();
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    HorizontalScrollBarRemover::attach(table);

    QHeaderView *header = table->horizontalHeader();
    header->setHighlightSections(false);
    // This call sets every column, so it has to come before the line that lets the title stretch.
    // The other way round, the title would be fixed as well.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(Title, QHeaderView::Stretch);
    // A style's own minimum can be larger than the number column's 24 and would hold that column
    // wider.
    header->setMinimumSectionSize(24);
    // The widest a CD's track number, a track's length and its size usually read.
    new FixedColumns(table,
                     {{Number, 24, QStringLiteral("99"), 0},
                      {Length, 50, widestTrackTime(), 0},
                      {Size, 64, QStringLiteral("88.8 MB"), 0},
                      {RippedIn, 72, QString(), 0},
                      {Result, 170, QString(), 0}});
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const QColor secondary = Colors::hierarchical(Colors::Level::Secondary);
    // With only the enabled flag, a cell is drawn normally but can't be selected, edited or
    // dragged.
    auto item = [](const QString &text) {
        auto *cell = new QTableWidgetItem(text);
        cell->setFlags(Qt::ItemIsEnabled);
        return cell;
    };

    // The table takes ownership of each item and cell widget given to it, so nothing has to be
    // deleted here.
    for (int row = 0; row < m_report.entries.size(); ++row) {
        const RipReport::Entry &entry = m_report.entries[row];
        QTableWidgetItem *number = item(QString::number(entry.number));
        number->setForeground(secondary);
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, Number, number);

        QTableWidgetItem *title = item(singleLine(entry.title));
        // The tooltip gives the title uncut and adds the artist when there is one, which no column
        // shows.
        title->setToolTip(
            plainToolTip(entry.artist.isEmpty() ? entry.title : entry.title + QStringLiteral(" – ") + entry.artist));
        table->setItem(row, Title, title);

        QTableWidgetItem *length = item(formatTrackTime(entry.duration));
        // A tooltip is added only where cutTrackTime returns a text for this length.
        if (const QString cut = cutTrackTime(entry.duration); !cut.isEmpty())
            length->setToolTip(plainToolTip(cut));
        table->setItem(row, Length, length);
        // Size and ripping time are optional. An absent one shows a dash, while a zero is a real
        // value and is formatted like any other.
        table->setItem(row, Size, item(entry.bytes ? formatFileSize(*entry.bytes) : dash()));
        table->setItem(row, RippedIn, item(entry.ripSeconds ? formatDuration(*entry.ripSeconds) : dash()));
        table->setItem(row, Result, item(QString()));
        // Both kinds of repeated reading are added into one count: two retries and one reread show
        // as 3 recovered. The item beneath has no text, so nothing is drawn behind the label.
        table->setCellWidget(row, Result, new OutcomeLabel(entry.outcome, entry.readRetries + entry.rereads, table));
    }
    // Comes after the loop because a row's height is taken from what it holds at this moment, and
    // a failed track's message may need two lines.
    table->resizeRowsToContents();
    return table;
}

QWidget *RipReportSheet::makeButtons()
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 14, 14, 14);

    auto *copy = new QPushButton(tr("Copy Log"), box);
    copy->setObjectName(QStringLiteral("copyLog"));
    copy->setAccessibleName(tr("Copy Log"));
    // Wide enough for both of its titles, so that it doesn't jump when it says it copied.
    const QFontMetrics metrics(copy->font());
    // The widest title plus room for the button's frame: titles of 58 and 44 give a minimum of 90.
    copy->setMinimumWidth(std::max(metrics.horizontalAdvance(tr("Copy Log")), metrics.horizontalAdvance(tr("Copied")))
                          + 32);
    row->addWidget(copy);
    // The log text is made from the report at the time of the click.
    connect(copy, &QPushButton::clicked, this, [this, copy] {
        QGuiApplication::clipboard()->setText(m_report.plainText(), QClipboard::Clipboard);
        // The clipboard shows nothing by itself: the button says for a moment that it copied.
        copy->setText(tr("Copied"));
        copy->setAccessibleDescription(tr("The log was copied."));
        // The button is the timer's context object, so if the sheet is destroyed within the two
        // seconds the timer doesn't run on a deleted button.
        QTimer::singleShot(kCopiedShownMs, copy, [copy] {
            copy->setText(tr("Copy Log"));
            copy->setAccessibleDescription(QString());
        });
    });

    if (showsFolderButton(m_report)) {
        auto *show = new QPushButton(tr("Show in Folder"), box);
        row->addWidget(show);
        // This button exists only when the report has a folder, which is why the folder is
        // dereferenced without a test. An empty reveal makes the click do nothing.
        connect(show, &QPushButton::clicked, this, [this] {
            if (reveal)
                reveal(*m_report.folder);
        });
    }

    // Pushes the library and "Done" buttons to the right edge, away from the copy and folder
    // buttons.
    row->addStretch(1);

    if (showsLibraryButton(m_report)) {
        auto *library = new QPushButton(tr("Show in Library"), box);
        row->addWidget(library);
        connect(library, &QPushButton::clicked, this, [this] {
            // openAlbum is outside code and may delete this sheet while it runs. The guarded
            // pointer turns null in that case, and it has to be tested before isVisible(), which
            // would touch the deleted object.
            QPointer<RipReportSheet> self(this);
            if (openAlbum)
                openAlbum(*m_report.folder);
            // Opening the album normally closes the sheet already; close it here when it didn't.
            if (self && isVisible())
                accept();
        });
    }

    auto *done = new QPushButton(tr("Done"), box);
    // Pressing Enter closes the sheet.
    done->setDefault(true);
    row->addWidget(done);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    return box;
}

} // namespace ripwell
