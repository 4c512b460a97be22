/*
 * Shows the library as a stack of pages: the album grid, one open album, or a screen for an
 * unavailable, loading or empty library, with an offline banner above and a scan capsule floating
 * at the lower right. The host holds the state: a click on an album or the page's back action
 * changes the open album there, and the host's signal runs updateContent, which picks the page.
 * That ends in updateOverlays, which progress signals call directly, so new counts don't touch the
 * pages. Texts that name the library folder are set by updateTexts.
 */
#include "views/library/LibraryView.h"

#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/Animations.h"
#include "views/kit/look/Colors.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/focus/StepFocus.h"
#include "views/kit/text/Typography.h"
#include "views/library/AlbumActions.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryAlbumView.h"
#include "views/library/LibraryHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// The gap between the scan capsule and the view's right and bottom edges, in pixels; the grid's
// bottom inset counts it twice, below and above the capsule.
constexpr int kCapsuleMargin = 14;

// A turning ring of dots for work of unknown length; it stands still while animations are off.
class BusyIndicator : public QWidget {
public:
    BusyIndicator(int side, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(side, side);
        // With 8 dots, one turn takes 8 × 80 = 640 ms.
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kDots;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override
    {
        // The setting is read at each showing, so a change made while the ring is visible counts
        // from the next one.
        if (Animations::enabled())
            m_timer.start();
    }
    // Without this the timer would go on waking the application for a ring nobody sees. The step
    // is kept, so the ring resumes where it stopped.
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const qreal radius = width() / 2.0;
        // For a side of 14 the radius is 7 and a dot about 1.56 wide; the floor of 1.5 applies to
        // sides under 13.5.
        const qreal dot = std::max(1.5, radius / 4.5);
        for (int i = 0; i < kDots; ++i) {
            // How many steps ago the ring passed dot i. Adding kDots keeps the value from going
            // negative: at step 1, dot 3 has age (1 - 3 + 8) % 8 = 6.
            const int age = (m_step - i + kDots) % kDots;
            painter.save();
            painter.rotate(360.0 / kDots * i);
            QColor color = Colors::secondary(palette());
            // The newest dot has the full colour and the oldest, of age 7, keeps 1 - 7/8 × 0.8 =
            // 0.3 of its alpha, so no dot vanishes.
            color.setAlphaF(color.alphaF() * (1.0 - age / qreal(kDots) * 0.8));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // The painter is already turned by 45° × i about the centre, so the same upright mark
            // at the top edge serves each dot.
            painter.drawRoundedRect(QRectF(-dot / 2, -radius, dot, radius * 0.5), dot / 2, dot / 2);
            painter.restore();
        }
    }

private:
    static constexpr int kDots = 8;
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

OfflineBanner::OfflineBanner(QWidget *parent)
    : QFrame(parent), m_symbol(new QLabel(this)), m_text(new LinesLabel(2, this)),
      m_tryAgain(new QPushButton(tr("Try Again"), this))
{
    setObjectName(QStringLiteral("offlineBanner"));
    setFrameShape(QFrame::NoFrame);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    m_symbol->setFixedSize(18, 18);
    // Two lines at most; a folder too long for them ends the second in "…", the whole sentence
    // shown as the tooltip.
    m_text->setFont(Typography::font(Typography::Style::Callout));
    m_text->setObjectName(QStringLiteral("offlineBannerText"));
    QSizePolicy textPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells the layout that the label's height depends on its width, so the banner can grow when
    // the sentence wraps to a second line.
    textPolicy.setHeightForWidth(true);
    m_text->setSizePolicy(textPolicy);
    m_tryAgain->setAccessibleName(tr("Try Again"));
    row->addWidget(m_symbol);
    row->addWidget(m_text, 1);
    row->addSpacing(8);
    row->addWidget(m_tryAgain);
    connect(m_tryAgain, &QPushButton::clicked, this, &OfflineBanner::tryAgain);
    updateColors();
}

void OfflineBanner::setDisplayPath(const QString &path)
{
    m_text->setWholeText(offlineBannerText(path));
    // Assistive tools get the whole sentence, even when the label cuts it short.
    setAccessibleName(m_text->wholeText());
}

QString OfflineBanner::text() const
{
    return m_text->wholeText();
}

void OfflineBanner::changeEvent(QEvent *event)
{
    // The symbol is a pixmap with its colour drawn in, so it has to be made again when the palette
    // changes.
    if (event->type() == QEvent::PaletteChange)
        updateColors();
    QFrame::changeEvent(event);
}

void OfflineBanner::updateColors()
{
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("externaldrive.badge.xmark"), QSize(18, 18),
                                      Colors::secondary(palette()), devicePixelRatioF()));
}

void OfflineBanner::paintEvent(QPaintEvent *)
{
    // The bar material: the window colour a shade off the content under it, with a hairline below.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(105));
    // Painted after the background, on the bottom pixel row, or the fill would cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Colors::primaryAt(palette(), 0.12));
}

// ---------------------------------------------------------------------------------------------

ScanStatus::ScanStatus(QWidget *parent) : QFrame(parent), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("scanStatus"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new BusyIndicator(14, this));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(Typography::font(Typography::Style::Callout));
    setTextColor(m_text, Colors::secondary(palette()));
    row->addWidget(m_text);
    // Gives the capsule a text and a size before the first counts arrive.
    setCounts(0, 0, 0);
}

void ScanStatus::setCounts(qint64 filesFound, qint64 albumsRead, qint64 albumsToRead)
{
    m_text->setText(scanStatusText(filesFound, albumsRead, albumsToRead));
    setAccessibleName(m_text->text());
    // The capsule is in no layout, so it has to fit itself to the new text.
    adjustSize();
}

QString ScanStatus::text() const
{
    return m_text->text();
}

void ScanStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the one-pixel outline inside the widget. At a height of
    // 30 the capsule is 29 high, with ends of radius 14.5.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.94);
    painter.setBrush(fill);
    painter.setPen(QPen(Colors::primaryAt(palette(), 0.12), 1));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

// ---------------------------------------------------------------------------------------------

LibraryView::LibraryView(LibraryHost &host, QWidget *parent)
    : QWidget(parent), m_host(host), m_banner(new OfflineBanner(this)), m_stack(new QStackedWidget(this)),
      m_grid(new AlbumGridView(this)),
      m_unavailable(new EmptyStateWidget(QStringLiteral("externaldrive.badge.xmark"),
                                         tr("Your Library Isn’t Available"), QString(), this)),
      m_loading(new QWidget(this)),
      m_empty(new EmptyStateWidget(QStringLiteral("music.note.list"), tr("No Music Yet"), QString(), this)),
      m_scanStatus(new ScanStatus(this))
{
    setObjectName(QStringLiteral("libraryView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Only the banner and the stack are in the layout. The scan capsule is left out, so that it
    // floats over the content, and placeScanStatus positions it.
    column->addWidget(m_banner);
    column->addWidget(m_stack, 1);

    m_unavailable->setObjectName(QStringLiteral("libraryUnavailable"));
    m_unavailable->addButton(tr("Try Again"), [this] { retryLibrary(); });
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    m_loading->setObjectName(QStringLiteral("libraryLoading"));
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(10);
    loading->addStretch();
    loading->addWidget(new BusyIndicator(28, m_loading), 0, Qt::AlignHCenter);
    auto *lookingText = new QLabel(tr("Looking for your music…"), m_loading);
    lookingText->setTextFormat(Qt::PlainText);
    setTextColor(lookingText, Colors::secondary(palette()));
    loading->addWidget(lookingText, 0, Qt::AlignHCenter);
    loading->addStretch();

    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_unavailable);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_empty);

    connect(m_banner, &OfflineBanner::tryAgain, this, &LibraryView::retryLibrary);
    // A click only tells the host which album is open; the page appears when openAlbumIDChanged
    // brings control to updateContent. The row is checked against the grid's own list, as it
    // indexes that list.
    connect(m_grid, &AlbumGridView::albumClicked, this, [this](int row) {
        const QList<LibraryAlbum> &albums = m_grid->gridModel()->albums();
        if (row >= 0 && row < albums.size())
            m_host.setOpenAlbumID(albums[row].id());
    });
    connect(m_grid, &AlbumGridView::albumMenuRequested, this, &LibraryView::showAlbumMenu);

    connect(&m_host, &LibraryHost::openAlbumIDChanged, this, &LibraryView::updateContent);
    connect(&m_host, &LibraryHost::albumsChanged, this, &LibraryView::updateContent);
    connect(&m_host, &LibraryHost::libraryStateChanged, this, &LibraryView::updateContent);
    connect(&m_host, &LibraryHost::destinationDisplayPathChanged, this, &LibraryView::updateTexts);
    connect(&m_host, &LibraryHost::progressChanged, this, &LibraryView::updateOverlays);
    // The signals report changes only, so the state the host already has is read here once.
    updateTexts();
    updateContent();
}

LibraryView::~LibraryView() = default;

LibraryAlbumView *LibraryView::albumPage() const
{
    return m_page;
}

// Empty while no album page exists; toolbarActionsChanged tells when to ask again.
QList<QAction *> LibraryView::toolbarActions() const
{
    return m_page ? m_page->toolbarActions() : QList<QAction *>();
}

QList<QAction *> LibraryView::primaryToolbarActions() const
{
    return m_page ? m_page->primaryToolbarActions() : QList<QAction *>();
}

void LibraryView::retryLibrary()
{
    m_host.retryLibrary();
}

// Brings the stack in line with the host and may run at any change, also when the same page stays.
// The order matters: the keyboard's place is noted before pages are swapped, since removing or
// hiding a page can move the focus, and the focus is set only once the new page is current.
void LibraryView::updateContent()
{
    const QList<LibraryAlbum> &albums = m_host.albums();
    m_choice = chooseLibraryContent(m_host.openAlbumID(), albums, m_host.isOffline(), m_host.isLoading());
    // The grid is updated even while an album page covers it, so it is current when that page
    // closes and its rows match the indexes in `albums` used below.
    m_grid->gridModel()->setAlbums(albums);

    const bool hadPage = !m_page.isNull();
    // Whether the keyboard is on what goes now: the page shown, or the toolbar item of the album
    // page (Back to Library) that leaves with it.
    QWidget *focused = window()->focusWidget();
    QWidget *shownPage = m_stack->currentWidget();
    bool hadKeyboard = focused && shownPage && (shownPage == focused || shownPage->isAncestorOf(focused));
    if (m_page && focused) {
        for (QAction *action : m_page->toolbarActions())
            hadKeyboard = hadKeyboard || action->associatedObjects().contains(focused);
    }
    if (m_choice.content == LibraryContent::album) {
        const LibraryAlbum &album = albums[m_choice.albumIndex];
        // Each album gets a page of its own, with its own selection and hover.
        if (m_page && m_page->album().id() != album.id())
            dropPage();
        if (!m_page) {
            m_page = new LibraryAlbumView(
                m_host, album, [this] { m_host.setOpenAlbumID(std::nullopt); }, m_stack);
            m_stack->addWidget(m_page);
            emit toolbarActionsChanged();
        } else {
            // The same album read again keeps its page and thus the table, hover and toolbar
            // actions that belong to it.
            m_page->setAlbum(album);
        }
        m_stack->setCurrentWidget(m_page);
    } else {
        // Read before dropPage, which clears m_page. It stays empty when no page was open, and the
        // grid's current album is then left alone.
        const QString closedAlbum = m_page ? m_page->album().id() : QString();
        dropPage();
        switch (m_choice.content) {
        case LibraryContent::grid:
            // The album whose page closed is the grid's current one, where the keyboard goes on.
            for (int row = 0; !closedAlbum.isEmpty() && row < albums.size(); ++row) {
                if (albums[row].id() == closedAlbum) {
                    // NoUpdate moves the current index without selecting the album.
                    m_grid->selectionModel()->setCurrentIndex(m_grid->gridModel()->index(row),
                                                              QItemSelectionModel::NoUpdate);
                    break;
                }
            }
            m_stack->setCurrentWidget(m_grid);
            break;
        case LibraryContent::unavailable:
            m_stack->setCurrentWidget(m_unavailable);
            break;
        case LibraryContent::loading:
            m_stack->setCurrentWidget(m_loading);
            break;
        case LibraryContent::empty:
        // The branch above has dealt with an open album; the label is here so that the switch
        // names that value too.
        case LibraryContent::album:
            m_stack->setCurrentWidget(m_empty);
            break;
        }
    }
    // Back at the grid, the keyboard is at its current album; on another page at its first
    // control.
    if (hadKeyboard && m_stack->currentWidget() != shownPage)
        focusShownScreen(m_stack->currentWidget());
    // The actions went with the page. Opening a page or replacing it by another album's has
    // already sent the signal above, so this covers only the change to a screen without a page.
    if (hadPage && m_choice.content != LibraryContent::album)
        emit toolbarActionsChanged();
    updateOverlays();
}

void LibraryView::dropPage()
{
    if (!m_page)
        return;
    // Later, not now: the page's own back action may be what brought us here.
    m_stack->removeWidget(m_page);
    // The page stays a child of the stack until the event loop deletes it, so it must not show in
    // the meantime.
    m_page->hide();
    m_page->deleteLater();
    // Cleared at once rather than at the deletion, so albumPage and toolbarActions stop giving out
    // the old page and updateContent can create a new one in the same call.
    m_page = nullptr;
}

// The banner, the unavailable screen and the empty screen all name the library folder, so they
// change together.
void LibraryView::updateTexts()
{
    const QString path = m_host.destinationDisplayPath();
    m_banner->setDisplayPath(path);
    m_unavailable->setDescription(unavailableDescription(path));
    m_empty->setDescription(emptyLibraryDescription(path));
}

void LibraryView::updateOverlays()
{
    // The banner goes with albums that can still be listed while the library is offline; with no
    // albums it stays hidden.
    m_banner->setVisible(m_host.isOffline() && !m_host.albums().isEmpty());
    // No second retry can be clicked in the banner while the library is loading.
    m_banner->tryAgainButton()->setEnabled(!m_host.isLoading());
    m_scanStatus->setCounts(m_host.filesFound(), m_host.albumsRead(), m_host.albumsToRead());
    m_scanStatus->setVisible(m_host.showsProgress());
    // Comes last, because it needs the size of the new text and whether the capsule is shown.
    placeScanStatus();
}

void LibraryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScanStatus();
}

void LibraryView::placeScanStatus()
{
    const QSize size = m_scanStatus->sizeHint();
    // In a view 800 wide, a capsule 200 wide starts at x = 800 - 14 - 200 = 586, which leaves 14
    // pixels to its right.
    m_scanStatus->setGeometry(width() - kCapsuleMargin - size.width(), height() - kCapsuleMargin - size.height(),
                              size.width(), size.height());
    // Keeps the capsule above the stack and the banner, its siblings, which would otherwise be
    // able to cover it.
    m_scanStatus->raise();
    // The grid, which reaches the bottom edge, keeps the strip under the capsule free: the capsule
    // never covers an album's title or artist, and the last row scrolls up clear of it.
    m_grid->setBottomInset(m_scanStatus->isVisibleTo(this) ? size.height() + 2 * kCapsuleMargin : 0);
}

void LibraryView::showAlbumMenu(int row, const QPoint &globalPos)
{
    const QList<LibraryAlbum> &albums = m_grid->gridModel()->albums();
    // The row comes from a signal, so it is checked before it indexes the list; a row outside it
    // opens no menu.
    if (row < 0 || row >= albums.size())
        return;
    QMenu menu(this);
    AlbumActions(m_host, albums[row]).addItems(&menu);
    // Blocks until the menu closes, which is why the menu can be a local variable.
    menu.exec(globalPos);
}

} // namespace ripwell
