// States of the shared view kit: covers, the empty-state panel, every symbol, shortened text.

#include "Gallery.h"

#include "support/SolidImage.h"
#include "views/kit/access/CheckableTableAccessible.h"
#include "views/kit/look/Colors.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"

#include "views/kit/look/PlayingIndicator.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace ripwell::gallery {

namespace {

// Registers named states of the shared widgets, each a function that builds a fresh page of them.
// The functions return the page as a unique_ptr and give everything on it a parent within the
// page, so deleting the page frees the lot. Widgets are made only inside these functions, because
// the registrations are namespace-scope constants, set up before a QApplication exists. The
// playing indicator's state also has a second function, which works on the shown page and answers
// whether it is ready, since focus can't be had earlier.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(Typography::Style::Caption));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QImage gradientCover(const QSize &size)
{
    // QImage leaves its pixels uninitialised, so the gradient has to fill the whole rectangle
    // before the ring is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0xe6, 0x61, 0x00));
    gradient.setColorAt(1, QColor(0x61, 0x35, 0x83));
    painter.fillRect(image.rect(), gradient);
    // Pen and inset scale with the size: at 480 by 300 the pen is 12 pixels wide and the ellipse,
    // inset by a fifth on each side, measures 288 by 180. Being wider than high, it would show a
    // picture squeezed into a square.
    painter.setPen(QPen(Qt::white, size.width() / 40.0));
    painter.drawEllipse(
        QRectF(QPointF(0, 0), QSizeF(size))
            .adjusted(size.width() * 0.2, size.height() * 0.2, -size.width() * 0.2, -size.height() * 0.2));
    return image;
}

const Registration coverView(QStringLiteral("kit/cover-view"), [] {
    auto page = std::make_unique<QWidget>();
    auto *grid = new QGridLayout(page.get());
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(6);

    struct Case {
        QString title;
        QImage image;
        QByteArray data;
        bool waiting;
    };
    // Every case goes through the same three setters below, with a null image or empty bytes for
    // what it doesn't use. The last case's bytes are no picture, so there is nothing to decode and
    // the cover has to fall back.
    const QList<Case> cases = {
        {QStringLiteral("Image (wide, filled)"), gradientCover(QSize(480, 300)), {}, false},
        {QStringLiteral("Decoded bytes"),
         {},
         testsupport::solidImage(1200, 1200, "JPEG", QColor(0x26, 0xa2, 0x69)),
         false},
        {QStringLiteral("Waiting"), {}, {}, true},
        {QStringLiteral("Placeholder"), {}, QByteArrayLiteral("not an image"), false},
    };
    for (int i = 0; i < cases.size(); ++i) {
        auto *cover = new CoverView(page.get());
        // The fixed square is smaller than both pictures and differs in shape from the 480 by 300
        // one, so the cover has to fit them itself.
        cover->setFixedSize(140, 140);
        cover->setCornerRadius(i == 0 ? 10 : 6);
        cover->setImage(cases[i].image);
        cover->setData(cases[i].data);
        cover->setWaiting(cases[i].waiting);
        // Cover and caption share column i, in rows 0 and 1, which keeps each title centred under
        // its picture.
        grid->addWidget(cover, 0, i);
        grid->addWidget(caption(cases[i].title, page.get()), 1, i);
    }
    return page;
});

const Registration emptyState(QStringLiteral("kit/empty-state"), [] {
    auto page = std::make_unique<QWidget>();
    auto *row = new QHBoxLayout(page.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new EmptyStateWidget(
        QStringLiteral("magnifyingglass"), QStringLiteral("No Matches for This Disc"),
        QStringLiteral("Search by name above, or continue and enter the details yourself."), page.get()));
    // The tags in the message are there to show up as typed; if the panel read them as rich text,
    // the words would turn bold instead.
    auto *failed =
        new EmptyStateWidget(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Couldn’t Reach the Database"),
                             QStringLiteral("The network connection was lost. <b>Markup stays text.</b>"), page.get());
    failed->addButton(QStringLiteral("Try Again"), nullptr);
    row->addWidget(failed);
    page->resize(820, 360);
    return page;
});

const Registration icons(QStringLiteral("kit/icons"), [] {
    auto page = std::make_unique<QWidget>();
    auto *grid = new QGridLayout(page.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    constexpr int kColumns = 6;
    // The list comes from Icons itself, so a symbol added there appears here with no change to
    // this page.
    const QStringList symbols = Icons::symbols();
    for (int i = 0; i < symbols.size(); ++i) {
        auto *cell = new QWidget(page.get());
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *symbol = new QLabel(cell);
        symbol->setPixmap(Icons::get(symbols[i]).pixmap(QSize(28, 28)));
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
        column->addWidget(caption(symbols[i], cell));
        // At least 190 wide, wider where a larger font needs it for the name.
        cell->setMinimumWidth(190);
        // Fills row by row: symbol 8 goes to row 1, column 2.
        grid->addWidget(cell, i / kColumns, i % kColumns);
    }
    // The same icons tinted as track tables and badges draw them.
    const int row = (int(symbols.size()) + kColumns - 1) / kColumns;
    auto *tinted = new QWidget(page.get());
    auto *line = new QHBoxLayout(tinted);
    line->setContentsMargins(0, 12, 0, 0);
    for (const auto &[name, color] : {std::pair{QStringLiteral("speaker.wave.2.fill"), Colors::accent()},
                                      std::pair{QStringLiteral("heart.fill"), Colors::red()},
                                      std::pair{QStringLiteral("checkmark.circle.fill"), Colors::green()},
                                      std::pair{QStringLiteral("exclamationmark.triangle.fill"), Colors::orange()},
                                      std::pair{QStringLiteral("stop.circle.fill"), Colors::secondary(QPalette())}}) {
        auto *label = new QLabel(tinted);
        label->setPixmap(Icons::pixmap(name, QSize(28, 28), color));
        line->addWidget(label);
    }
    // The stretch takes the width left over, so the tinted icons stay together at the left.
    line->addStretch(1);
    // The row is the symbol count divided by the columns, rounded up, which is the first free one:
    // 13 symbols fill rows 0 to 2 and give 3, while 12 give 2. Spanning all the columns keeps the
    // strip from widening the first.
    grid->addWidget(tinted, row, 0, 1, kColumns);
    // Its whole size, also where a larger font makes it wider than a top-level window is first
    // sized to.
    page->resize(page->sizeHint());
    return page;
});

const Registration elidedText(QStringLiteral("kit/elided-text"), [] {
    auto page = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(page.get());
    column->setContentsMargins(16, 16, 16, 16);
    // Far longer than the page is wide, so each mode has something to cut, and with distinct
    // parts, so the picture tells which end was lost.
    const QString path =
        QStringLiteral("/media/music/Archive/CD Rips/The Quiet Orchestra/Songs for a Long Winter (Deluxe)");
    for (const auto &[mode, label] :
         {std::pair{Qt::ElideRight, QStringLiteral("end")}, std::pair{Qt::ElideMiddle, QStringLiteral("middle")},
          std::pair{Qt::ElideLeft, QStringLiteral("head")}}) {
        auto *text = new ElidedLabel(path, page.get());
        text->setElideMode(mode);
        // The alignment keeps the caption at its own width on the left, though its text is
        // centred; the path below gets none and so takes the full width, which decides where it is
        // cut.
        column->addWidget(caption(label, page.get()), 0, Qt::AlignLeft);
        column->addWidget(text);
    }
    auto *link = new ElidedLinkButton(path, page.get());
    column->addWidget(caption(QStringLiteral("link"), page.get()), 0, Qt::AlignLeft);
    column->addWidget(link);
    // Only the height follows the content. The width is fixed because the cut depends on it: 320
    // less the two margins of 16 leaves 288 pixels for the path.
    page->resize(320, page->sizeHint().height());
    return page;
});

// Draws the speaker in place of the number of the playing row, as the track tables do.
class NumberDelegate : public QStyledItemDelegate {
public:
    NumberDelegate(int playingRow, QObject *parent) : QStyledItemDelegate(parent), m_playingRow(playingRow) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the number cell of the playing row is special; all others are drawn by the base
        // class.
        if (index.column() != 0 || index.row() != m_playingRow) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The option passed in is const, so a copy is filled from the model and its text emptied.
        // Drawing that copy through the style gives the cell's usual background and selection
        // without the number, and the indicator then goes on top; in the other order the
        // background would cover it.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        PlayingIndicator::paint(painter, option);
    }

private:
    // Compared with the model's row, counted from 0, so 1 marks the track numbered 2.
    int m_playingRow;
};

QTableView *trackTable(QWidget *parent, int playingRow, int selectedRow)
{
    // The model belongs to the parent, not to the table, because setModel() doesn't take
    // ownership.
    auto *model = new QStandardItemModel(0, 2, parent);
    model->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Title")});
    const QStringList titles = {QStringLiteral("Morning Frost"), QStringLiteral("The Long Road North"),
                                QStringLiteral("Lanterns"), QStringLiteral("Harbour Lights")};
    for (int row = 0; row < titles.size(); ++row)
        model->appendRow({new QStandardItem(QString::number(row + 1)), new QStandardItem(titles[row])});
    auto *table = new QTableView(parent);
    table->setAccessibleName(QStringLiteral("Tracks"));
    table->setModel(model);
    // As the program's track tables: their cells read focused only while the table has the focus.
    makeCheckableCellsAccessible(table);
    // A view doesn't own its delegate either, so the table is made its parent to have both go
    // together.
    table->setItemDelegate(new NumberDelegate(playingRow, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 40);
    // Needs the model set first, as there is no row to select before; like the playing row it
    // counts from 0.
    table->selectRow(selectedRow);
    table->setFixedSize(300, 150);
    return table;
}

// The playing row when selected (white on the accent) and when not (in the accent).
const Registration playingIndicator(
    QStringLiteral("kit/playing-indicator"),
    [] {
        auto page = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(page.get());
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        // Here the playing row is also the selected one; in the second table row 2 plays while row
        // 0 is selected.
        QTableView *focused = trackTable(page.get(), 1, 1);
        // The name is how the second function finds this table again, as it is handed only the
        // page.
        focused->setObjectName(QStringLiteral("focused"));
        row->addWidget(focused);
        row->addWidget(trackTable(page.get(), 2, 0));
        return page;
    },
    [](QWidget *page) {
        // The selected row turns accent-filled only in the active window's focused table.
        auto *focused = page->findChild<QTableView *>(QStringLiteral("focused"));
        // Activation is up to the window system and may come later, and until then the table
        // doesn't report the focus. The answer is then false, and a later call asks for both
        // again.
        page->activateWindow();
        focused->setFocus();
        return focused->hasFocus();
    });

} // namespace

} // namespace ripwell::gallery
