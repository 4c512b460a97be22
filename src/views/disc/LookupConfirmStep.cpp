/*
 * Shows the application model's album, disc and preferences in controls and writes each edit
 * straight back, keeping no draft of its own. A typed change goes from a field's textChanged to
 * setAlbum; the model's change signals lead back to the refresh methods, which fill the fields
 * through showText so that no second edit is set off. The title rows depend on the disc and the
 * included tracks, so only changes to those rebuild them, while an album change merely refills the
 * fields already there. The constructor has to build the controls before it refreshes them,
 * because the refresh methods use the widget pointers unchecked.
 */
#include "views/disc/LookupConfirmStep.h"

#include "views/kit/text/PlainWidgets.h"
#include "app/AppModel.h"
#include "app/Preferences.h"
#include "engine/RipEngine.h"
#include "views/disc/LookupSteps.h"
#include "views/disc/OptionsSection.h"
#include "views/kit/look/Colors.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/focus/FieldStart.h"
#include "views/kit/look/Icons.h"
#include "views/kit/access/OneTextAccessible.h"
#include "views/kit/text/Typography.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace ripwell::lookupsheet {

namespace {

// The accessible name is a parameter because a caption, where there is one, is a separate label
// not tied to the field. The field starts empty; its text comes later through showText.
QLineEdit *borderlessField(const QString &accessibleName, const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    // Without a frame it reads as text: a title too long for it ends in "…" until it is edited.
    elideWhenIdle(field);
    return field;
}

// Sets a field's text from the model without disturbing a field that already holds it (the one
// being typed into keeps its cursor). Signals stay quiet so the model's own value never reads as an
// edit.
void showText(QLineEdit *field, const QString &text)
{
    // setText would also drop the selection and the undo history, which matters when an edit comes
    // back here by way of albumChanged.
    if (field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
    // setText leaves the cursor at the end, which would scroll a value longer than the field to
    // its tail.
    showStart(field);
}

// A read-only, selectable text that wraps anywhere, even inside a long path, and is as tall as
// its lines.
class PathPreview : public QPlainTextEdit {
public:
    explicit PathPreview(QWidget *parent) : QPlainTextEdit(parent)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        // With both scroll bars off, lines beyond the widget's height could not be reached, so
        // fitHeight has to follow every change in the number of lines.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        viewport()->setAutoFillBackground(false);
        makeSeeThrough(this);
        // fitHeight counts lines plus a fixed 4 pixels, so a document margin would come on top of
        // its sum and cut into the last line.
        document()->setDocumentMargin(0);
        setFont(Typography::monospaced(Typography::Style::Caption));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A new text can change the number of lines while the widget keeps its size, so
        // resizeEvent alone would miss it.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        readAsOneText(this);
    }

    // Adds up the wrapped lines of all blocks, not the blocks themselves: a path that wraps onto 3
    // lines at a line spacing of 15 gets 3 * 15 + 4 = 49 pixels.
    void fitHeight()
    {
        int lines = 0;
        // A block that has not been laid out yet reports 0 lines; it counts as one, so the box
        // never shrinks to nothing.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += qMax(1, block.layout()->lineCount());
        const int height = qMax(1, lines) * fontMetrics().lineSpacing() + 4;
        // setFixedHeight can cause a resize, which calls this method again; stopping at an
        // unchanged height ends that circle.
        if (height != this->height())
            setFixedHeight(height);
    }

protected:
    // The base class goes first because it wraps the text to the new width, and fitHeight then
    // reads the resulting line counts.
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }
};

} // namespace

// Lists just the names that are missing: an empty artist with a filled title gives "Unknown
// Artist" alone, both empty give the two joined by the locale's "and". The wording matches the
// placeholders of the two fields in makeForm.
std::optional<QString> ConfirmStep::notice(const AlbumInfo &album)
{
    QStringList names;
    if (album.artist.isEmpty())
        names << tr("Unknown Artist");
    if (album.title.isEmpty())
        names << tr("Unknown Album");
    if (names.isEmpty())
        return std::nullopt;
    // The C and POSIX locales have no word for "and" and would only put a comma between the
    // names; there the program speaks its own language, English.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    return tr("Not found, so this will be saved as %1. You can type the details here.")
        .arg(locale.createSeparatedList(names));
}

// Depends on its arguments alone, so it can be called without a step or a model. With a
// destination of "~/Music", a folder of "A/B" and a file name of "C.flac" the result is
// "~/Music/A/B/C.flac".
QString ConfirmStep::savePathPreview(const AlbumInfo &album, const QSet<qint64> &includedTracks,
                                     const QString &destinationDisplayPath, FolderLayout layout, AudioFormat format)
{
    // The folder and the file name are both made from this one normalized copy, so they can't
    // disagree about a name.
    const AlbumInfo normalized = album.normalized();
    std::optional<TrackInfo> track;
    // The first match in the album's own order wins, since the set has no order: with 3 and 5
    // included, a list running 1 to 6 gives track 3.
    for (const TrackInfo &candidate : normalized.tracks) {
        if (includedTracks.contains(candidate.number)) {
            track = candidate;
            break;
        }
    }
    // With none of the album's tracks included, its first one stands in as an example. An album
    // without tracks leaves the optional empty, and the path ends at the folder.
    if (!track && !normalized.tracks.isEmpty())
        track = normalized.tracks.first();

    QStringList parts;
    // Empty parts are left out before joining, so a missing folder or file name gives neither a
    // doubled slash nor one at the end.
    for (const QString &part :
         {destinationDisplayPath, relativeFolder(layout, normalized),
          track ? trackFileName(*track, normalized, RipEngine::fileExtension(format)) : QString()}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

// Needs a living model: unlike the edit handlers, it doesn't check the pointer.
QString ConfirmStep::savePathPreview() const
{
    const Preferences &preferences = m_model->preferences();
    return savePathPreview(m_model->album(), m_model->includedTracks(), preferences.destinationDisplayPath(),
                           preferences.layout(), preferences.encoding().format);
}

ConfirmStep::ConfirmStep(AppModel &model, QWidget *parent) : QWidget(parent), m_model(&model)
{
    setAccessibleName(tr("Confirm the Details"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel *title = makeStepTitle(tr("Confirm the Details"), this);
    // The inset comes from a layout: a label's own margins are reset when a style sheet polishes it.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 16, 16, 16);
    titleRow->addWidget(title);
    column->addLayout(titleRow);
    column->addWidget(divider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    // Neither side can be dragged shut; the minimum widths of 430 and 220 limit how far the handle
    // moves.
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    QWidget *form = makeForm();
    form->setMinimumWidth(430);
    split->addWidget(form);
    QWidget *tracks = makeTrackList();
    tracks->setMinimumWidth(220);
    split->addWidget(tracks);
    // The form alone has a stretch factor, so it takes any extra width and the track list keeps
    // its own.
    split->setStretchFactor(0, 1);
    // 500 and 280 add up to the 780 of LookupSheet::sheetWidth; a change to that width should be
    // carried over here.
    split->setSizes({500, 280});
    column->addWidget(split, 1);

    Preferences &preferences = m_model->preferences();
    // The rows must not be rebuilt here: the change may come from typing in one of them, and
    // rebuildTracks would delete that field in the middle of its own signal.
    connect(m_model, &AppModel::albumChanged, this, [this] {
        refreshAlbum();
        refreshTrackTitles();
        refreshPreview();
    });
    connect(m_model, &AppModel::coverDataChanged, this, &ConfirmStep::refreshCover);
    connect(m_model, &AppModel::discChanged, this, [this] {
        rebuildTracks();
        refreshPreview();
    });
    // Which tracks are included decides both the rows on show and the track that the preview
    // names.
    connect(m_model, &AppModel::includedTracksChanged, this, [this] {
        rebuildTracks();
        refreshPreview();
    });
    // Destination, layout and encoding share one handler because each of them is part of the path;
    // it ends by refreshing the preview.
    connect(&preferences, &Preferences::destinationChanged, this, &ConfirmStep::refreshDestination);
    connect(&preferences, &Preferences::layoutChanged, this, &ConfirmStep::refreshDestination);
    connect(&preferences, &Preferences::encodingChanged, this, &ConfirmStep::refreshDestination);

    // The signals above report later changes only, so the present state is loaded by hand. The
    // controlsRebuilt sent by rebuildTracks has no listener yet, as nobody can connect before the
    // constructor returns.
    applyColors();
    refreshAlbum();
    refreshCover();
    refreshDestination();
    rebuildTracks();
}

void ConfirmStep::applyColors()
{
    const QColor secondary = Colors::secondary(palette());
    for (QLabel *caption : std::as_const(m_captions))
        setTextColor(caption, secondary);
    setTextColor(m_preview, secondary);
    const QColor orange = Colors::orange(palette());
    setTextColor(m_noticeText, orange);
    // The colour is drawn into the pixmap, so the symbol has to be rendered again whenever the
    // palette changes.
    m_noticeSymbol->setPixmap(
        Icons::pixmap(QStringLiteral("questionmark.circle"), m_noticeSymbol->size(), orange, devicePixelRatioF()));
}

void ConfirmStep::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A switch between light and dark shades the colours anew.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Returns the scroll area without a parent; the splitter takes ownership when the constructor adds
// it. All form controls that the refresh methods use are created here.
QWidget *ConfirmStep::makeForm()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes through the fields, each brought into sight; the view itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(18);

    // Section 1: the cover, artist and album, year and genre, and the notice.
    auto *details = new QWidget(content);
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    m_cover = new CoverView(details);
    m_cover->setCornerRadius(6);
    m_cover->setFixedSize(84, 84);
    m_cover->setAccessibleName(tr("Cover"));
    top->addWidget(m_cover, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(8);
    // Captures the local layouts by reference, so it may be used only inside this method. Each
    // caption also joins m_captions, through which applyColors shades it.
    const auto labelledField = [&](const QString &label, const QString &placeholder) {
        auto *box = new QVBoxLayout;
        box->setSpacing(1);
        auto *caption = plainLabel(label, details);
        caption->setFont(Typography::font(Typography::Style::Caption));
        m_captions.append(caption);
        box->addWidget(caption);
        QLineEdit *field = borderlessField(label, placeholder, details);
        box->addWidget(field);
        names->addLayout(box);
        return field;
    };
    m_artist = labelledField(tr("Artist"), tr("Unknown Artist"));
    m_title = labelledField(tr("Album"), tr("Unknown Album"));
    names->addStretch(1);
    top->addLayout(names, 1);
    detailsColumn->addLayout(top);

    auto *yearAndGenre = new QFormLayout;
    yearAndGenre->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    yearAndGenre->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_year = borderlessField(tr("Year"), tr("Unknown"), details);
    yearAndGenre->addRow(plainLabel(tr("Year"), details), m_year);
    m_genre = borderlessField(tr("Genre"), tr("Unknown"), details);
    yearAndGenre->addRow(plainLabel(tr("Genre"), details), m_genre);
    detailsColumn->addLayout(yearAndGenre);

    m_notice = new QWidget(details);
    m_notice->setObjectName(QStringLiteral("notice"));
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(4);
    const QFont caption = Typography::font(Typography::Style::Caption);
    // The symbol is a square as high as one caption line, so it sits level with the first line
    // when the notice wraps.
    const int side = QFontMetrics(caption).height();
    m_noticeSymbol = new QLabel(m_notice);
    m_noticeSymbol->setFixedSize(side, side);
    noticeRow->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    m_noticeText = plainLabel(QString(), m_notice);
    m_noticeText->setWordWrap(true);
    m_noticeText->setFont(caption);
    noticeRow->addWidget(m_noticeText, 1);
    detailsColumn->addWidget(m_notice);
    column->addWidget(details);

    // Any change but the step's own (showText blocks signals) is an edit: typing, pasting, or a
    // screen reader setting the text.
    const auto edits = [this](QLineEdit *field, QString AlbumInfo::*member) {
        // The stored handler copies the member pointer because it outlives this method. The inner
        // lambda may hold references, since editAlbum runs it before returning.
        connect(field, &QLineEdit::textChanged, this,
                [this, member](const QString &text) { editAlbum([&](AlbumInfo &album) { album.*member = text; }); });
    };
    edits(m_artist, &AlbumInfo::artist);
    edits(m_title, &AlbumInfo::title);
    edits(m_year, &AlbumInfo::year);
    edits(m_genre, &AlbumInfo::genre);

    // Section 2: where the files go.
    auto *saveTo = new OptionsSection(tr("Save To"), content);
    m_folder = new ElidedLinkButton(saveTo);
    m_folder->setObjectName(QStringLiteral("folder"));
    // Cutting off the left keeps the end of the path in view, the folder itself.
    m_folder->setElideMode(Qt::ElideLeft);
    saveTo->addRow(tr("Folder"), m_folder);
    // The button's text isn't set here; a new destination arrives through destinationChanged.
    connect(m_folder, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->preferences().chooseDestination();
    });
    m_layout = new QComboBox(saveTo);
    m_layout->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each item carries its enum value as an int, so choosing and showing a layout go by value and
    // not by position in the list.
    for (FolderLayout layout : allCases<FolderLayout>())
        m_layout->addItem(displayName(layout), int(layout));
    saveTo->addRow(tr("Organize"), m_layout);
    // activated is sent only when the user picks an item, so setting the index in
    // refreshDestination doesn't write the preference back.
    connect(m_layout, &QComboBox::activated, this, [this](int index) {
        if (m_model)
            m_model->preferences().setLayout(FolderLayout(m_layout->itemData(index).toInt()));
    });
    m_preview = new PathPreview(saveTo);
    m_preview->setObjectName(QStringLiteral("savePathPreview"));
    m_preview->setAccessibleName(tr("Path of the first file"));
    saveTo->addWideRow(m_preview);
    column->addWidget(saveTo);

    // Section 3: the format, set in the rip options.
    auto *formatBox = new QWidget(content);
    auto *formatForm = new QFormLayout(formatBox);
    formatForm->setContentsMargins(0, 0, 0, 0);
    m_format = plainLabel(QString(), formatBox);
    m_format->setObjectName(QStringLiteral("format"));
    formatForm->addRow(plainLabel(tr("Format"), formatBox), m_format);
    column->addWidget(formatBox);
    column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

// Makes just the empty column, again handed to the splitter to own; rebuildTracks fills it with
// rows.
QWidget *ConfirmStep::makeTrackList()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_trackList = new QWidget;
    m_trackList->setAccessibleName(tr("Tracks"));
    m_trackRows = new QVBoxLayout(m_trackList);
    m_trackRows->setContentsMargins(12, 12, 12, 12);
    m_trackRows->setSpacing(4);
    scroll->setWidget(m_trackList);
    return scroll;
}

// Works on a copy and hands the whole album back, so the model sees one complete change per call.
// Typing "1999" into an empty year field makes four such calls.
void ConfirmStep::editAlbum(const std::function<void(AlbumInfo &)> &change)
{
    if (!m_model)
        return;
    AlbumInfo album = m_model->album();
    change(album);
    m_model->setAlbum(album);
}

void ConfirmStep::refreshAlbum()
{
    const AlbumInfo &album = m_model->album();
    showText(m_artist, album.artist);
    showText(m_title, album.title);
    showText(m_year, album.year);
    showText(m_genre, album.genre);
    const std::optional<QString> text = notice(album);
    // The text is emptied as well as hidden when nothing is missing, so no outdated notice stays
    // behind in the label or the accessible name.
    m_noticeText->setText(text.value_or(QString()));
    m_notice->setAccessibleName(text.value_or(QString()));
    m_notice->setVisible(text.has_value());
}

void ConfirmStep::refreshCover()
{
    // A missing cover is passed on as an empty array instead of being skipped, so the view is also
    // told when a cover goes away.
    m_cover->setData(m_model->coverData().value_or(QByteArray()));
}

void ConfirmStep::refreshDestination()
{
    const Preferences &preferences = m_model->preferences();
    m_folder->setText(preferences.destinationDisplayPath());
    nameByRowAndValue(m_folder, tr("Folder"), preferences.destinationDisplayPath());
    m_folder->setAccessibleDescription(tr("Choose where ripped music is saved"));
    {
        const QSignalBlocker blocker(m_layout);
        // findData matches the int stored in makeForm; a value that isn't in the list gives -1,
        // which leaves the box without a selection.
        m_layout->setCurrentIndex(m_layout->findData(int(preferences.layout())));
    }
    m_format->setText(preferences.encoding().summary());
    nameByRowAndValue(m_format, tr("Format"), m_format->text());
    refreshPreview();
}

void ConfirmStep::refreshPreview()
{
    const QString path = savePathPreview();
    // setPlainText would drop the user's selection, so an edit that leaves the path as it was must
    // not touch the text.
    if (m_preview->toPlainText() != path)
        m_preview->setPlainText(path);
}

// Takes its rows from the disc and their titles from the album: a disc with tracks 1 to 3 of which
// 1 and 3 are included gets two rows. Without a disc only the stretch remains.
void ConfirmStep::rebuildTracks()
{
    // takeAt hands over the item, and deleting an item doesn't delete its widget, so both go here.
    // The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_trackRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers led into the rows just deleted and must be gone before refreshTrackTitles
    // walks the list.
    m_trackFields.clear();

    if (const std::optional<AudioDisc> &disc = m_model->disc()) {
        const QSet<qint64> &included = m_model->includedTracks();
        for (const AudioDisc::Track &track : disc->tracks) {
            if (!included.contains(track.number))
                continue;
            auto *row = new QWidget(m_trackList);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            QLabel *number = makeTrackNumber(track.number, Qt::AlignVCenter, row);
            line->addWidget(number);
            QLineEdit *field = borderlessField(tr("Title of track %1").arg(QString::number(track.number)),
                                               tr("Track %1").arg(QString::number(track.number)), row);
            field->setObjectName(QStringLiteral("track%1").arg(track.number));
            line->addWidget(field, 1);
            // The handler outlives the loop, so it keeps a copy of the number and not the
            // reference to the track.
            const qint64 trackNumber = track.number;
            // Doesn't go through editAlbum because it has to know whether a track was found: the
            // model is set only on a match. The loop walks a local copy, so the refreshes that
            // setAlbum sets off can't disturb it.
            connect(field, &QLineEdit::textChanged, this, [this, field, trackNumber](const QString &text) {
                if (!m_model)
                    return;
                AlbumInfo album = m_model->album();
                for (TrackInfo &info : album.tracks) {
                    if (info.number == trackNumber) {
                        info.title = text;
                        m_model->setAlbum(album);
                        return;
                    }
                }
                // The album has no track of that number: the edit goes nowhere.
                showText(field, QString());
            });
            m_trackRows->addWidget(row);
            m_trackFields.append({track.number, field});
        }
    }
    // Keeps the rows together at the top. The clearing loop removes it with the rows, so it is
    // added anew each time.
    m_trackRows->addStretch(1);
    // The new fields are still empty and get their titles here. The signal comes last, so that its
    // receiver finds all rows in place.
    refreshTrackTitles();
    emit controlsRebuilt();
}

// Matches by track number, not by position, since left-out tracks shift the rows. A number the
// album doesn't have gives an empty field, which then shows its "Track 3" kind of placeholder.
void ConfirmStep::refreshTrackTitles()
{
    const AlbumInfo &album = m_model->album();
    for (const auto &[number, field] : m_trackFields) {
        const std::optional<TrackInfo> track = album.track(number);
        showText(field, track ? track->title : QString());
    }
}

} // namespace ripwell::lookupsheet
