/*
 * Shows a rip session in one card, either as live progress rows or as a closing summary row. The
 * session is the source of state: its signals reach refresh, which picks the row and fills it, or
 * refreshProgress, which only updates figures of a running rip. The static text and tone functions
 * turn plain values into what the labels and symbol show. Button clicks go back to the session or
 * leave as signals with the report or folder. A resize or a new summary runs fitAlbumButtons,
 * which measures the texts and so must follow their update.
 */
#include "views/disc/RipProgressCard.h"

#include "views/kit/text/PlainWidgets.h"
#include "views/disc/TrackRowRules.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"
#include "views/kit/text/TabularLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

// Counted twice when fitAlbumButtons works out the room inside the card: a card 600 wide has 600 -
// 32 = 568 for its row.
constexpr int kPadding = 16;
constexpr int kRowSpacing = 10;
constexpr int kSummarySpacing = 12;
constexpr int kAlbumButtonSpacing = 8;
constexpr qreal kCornerRadius = 16;
// Sets the button's fixed size and also stands for its width in fitAlbumButtons, so the two agree.
constexpr int kDismissSide = 36;
constexpr int kLargeControlHeight = 30;
// The bar's steps: fine enough that a long rip still moves visibly.
constexpr int kBarSteps = 1000;

// Every label of the card shows figures that change while it is watched.
QLabel *plainLabel(QWidget *parent, Typography::Style style)
{
    // Plain text format keeps a string that looks like markup from being rendered as rich text.
    auto *label = new TabularLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    return label;
}

QPushButton *largeButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setMinimumHeight(kLargeControlHeight);
    return button;
}

// Only the secondary tone depends on the palette. It leaves the switch by break, so the return
// below also covers a value outside the enum.
QColor toneColor(RipProgressCard::Tone tone, const QPalette &palette)
{
    switch (tone) {
    case RipProgressCard::Tone::green:
        return Colors::green();
    case RipProgressCard::Tone::orange:
        return Colors::orange();
    case RipProgressCard::Tone::secondary:
        break;
    }
    return Colors::secondary(palette);
}

} // namespace

// --- Texts ---------------------------------------------------------------------------------------

QString RipProgressCard::currentTrackText(const AlbumInfo &album, std::optional<qint64> currentTrack, RipPhase phase)
{
    // Before the first track starts there is no title to quote: empty quote marks read as a fault.
    if (!currentTrack)
        return tr("Ripping an audio CD…");
    // A title containing "%1" is harmless here, since each text below makes a single arg() call
    // and inserted text is not scanned again.
    QString title;
    if (const std::optional<TrackInfo> track = album.track(*currentTrack))
        title = track->title;
    switch (phase) {
    case RipPhase::reading:
        return tr("Reading “%1”").arg(title);
    case RipPhase::retrying:
        return tr("Re-reading “%1”").arg(title);
    case RipPhase::encoding:
        break;
    }
    return tr("Ripping “%1”").arg(title);
}

// Zero seconds is a known value and is formatted as a duration; only an absent value gives the
// estimating text.
QString RipProgressCard::remainingText(std::optional<double> secondsRemaining)
{
    if (!secondsRemaining)
        return tr("Estimating time remaining…");
    return tr("About %1 remaining").arg(formatDuration(*secondsRemaining));
}

// One decimal in the default locale's format: 12.34 reads "· 12.3× speed" in English. The leading
// dot separates it from the time left, its neighbour in the footer.
QString RipProgressCard::speedText(double speedMultiple)
{
    return tr("· %1× speed").arg(QLocale().toString(speedMultiple, 'f', 1));
}

// Cancelling outranks failures: a cancelled rip with two failed tracks is titled "Rip Cancelled".
// Tracks whose reads differed don't change the title, so a rip with only those is still "Rip
// Complete"; the subtitle reports them.
QString RipProgressCard::summaryTitle(const RipSession::Summary &summary)
{
    if (summary.wasCancelled)
        return tr("Rip Cancelled");
    if (summary.failed < 1)
        return tr("Rip Complete");
    if (summary.failed == 1)
        return tr("1 Track Couldn’t Be Ripped");
    return tr("%1 Tracks Couldn’t Be Ripped").arg(summary.failed);
}

// Counts the finished tracks and adds the mismatches only when there are some. Five finished and
// two unverified give "5 tracks finished in … · 2 didn’t match when read twice". Failed tracks are
// not counted here; the title names them unless the rip was cancelled.
QString RipProgressCard::summarySubtitle(const RipSession::Summary &summary)
{
    const QString duration = formatDuration(summary.elapsed);
    QStringList parts{summary.succeeded == 1 ? tr("1 track finished in %1").arg(duration)
                                             : tr("%1 tracks finished in %2").arg(summary.succeeded).arg(duration)};
    if (summary.unverified >= 1)
        parts << tr("%1 didn’t match when read twice").arg(summary.unverified);
    return parts.join(QStringLiteral(" · "));
}

// Follows the title's order, with cancellation first, but also warns about unverified tracks,
// which the title leaves out.
QString RipProgressCard::summarySymbol(const RipSession::Summary &summary)
{
    if (summary.wasCancelled)
        return QStringLiteral("stop.circle.fill");
    if (summary.failed >= 1 || summary.unverified >= 1)
        return QStringLiteral("exclamationmark.triangle.fill");
    return QStringLiteral("checkmark.circle.fill");
}

// Unlike the title and symbol, problems come before cancellation here. A cancelled rip with one
// failed track therefore has the stop symbol in orange, and one without problems has it in the
// secondary colour.
RipProgressCard::Tone RipProgressCard::summaryTone(const RipSession::Summary &summary)
{
    if (summary.failed >= 1 || summary.unverified >= 1)
        return Tone::orange;
    if (!summary.wasCancelled)
        return Tone::green;
    return Tone::secondary;
}

// --- The card ------------------------------------------------------------------------------------

RipProgressCard::RipProgressCard(RipSession &rip, QWidget *parent) : QFrame(parent), m_rip(&rip)
{
    setObjectName(QStringLiteral("ripProgressCard"));
    setAccessibleName(tr("Rip progress"));
    // The fixed vertical policy ties the card's height to its size hint, which follows whichever
    // row is showing.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    // Progress: the track, the percentage, the bar, the time left, the speed and Cancel.
    auto *progress = m_progressRows = new QWidget(this);
    progress->setObjectName(QStringLiteral("progressRows"));
    auto *progressRows = new QVBoxLayout(progress);
    progressRows->setContentsMargins(0, 0, 0, 0);
    progressRows->setSpacing(kRowSpacing);

    auto *header = new QHBoxLayout;
    m_trackText = new ElidedLabel(progress);
    m_trackText->setObjectName(QStringLiteral("currentTrackText"));
    m_trackText->setFont(Typography::font(Typography::Style::Headline));
    m_percent = plainLabel(progress, Typography::Style::Headline);
    m_percent->setObjectName(QStringLiteral("overallPercent"));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch gives the title all the room the percentage leaves, so a long title shortens and
    // the figure stays whole at the right edge.
    header->addWidget(m_trackText, 1);
    header->addWidget(m_percent);
    progressRows->addLayout(header);

    m_bar = new QProgressBar(progress);
    m_bar->setObjectName(QStringLiteral("overallProgress"));
    m_bar->setAccessibleName(tr("Overall progress"));
    // The bar takes integers, so refreshProgress scales the 0 to 1 fraction to this range.
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    progressRows->addWidget(m_bar);

    auto *footer = new QHBoxLayout;
    m_remaining = plainLabel(progress, Typography::Style::Subheadline);
    m_remaining->setObjectName(QStringLiteral("remainingText"));
    m_speed = plainLabel(progress, Typography::Style::Subheadline);
    m_speed->setObjectName(QStringLiteral("speedText"));
    m_cancel = largeButton(tr("Cancel"), progress);
    footer->addWidget(m_remaining);
    footer->addWidget(m_speed);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    progressRows->addLayout(footer);
    column->addWidget(progress);

    // Summary: symbol, title and subtitle, then the log, the album buttons and dismiss.
    m_summaryRow = new QWidget(this);
    m_summaryRow->setObjectName(QStringLiteral("summaryRow"));
    // Kept as a member because fitAlbumButtons reads its spacing when it adds up the row's width.
    m_summaryLayout = new QHBoxLayout(m_summaryRow);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(kSummarySpacing);
    m_symbol = new QLabel(m_summaryRow);
    m_symbol->setObjectName(QStringLiteral("summarySymbol"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both lines shorten with "…" where a narrow card at a larger font leaves them little room.
    m_title = new ElidedLabel(m_summaryRow);
    m_title->setFont(Typography::font(Typography::Style::Headline));
    m_title->setObjectName(QStringLiteral("summaryTitle"));
    // Where the card is too narrow for the summary, it ends in "…" and reads whole on hover.
    m_subtitle = new ElidedLabel(m_summaryRow);
    m_subtitle->setFont(Typography::font(Typography::Style::Subheadline));
    m_subtitle->setObjectName(QStringLiteral("summarySubtitle"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_viewLog = largeButton(tr("View Log"), m_summaryRow);
    auto *albumButtons = new QHBoxLayout;
    // fitAlbumButtons counts this same gap between the two album buttons, so a change to the
    // layout here has to be made there too.
    albumButtons->setSpacing(kAlbumButtonSpacing);
    m_showInLibrary = largeButton(tr("Show in Library"), m_summaryRow);
    m_showInFolder = largeButton(tr("Show in Folder"), m_summaryRow);
    albumButtons->addWidget(m_showInLibrary);
    albumButtons->addWidget(m_showInFolder);
    // The summary's buttons keep their titles whole: the texts beside them shorten instead.
    for (QPushButton *button : {m_viewLog, m_showInLibrary, m_showInFolder})
        button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    m_dismiss = new QToolButton(m_summaryRow);
    m_dismiss->setAccessibleName(tr("Dismiss"));
    m_dismiss->setToolTip(tr("Dismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setFixedSize(kDismissSide, kDismissSide);
    m_dismiss->setIcon(Icons::get(QStringLiteral("xmark")));
    m_summaryLayout->addWidget(m_symbol);
    // The texts take the room the buttons leave, so the subtitle wraps only where it must.
    m_summaryLayout->addLayout(texts, 1);
    m_summaryLayout->addWidget(m_viewLog);
    m_summaryLayout->addLayout(albumButtons);
    m_summaryLayout->addWidget(m_dismiss);
    column->addWidget(m_summaryRow);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Only a running rip can be stopped; the summary comes from the session once it has.
        if (m_rip && m_rip->isRunning() && m_rip->task())
            m_rip->task()->cancel();
    });
    // The session may have been destroyed or may have dropped its report since the button was
    // shown. The pointer and the optional are therefore tested again before the report is
    // dereferenced.
    connect(m_viewLog, &QPushButton::clicked, this, [this] {
        if (m_rip && m_rip->report())
            emit viewLogRequested(*m_rip->report());
    });
    connect(m_showInLibrary, &QPushButton::clicked, this, [this] {
        if (m_rip && m_rip->summary() && m_rip->summary()->folder)
            emit showInLibraryRequested(*m_rip->summary()->folder);
    });
    connect(m_showInFolder, &QPushButton::clicked, this, [this] {
        if (m_rip && m_rip->summary() && m_rip->summary()->folder)
            emit showInFolderRequested(*m_rip->summary()->folder);
    });
    // The card hides nothing itself. The summary row goes away when the session's signals bring
    // refresh round again.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_rip)
            m_rip->reset();
    });

    // These three can change which row shows or which buttons it has, so they need the full
    // refresh.
    connect(&rip, &RipSession::isRunningChanged, this, &RipProgressCard::refresh);
    connect(&rip, &RipSession::summaryChanged, this, &RipProgressCard::refresh);
    connect(&rip, &RipSession::reportChanged, this, &RipProgressCard::refresh);
    // These change only figures of a running rip, so they skip the summary, its symbol and the
    // button fitting. The list deduces a single type, so a signal with a different signature can't
    // be added to it.
    for (auto signal :
         {&RipSession::overallFractionChanged, &RipSession::currentTrackChanged, &RipSession::currentPhaseChanged,
          &RipSession::secondsRemainingChanged, &RipSession::speedMultipleChanged})
        connect(&rip, signal, this, &RipProgressCard::refreshProgress);

    // Both calls below use the child widgets through member pointers, so they have to wait until
    // all of those are created. The refresh also picks up a session that is already running or
    // finished when the card is built.
    applyColors();
    refresh();
}

// Only the progress row quotes a track title, so the summary needs no update. With no rip running
// the album is just stored, and the next refresh uses it.
void RipProgressCard::setAlbum(const AlbumInfo &album)
{
    if (album == m_album)
        return;
    m_album = album;
    refreshProgress();
}

void RipProgressCard::refresh()
{
    // A running rip wins over a summary the session still holds. With neither, both rows are
    // hidden and the card is empty.
    const bool running = m_rip && m_rip->isRunning();
    const bool hasSummary = m_rip && m_rip->summary();
    m_progressRows->setVisible(running);
    m_summaryRow->setVisible(!running && hasSummary);
    refreshProgress();
    refreshSummary();
    // Swapping the rows changes the size hint, and the layout around the card has to ask for it
    // again.
    updateGeometry();
}

void RipProgressCard::refreshProgress()
{
    // A signal that arrives after the rip has ended changes nothing, since the rows are hidden by
    // then and the next rip fills them anew.
    if (!m_rip || !m_rip->isRunning())
        return;
    m_trackText->setText(currentTrackText(m_album, m_rip->currentTrack(), m_rip->currentPhase()));
    const double fraction = m_rip->overallFraction();
    m_percent->setText(wholePercent(fraction));
    // Clamping alone would let NaN through, and rounding NaN to an integer has no defined result.
    // Any non-finite fraction therefore empties the bar, infinity included.
    const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // A fraction of 0.4567 becomes 456.7 and is rounded to step 457 of 1000.
    m_bar->setValue(int(std::lround(shown * kBarSteps)));
    m_remaining->setText(remainingText(m_rip->secondsRemaining()));
    const std::optional<double> speed = m_rip->speedMultiple();
    // The label is hidden while there is no speed, so its leading dot doesn't trail after the time
    // left.
    m_speed->setVisible(speed.has_value());
    m_speed->setText(speed ? speedText(*speed) : QString());
}

void RipProgressCard::refreshSummary()
{
    if (!m_rip || !m_rip->summary())
        return;
    const RipSession::Summary &summary = *m_rip->summary();
    // The symbol is as tall as a line of Title2 text, so it grows with the font.
    const int side = QFontMetrics(Typography::font(Typography::Style::Title2)).height();
    // The tone is painted into the pixmap, so a palette change can't recolour it; changeEvent
    // calls this method again for that.
    m_symbol->setPixmap(Icons::pixmap(summarySymbol(summary), QSize(side, side),
                                      toneColor(summaryTone(summary), palette()), devicePixelRatioF()));
    m_symbol->setAccessibleName(summaryTitle(summary));
    m_title->setText(summaryTitle(summary));
    m_subtitle->setText(summarySubtitle(summary));
    m_viewLog->setVisible(m_rip->report().has_value());
    // A folder can exist without a finished track in it, and then there is no album to show in the
    // library.
    m_showInLibrary->setVisible(summary.folder && summary.succeeded >= 1);
    // Has to come last: it measures the title and subtitle just set and asks which of the other
    // buttons were hidden above.
    fitAlbumButtons();
}

// Decides from the card's current width whether "Show in Folder" fits. That button's own width is
// counted whether it is showing or not, so hiding it can't make it fit again and the button
// doesn't flicker.
void RipProgressCard::fitAlbumButtons()
{
    const bool hasFolder = m_rip && m_rip->summary() && m_rip->summary()->folder;
    if (!hasFolder) {
        m_showInFolder->setVisible(false);
        return;
    }
    // The width the summary row needs with every button it may show; "Show in Folder" is the
    // one dropped when that is more than the card has.
    const int spacing = m_summaryLayout->spacing();
    // With a symbol of 20, texts of 200 and buttons of 80, 120 and 110, the sum is 32 + 212 + 92 +
    // 128 + 158 = 622, so the card must be at least 654 wide to show all of them.
    int needed = m_symbol->sizeHint().width() + spacing;
    // The two lines are stacked, so only the wider one counts.
    needed += std::max(m_title->sizeHint().width(), m_subtitle->fontMetrics().horizontalAdvance(m_subtitle->text()))
        + spacing;
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the card or one of its parents is not on screen, and the sum would come out too small.
    if (!m_viewLog->isHidden())
        needed += m_viewLog->sizeHint().width() + spacing;
    if (!m_showInLibrary->isHidden())
        needed += m_showInLibrary->sizeHint().width() + kAlbumButtonSpacing;
    needed += m_showInFolder->sizeHint().width() + spacing + kDismissSide;
    const int available = width() - 2 * kPadding;
    m_folderFits = needed <= available;
    m_showInFolder->setVisible(m_folderFits);
}

QSize RipProgressCard::minimumSizeHint() const
{
    // The card shrinks by dropping buttons and shortening the track's title, never below this.
    QSize size = QFrame::minimumSizeHint();
    // Caps the width the layout asks for: 500 is reported as 240, while 180 stays 180.
    size.setWidth(std::min(size.width(), 240));
    return size;
}

void RipProgressCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one pixel pen is centred on its path, so the half pixel inset puts the straight edges on
    // whole pixels and keeps the outline inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(path, Colors::primaryAt(palette(), 0.05));
    painter.setPen(QPen(Colors::primaryAt(palette(), 0.10), 1));
    painter.drawPath(path);
}

void RipProgressCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The width is the only input that changes here; the texts and buttons are measured again as
    // they stand.
    fitAlbumButtons();
}

void RipProgressCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Label colours and the symbol's pixmap are both taken from the palette at the time they are
    // set, so both are renewed. The colours go to the labels and not to the card, so this doesn't
    // trigger itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
        refreshSummary();
    }
}

void RipProgressCard::applyColors()
{
    // The element type is spelled out because the list mixes QLabel and ElidedLabel pointers, from
    // which no common type is deduced.
    for (QWidget *label : std::initializer_list<QWidget *>{m_remaining, m_speed, m_subtitle})
        setTextColor(label, Colors::secondary(palette()));
}

} // namespace ripwell
