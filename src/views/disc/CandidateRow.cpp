#include "views/disc/CandidateRow.h"

#include "views/disc/ThumbnailLoader.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/text/Typography.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ripwell {

namespace {

// The badge: small medium-weight text in the accent colour on a faint accent capsule.
class Badge : public QWidget {
public:
    Badge(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        QFont font = Typography::font(Typography::Style::Caption2);
        font.setWeight(QFont::Medium);
        setFont(font);
        setAccessibleName(text);
        setObjectName(QStringLiteral("badge"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(m_text) + 12, metrics.height() + 2);
    }

    // On a selected row, whose background is the accent colour, the badge takes the selected
    // text's colour instead.
    void setOnSelection(bool onSelection)
    {
        if (m_onSelection == onSelection)
            return;
        m_onSelection = onSelection;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pale wash of the accent on the list, a pill of the selected text's colour on the
        // selection; the word in the accent, shaded to read on its own pill either way.
        const QColor accent = Colors::accent(palette());
        const QColor fill = m_onSelection
            ? palette().color(QPalette::HighlightedText)
            : Colors::over(Colors::withOpacity(accent, 0.15), palette().color(QPalette::Base));
        const QColor ink = Colors::readable(accent, fill);
        const QRectF box = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_onSelection = false;
};

} // namespace

// The 48-point thumbnail: the release's front picture once loaded, else a disc on a faint fill.
class CandidateRow::Thumbnail : public QWidget {
public:
    Thumbnail(std::optional<QUrl> url, ThumbnailLoader *loader, QWidget *parent)
        : QWidget(parent), m_url(std::move(url)), m_loader(loader)
    {
        setFixedSize(kThumbnailSide, kThumbnailSide);
        if (m_loader && m_url) {
            connect(m_loader, &ThumbnailLoader::finished, this, [this](const QUrl &finished) {
                if (finished == *m_url)
                    update();
            });
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked for when first drawn, so a long list doesn't fetch pictures nobody sees.
        if (m_loader && m_url && m_loader->state(*m_url) == ThumbnailLoader::State::none)
            m_loader->request(*m_url);

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        painter.setClipPath(clip);

        const QImage image = m_loader && m_url ? m_loader->image(*m_url) : QImage();
        if (!image.isNull()) {
            // Fill the square; the excess is cut off.
            const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, image);
            return;
        }
        painter.fillRect(rect(), Colors::quaternary(palette()));
        const int side = 22;
        const QPixmap disc = Icons::pixmap(QStringLiteral("opticaldisc"), QSize(side, side),
                                           Colors::secondary(palette()), devicePixelRatioF());
        painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), disc);
    }

private:
    std::optional<QUrl> m_url;
    QPointer<ThumbnailLoader> m_loader;
};

CandidateRow::CandidateRow(const ReleaseCandidate &candidate, ThumbnailLoader *thumbnails, QWidget *parent)
    : QWidget(parent), m_candidate(candidate)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(12);
    row->addWidget(new Thumbnail(candidate.thumbnailURL(), thumbnails, this), 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *title = new ElidedLabel(singleLine(candidate.title), this);
    m_title = title;
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    titleLine->addWidget(title, 0);
    if (const std::optional<QString> badge = matchBadge(candidate.match)) {
        m_badge = new Badge(*badge, this);
        titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    titleLine->addStretch(1);
    lines->addLayout(titleLine);

    m_artist = new ElidedLabel(singleLine(candidate.artist), this);
    m_artist->setObjectName(QStringLiteral("artist"));
    lines->addWidget(m_artist);
    // A release without an artist leaves no empty line between the title and the details.
    m_artist->setVisible(!m_artist->text().trimmed().isEmpty());

    m_details = new ElidedLabel(singleLine(CandidateRow::details(candidate)), this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setFont(Typography::font(Typography::Style::Caption));
    lines->addWidget(m_details);
    row->addLayout(lines, 1);
    refreshColors();

    setAccessibleName(candidate.title);
    setAccessibleDescription(candidate.artist);
}

void CandidateRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshColors();
}

void CandidateRow::refreshColors()
{
    // A selected row lies on the accent colour: its lines keep their order of emphasis in the
    // selected text's colour, faded less than on the plain background, and only as far as they
    // still read on the selection.
    if (m_selected) {
        const QColor text = palette().color(QPalette::HighlightedText);
        const QColor selection = palette().color(QPalette::Highlight);
        setTextColor(m_title, text);
        setTextColor(m_artist, Colors::faded(text, 0.9, selection));
        setTextColor(m_details, Colors::faded(text, 0.8, selection));
    } else {
        m_title->setPalette(QPalette());
        setTextColor(m_artist, Colors::hierarchical(Colors::Level::Secondary));
        setTextColor(m_details, Colors::readableTertiary(palette(), QPalette::Base));
    }
    if (m_badge)
        static_cast<Badge *>(m_badge)->setOnSelection(m_selected);
}

std::optional<QString> CandidateRow::matchBadge(ReleaseCandidate::Match match)
{
    switch (match) {
    case ReleaseCandidate::Match::exact:
        return tr("Exact Match");
    case ReleaseCandidate::Match::similar:
        return tr("Similar");
    case ReleaseCandidate::Match::search:
        return std::nullopt;
    case ReleaseCandidate::Match::stub:
        return tr("Unverified");
    }
    return std::nullopt;
}

QString CandidateRow::details(const ReleaseCandidate &candidate)
{
    QStringList parts;
    parts << tr("%1 tracks").arg(QString::number(candidate.trackCount));
    const QString subtitle = candidate.subtitle();
    if (!subtitle.isEmpty())
        parts << subtitle;
    if (candidate.discCount > 1)
        parts << tr("Disc %1 of %2").arg(QString::number(candidate.discNumber), QString::number(candidate.discCount));
    return parts.join(QStringLiteral(" · "));
}

} // namespace ripwell
