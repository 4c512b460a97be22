#include "views/disc/AlbumHeader.h"

#include "app/AppModel.h"
#include "app/RipSession.h"
#include "views/disc/DiscScreenRules.h"
#include "views/kit/look/Colors.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/focus/FieldStart.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/text/Typography.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ripwell {

namespace {

constexpr int kPadding = 24;
constexpr int kRowSpacing = 20;
constexpr int kCoverSide = 148;
constexpr qreal kCoverRadius = 10;
constexpr int kLargeControlHeight = 32;
constexpr int kRipButtonMinimum = 84;
// Where a frameless line edit draws its text: this far in from either edge, with a pixel more for
// the cursor at its end.
constexpr int kTextInset = 2;
constexpr int kCursorRoom = 1;
constexpr int kDetailSpacing = 4;

QLineEdit *headingField(const QString &accessibleName, const QString &placeholder, const QFont &font, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(placeholder);
    field->setFont(font);
    // Read as a heading on the window's background until it is edited.
    makeSeeThrough(field);
    // A long title ends in "…" rather than mid-word, as a heading would.
    elideWhenIdle(field);
    return field;
}

// A header button that gives up its symbol, never letters of its text, where the row is too
// narrow for both (the smallest window, a larger default font).
class HeaderButton : public QPushButton {
public:
    HeaderButton(const QIcon &icon, const QString &text, QWidget *parent)
        : QPushButton(icon, text, parent), m_icon(icon)
    {
        // Willing to be narrower than it asks, down to its text alone.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Never narrower than this, whatever its text. A minimum set on the widget itself would
    // override the hint below and cut the text where a larger font needs more.
    void setLeastWidth(int width)
    {
        m_leastWidth = width;
        updateGeometry();
    }

    // The width it asks for is always the one with its symbol.
    QSize sizeHint() const override
    {
        QSize size = QPushButton::sizeHint();
        if (icon().isNull())
            size.rwidth() += symbolWidth();
        size.setWidth(std::max(size.width(), m_leastWidth));
        return size;
    }
    QSize minimumSizeHint() const override
    {
        QSize size = QPushButton::sizeHint();
        if (!icon().isNull())
            size.rwidth() -= symbolWidth();
        size.setWidth(std::max(size.width(), m_leastWidth));
        return size;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        const bool room = width() >= sizeHint().width();
        if (room == icon().isNull())
            setIcon(room ? m_icon : QIcon());
    }

private:
    // What a push button adds for its symbol: the icon and the gap after it.
    int symbolWidth() const { return iconSize().width() + 4; }

    QIcon m_icon;
    int m_leastWidth = 0;
};

HeaderButton *largeButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new HeaderButton(Icons::get(symbol), text, parent);
    button->setAccessibleName(text);
    button->setMinimumHeight(kLargeControlHeight);
    return button;
}

} // namespace

std::optional<QString> AlbumHeader::statusLine(MetadataStatus status)
{
    switch (status) {
    case MetadataStatus::searching:
        return tr("Looking up this disc…");
    case MetadataStatus::suggested:
        return tr("Suggested by MusicBrainz. You’ll confirm before ripping.");
    case MetadataStatus::notFound:
        return tr("Not found in MusicBrainz. You can search by name, or type the details.");
    case MetadataStatus::unavailable:
        return tr("The album database can’t be reached. You can type the details.");
    case MetadataStatus::confirmed:
        break;
    }
    return std::nullopt;
}

AlbumHeader::AlbumHeader(AppModel &model, QWidget *parent) : QWidget(parent), m_app(&model)
{
    setObjectName(QStringLiteral("albumHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kRowSpacing);

    m_cover = new CoverView(this);
    m_cover->setObjectName(QStringLiteral("albumCover"));
    m_cover->setAccessibleName(tr("Album Cover"));
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    m_cover->setCornerRadius(kCoverRadius);
    auto *shadow = new QGraphicsDropShadowEffect(m_cover);
    shadow->setColor(QColor(0, 0, 0, int(0.22 * 255)));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 6);
    m_cover->setGraphicsEffect(shadow);
    row->addWidget(m_cover, 0, Qt::AlignBottom);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // The column keeps its own spacings and sits on the cover's bottom edge: stretched to the
    // cover's height its rows would spread apart once the status line goes.
    column->addStretch(1);
    m_title = headingField(tr("Album Title"), tr("Unknown Album"), Typography::sized(26, QFont::Bold), this);
    m_artist = headingField(tr("Artist"), tr("Unknown Artist"), Typography::font(Typography::Style::Title3), this);
    column->addWidget(m_title);
    column->addWidget(m_artist);

    // The detail row keeps 4 between its items' texts: the fields' own insets come off it.
    auto *details = new QHBoxLayout;
    details->setSpacing(0);
    const QFont subheadline = Typography::font(Typography::Style::Subheadline);
    m_genre = headingField(tr("Genre"), tr("Genre"), subheadline, this);
    m_year = headingField(tr("Year"), tr("Year"), subheadline, this);
    m_discLine = new QLabel(this);
    m_discLine->setObjectName(QStringLiteral("discLine"));
    m_discLine->setTextFormat(Qt::PlainText);
    m_discLine->setFont(subheadline);
    for (int i = 0; i < 2; ++i) {
        auto *dot = new QLabel(QStringLiteral("·"), this);
        dot->setFont(subheadline);
        m_dots << dot;
    }
    // A field draws its text kTextInset in from its left edge and keeps kTextInset and a pixel
    // for the cursor after it.
    const int afterField = kDetailSpacing - kTextInset - kCursorRoom;
    const int beforeField = kDetailSpacing - kTextInset;
    details->addWidget(m_genre);
    details->addSpacing(afterField);
    details->addWidget(m_dots[0]);
    details->addSpacing(beforeField);
    details->addWidget(m_year);
    details->addSpacing(afterField);
    details->addWidget(m_dots[1]);
    details->addSpacing(kDetailSpacing);
    details->addWidget(m_discLine);
    details->addStretch(1);
    column->addSpacing(4);
    column->addLayout(details);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Typography::font(Typography::Style::Caption));
    // On two lines where the window is narrow, never cut off.
    m_status->setWordWrap(true);
    column->addSpacing(2);
    column->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    HeaderButton *ripCD = largeButton(tr("Rip CD"), QStringLiteral("arrow.down.circle.fill"), this);
    ripCD->setLeastWidth(kRipButtonMinimum);
    m_ripCD = ripCD;
    m_albumInfo = largeButton(tr("Album Info"), QStringLiteral("text.magnifyingglass"), this);
    m_play = largeButton(tr("Play"), QStringLiteral("play.fill"), this);
    buttons->addWidget(m_ripCD);
    buttons->addWidget(m_albumInfo);
    buttons->addWidget(m_play);
    buttons->addStretch(1);
    column->addSpacing(12);
    column->addLayout(buttons);
    row->addLayout(column, 1);

    for (QLineEdit *field : {m_title, m_artist, m_genre, m_year}) {
        // Typing and a screen reader setting the text both count; refreshAlbum's writes don't.
        connect(field, &QLineEdit::textChanged, this, [this, field](const QString &text) { writeField(field, text); });
    }
    connect(m_ripCD, &QPushButton::clicked, this, [this] {
        if (m_app)
            m_app->openLookup(true);
    });
    connect(m_albumInfo, &QPushButton::clicked, this, [this] {
        if (m_app)
            m_app->openLookup(false);
    });
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (!m_app)
            return;
        if (const std::optional<qint64> first = firstTrackToPlay(m_app->disc()))
            m_app->playDisc(*first);
    });

    connect(&model, &AppModel::albumChanged, this, &AlbumHeader::refreshAlbum);
    connect(&model, &AppModel::discChanged, this, &AlbumHeader::refreshDisc);
    connect(&model, &AppModel::coverDataChanged, this,
            [this] { m_cover->setData(m_app ? m_app->coverData().value_or(QByteArray()) : QByteArray()); });
    connect(&model, &AppModel::metadataStatusChanged, this, &AlbumHeader::refreshStatus);
    connect(&model, &AppModel::includedTracksChanged, this, &AlbumHeader::refreshRip);
    connect(&model.rip(), &RipSession::isRunningChanged, this, &AlbumHeader::refreshRip);

    m_cover->setData(model.coverData().value_or(QByteArray()));
    applyColors();
    refreshAlbum();
    refreshDisc();
    refreshStatus();
    refreshRip();
}

void AlbumHeader::writeField(QLineEdit *field, const QString &text)
{
    if (!m_app)
        return;
    // Nothing is edited during a rip. A read-only field takes no keys, but a screen reader can
    // still set its text; that text is put back.
    if (m_app->rip().isRunning()) {
        refreshAlbum();
        return;
    }
    AlbumInfo album = m_app->album();
    if (field == m_title)
        album.title = text;
    else if (field == m_artist)
        album.artist = text;
    else if (field == m_genre)
        album.genre = text;
    else
        album.year = text;
    m_app->setAlbum(album);
    fitToContent(field);
}

void AlbumHeader::refreshAlbum()
{
    if (!m_app)
        return;
    const AlbumInfo &album = m_app->album();
    const std::pair<QLineEdit *, QString> values[] = {
        {m_title, album.title}, {m_artist, album.artist}, {m_genre, album.genre}, {m_year, album.year}};
    for (const auto &[field, text] : values) {
        // Setting the text the field already holds would move the cursor of the one being typed in.
        if (field->text() != text) {
            const QSignalBlocker quiet(field);
            field->setText(text);
            showStart(field);
        }
        fitToContent(field);
    }
}

void AlbumHeader::fitToContent(QLineEdit *field)
{
    if (field != m_genre && field != m_year)
        return;
    // As wide as the value, or the placeholder when it is empty.
    const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
    // A frameless field keeps its text inset on either side and room for the cursor.
    const int width = field->fontMetrics().horizontalAdvance(shown) + 2 * kTextInset + kCursorRoom;
    field->setFixedWidth(width);
}

void AlbumHeader::refreshDisc()
{
    if (!m_app)
        return;
    m_discLine->setText(discLine(m_app->disc()));
    refreshRip();
}

void AlbumHeader::refreshStatus()
{
    if (!m_app)
        return;
    const std::optional<QString> line = statusLine(m_app->metadataStatus());
    // Left out, not left empty, so the buttons move up.
    m_status->setVisible(line.has_value());
    m_status->setText(line.value_or(QString()));
}

void AlbumHeader::refreshRip()
{
    if (!m_app)
        return;
    const bool running = m_app->rip().isRunning();
    const HeaderButtons buttons = headerButtons(running, !m_app->includedTracks().isEmpty());
    m_ripCD->setEnabled(buttons.ripCD);
    m_albumInfo->setEnabled(buttons.albumInfo);
    m_play->setEnabled(buttons.play);
    // During a rip the fields ignore clicks and keys, but keep their look: they are not disabled.
    for (QLineEdit *field : {m_title, m_artist, m_genre, m_year}) {
        field->setReadOnly(running);
        field->setFocusPolicy(running ? Qt::NoFocus : Qt::StrongFocus);
        field->setAttribute(Qt::WA_TransparentForMouseEvents, running);
        if (running && field->hasFocus())
            field->clearFocus();
    }
}

void AlbumHeader::applyColors()
{
    const QColor secondary = Colors::secondary(palette());
    for (QWidget *widget : QList<QWidget *>{m_artist, m_genre, m_year, m_discLine, m_status, m_dots[0], m_dots[1]})
        setTextColor(widget, secondary);
    // The accent-filled main action.
    fillWithAccent(m_ripCD, palette());
}

void AlbumHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace ripwell
