#include "views/disc/AlbumStep.h"

#include "views/kit/text/PlainWidgets.h"
#include "app/AppModel.h"
#include "app/LookupModel.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/disc/CandidateRow.h"
#include "views/disc/LookupSteps.h"
#include "views/disc/ThumbnailLoader.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/focus/FieldStart.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/text/Typography.h"
#include "views/kit/access/ListItemsAccessible.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ripwell {

namespace {
constexpr int kCandidateSpacing = 3;
} // namespace

namespace {

constexpr int kIdRole = Qt::UserRole;

} // namespace

AlbumStep::Status AlbumStep::status(bool isSearching, bool hasError, bool hasCandidates)
{
    if (isSearching)
        return Status::searching;
    if (hasError)
        return Status::error;
    if (hasCandidates)
        return Status::candidates;
    return Status::noMatches;
}

AlbumStep::Status AlbumStep::status() const
{
    return status(m_model->isSearching(), m_model->errorMessage().has_value(), !m_model->candidates().isEmpty());
}

AlbumStep::AlbumStep(LookupModel &model, ThumbnailLoader *thumbnails, QWidget *parent)
    : QWidget(parent), m_model(&model), m_thumbnails(thumbnails ? thumbnails : new ThumbnailLoader(this))
{
    setAccessibleName(tr("Choose the Album"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the title, then the search field and its button.
    auto *header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(10);
    QLabel *title = makeStepTitle(tr("Choose the Album"), header);
    headerColumn->addWidget(title);
    auto *searchRow = new QHBoxLayout;
    m_query = new QLineEdit(header);
    m_query->setPlaceholderText(tr("Search by album or artist"));
    m_query->setAccessibleName(tr("Search by album or artist"));
    m_query->setClearButtonEnabled(true);
    // Once the focus leaves it, a long search reads from its start, not its last letters.
    keepStartInView(m_query);
    // The field's clear button shows only an icon: its action gives it a name to be read out.
    if (auto *clear = m_query->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(tr("Clear Search"));
        // An empty search is the disc's own lookup: clearing the search brings back its matches.
        connect(clear, &QAction::triggered, this, [this] {
            if (!m_model)
                return;
            m_model->setQuery(QString());
            m_model->search();
        });
    }
    searchRow->addWidget(m_query, 1);
    auto *search = new QPushButton(tr("Search"), header);
    searchRow->addWidget(search);
    headerColumn->addLayout(searchRow);
    column->addWidget(header);
    column->addWidget(divider(this));

    // Typing and a screen reader setting the text both count; refreshQuery's writes don't.
    connect(m_query, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model)
            m_model->setQuery(text);
    });
    // Return in the field (see eventFilter) and the button both search; neither is ever disabled.
    const auto startSearch = [this] {
        if (m_model)
            m_model->search();
    };
    m_query->installEventFilter(this);
    connect(search, &QPushButton::clicked, this, startSearch);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);

    // The status pane.
    m_status = new QStackedWidget(split);
    m_status->setMinimumWidth(400);
    m_searching = new BusyPanel(tr("Searching MusicBrainz…"), m_status);
    m_status->addWidget(m_searching);
    m_error = new EmptyStateWidget(QStringLiteral("wifi.exclamationmark"), tr("Couldn’t Reach the Database"), QString(),
                                   m_status);
    m_error->addButton(tr("Try Again"), [this] {
        // Always the disc's own lookup, whatever the search field holds.
        if (m_model)
            m_model->lookUp();
    });
    m_status->addWidget(m_error);
    m_candidates = new QListWidget(m_status);
    m_candidates->setAccessibleName(tr("Releases"));
    // Its rows read as showing only while the list shows: not once the sheet has gone on.
    makeListItemsAccessible(m_candidates);
    m_candidates->setSelectionMode(QAbstractItemView::SingleSelection);
    m_candidates->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_candidates->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_candidates->setFrameShape(QFrame::NoFrame);
    // Rows of their own, apart from each other like the rows of a list, not stacked edge to edge.
    m_candidates->setSpacing(kCandidateSpacing);
    m_status->addWidget(m_candidates);
    m_candidates->installEventFilter(this);
    m_candidates->viewport()->installEventFilter(this);
    m_noMatches =
        new EmptyStateWidget(QStringLiteral("magnifyingglass"), tr("No Matches for This Disc"),
                             tr("Search by name above, or continue and enter the details yourself."), m_status);
    m_status->addWidget(m_noMatches);
    connect(m_candidates, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_model)
            return;
        const QList<QListWidgetItem *> selected = m_candidates->selectedItems();
        m_model->setSelectedID(selected.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(selected.first()->data(kIdRole).toString()));
    });

    // The track pane: nothing, or the chosen candidate's tracks under its title.
    m_trackPane = new QStackedWidget(split);
    m_trackPane->setMinimumWidth(240);
    m_trackPane->addWidget(new QWidget(m_trackPane));
    auto *scroll = new QScrollArea(m_trackPane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list only reads; the view is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_trackList = new QWidget;
    m_trackList->setAccessibleName(tr("Tracks"));
    m_trackRows = new QVBoxLayout(m_trackList);
    m_trackRows->setContentsMargins(12, 10, 12, 10);
    m_trackRows->setSpacing(6);
    scroll->setWidget(m_trackList);
    m_trackPane->addWidget(scroll);

    split->addWidget(m_status);
    split->addWidget(m_trackPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({470, 310});
    column->addWidget(split, 1);

    connect(m_model, &LookupModel::queryChanged, this, &AlbumStep::refreshQuery);
    connect(m_model, &LookupModel::isSearchingChanged, this, &AlbumStep::refreshStatus);
    connect(m_model, &LookupModel::errorMessageChanged, this, &AlbumStep::refreshStatus);
    connect(m_model, &LookupModel::candidatesChanged, this, [this] {
        refreshCandidates();
        refreshStatus();
        refreshTracks();
    });
    connect(m_model, &LookupModel::candidateChanged, this, [this] {
        refreshCandidates();
        refreshTracks();
    });
    connect(m_model, &LookupModel::selectedIDChanged, this, [this] {
        refreshSelection();
        refreshTracks();
    });

    refreshQuery();
    refreshCandidates();
    refreshStatus();
    refreshTracks();
}

QWidget *AlbumStep::startingControl() const
{
    if (m_status->currentWidget() == m_candidates && m_candidates->count() > 0)
        return m_candidates;
    return m_query;
}

bool AlbumStep::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit passes Return on to its window after handling it, and the sheet would take it
    // for its default button, leaving the page before the search answers. In the field, Return
    // only searches.
    if (watched == m_query && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_model)
                m_model->search();
            return true;
        }
        // Down goes on from the field to the releases found, as it does in a search box.
        if (key == Qt::Key_Down && m_status->currentWidget() == m_candidates && m_candidates->count() > 0) {
            m_candidates->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // A list of rows lays them out again when it grows taller, not when it narrows: rows made
    // while the list was wider (hidden behind a panel that took the whole page, before the track
    // pane came back beside it) would stay that wide, their titles cut at the pane's edge and
    // their badges out of sight. So a narrower list lays its rows out to its width again.
    if (watched == m_candidates->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            m_candidates->doItemsLayout();
    }
    if (watched == m_candidates && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Before the list's own handling: it makes its first row current when none is.
        keepCurrentWithTheFocus(event->type() == QEvent::FocusIn);
    }
    return QWidget::eventFilter(watched, event);
}

void AlbumStep::refreshQuery()
{
    if (m_query->text() != m_model->query()) {
        const QSignalBlocker quiet(m_query);
        m_query->setText(m_model->query());
        showStart(m_query);
    }
}

void AlbumStep::refreshStatus()
{
    switch (status()) {
    case Status::searching:
        m_status->setCurrentWidget(m_searching);
        break;
    case Status::error:
        // The service's own message, shown as it is.
        m_error->setDescription(m_model->errorMessage().value_or(QString()));
        m_status->setCurrentWidget(m_error);
        break;
    case Status::candidates:
        m_status->setCurrentWidget(m_candidates);
        break;
    case Status::noMatches:
        m_status->setCurrentWidget(m_noMatches);
        break;
    }
    // With nothing listed the track pane has nothing to show: the spinner and the panels take
    // the whole width and sit in the middle of the page, not off to one side of an empty pane.
    m_trackPane->setVisible(status() == Status::candidates);
}

void AlbumStep::refreshCandidates()
{
    const QSignalBlocker blocker(m_candidates);
    m_candidates->clear();
    for (const ReleaseCandidate &candidate : m_model->candidates()) {
        auto *item = new QListWidgetItem(m_candidates);
        item->setData(kIdRole, candidate.id);
        item->setData(Qt::AccessibleTextRole, candidate.title);
        auto *row = new CandidateRow(candidate, m_thumbnails);
        // As wide as the list, however long the title: a row wider than the list would cut its
        // title at the edge and push its badge out of sight instead of shortening the title.
        item->setSizeHint(QSize(row->minimumSizeHint().width(), row->sizeHint().height()));
        m_candidates->setItemWidget(item, row);
    }
    refreshSelection();
}

void AlbumStep::refreshSelection()
{
    const QSignalBlocker blocker(m_candidates);
    const std::optional<QString> selected = m_model->selectedID();
    QListWidgetItem *current = nullptr;
    for (int i = 0; i < m_candidates->count(); ++i) {
        QListWidgetItem *item = m_candidates->item(i);
        const bool isSelected = selected && item->data(kIdRole).toString() == *selected;
        item->setSelected(isSelected);
        if (auto *row = qobject_cast<CandidateRow *>(m_candidates->itemWidget(item)))
            row->setSelected(isSelected);
        if (isSelected && !current)
            current = item;
    }
    if (current)
        m_candidates->scrollToItem(current);
    keepCurrentWithTheFocus();
}

void AlbumStep::keepCurrentWithTheFocus(std::optional<bool> focused)
{
    // A screen reader hears the list's current row as the focused control, so the list has one
    // only while it has the focus: the row chosen, where the arrow keys go on from.
    if (!focused.value_or(m_candidates->hasFocus())) {
        m_candidates->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QList<QListWidgetItem *> selected = m_candidates->selectedItems();
    if (!selected.isEmpty())
        m_candidates->setCurrentItem(selected.first(), QItemSelectionModel::NoUpdate);
}

void AlbumStep::refreshTracks()
{
    const std::optional<ReleaseCandidate> candidate = m_model->selectedCandidate();
    while (QLayoutItem *item = m_trackRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!candidate) {
        m_trackPane->setCurrentIndex(0);
        return;
    }
    m_trackPane->setCurrentIndex(1);

    auto *header = new ElidedLabel(singleLine(candidate->title), m_trackList);
    header->setObjectName(QStringLiteral("trackHeader"));
    header->setFont(Typography::font(Typography::Style::Headline));
    m_trackRows->addWidget(header);

    if (candidate->tracks.isEmpty()) {
        // The track list is still on its way (or couldn't be had).
        m_trackRows->addWidget(new BusyIndicator(BusyIndicator::Size::Small, m_trackList), 0, Qt::AlignLeft);
    }

    for (const TrackInfo &track : candidate->tracks) {
        auto *row = new QWidget(m_trackList);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel *number = makeTrackNumber(track.number, Qt::AlignTop, row);
        line->addWidget(number, 0, Qt::AlignTop);
        // At most two lines of a long title, the second ending in "…", the whole as its tooltip.
        auto *title = new LinesLabel(track.title, 2, row);
        title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Its height follows the width it gets (one line when the title fits), which a policy
        // set after the word wrap would otherwise forget.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        title->setSizePolicy(policy);
        line->addWidget(title, 1);
        row->setAccessibleName(QString::number(track.number) + QLatin1Char(' ') + track.title);
        m_trackRows->addWidget(row);
    }
    m_trackRows->addStretch(1);
}

} // namespace ripwell
