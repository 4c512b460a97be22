/*
 * Builds the playback bar and shows whichever of its ready-made rows fits the current width.
 * Clicks and drags call the player model; the model's signals come back to the bar, which
 * refreshes all rows, hidden ones too, so a change of layout needs no refill. Widgets therefore
 * don't keep playback state of their own, and sliders are written with their signals blocked so
 * that a refresh never turns into a seek or a volume change. Rows without room for the volume
 * slider open it in a popover that is made for each opening and dropped once hidden.
 */
#include "views/library/PlayerBar.h"

#include "engine/AlbumInfo.h"
#include "playback/PlayerModel.h"
#include "views/kit/access/AccessiblePopup.h"
#include "views/kit/look/Colors.h"
#include "views/kit/access/SliderValueText.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/text/Typography.h"
#include "views/kit/text/TabularLabel.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

constexpr int kRowSpacing = 12;
constexpr int kGroupSpacing = 2;
constexpr int kCoverSide = 40;
constexpr int kCoverRadius = 6;
constexpr int kBadgeOverhang = 5;
constexpr int kTitlesIdealWidth = 150;
constexpr int kTitlesMaximumWidth = 190;
constexpr int kTitlesMinimumWidth = 90;
constexpr int kCompactTitlesMinimumWidth = 70;
constexpr int kPositionMinimumWidth = 120;
constexpr int kCompactPositionMinimumWidth = 80;
constexpr int kElapsedMinimumWidth = 36;
constexpr int kVolumeSliderWidth = 90;
constexpr int kPopoverMargin = 8;
// The sliders count in milliseconds: fine enough for seeking, whole numbers for QSlider.
constexpr double kSliderUnitsPerSecond = 1000.0;

// Rounds to the nearest millisecond: 12.3456 seconds gives 12346. An int holds about 2,147,483
// seconds this way, or some 24 days.
int sliderUnits(double seconds)
{
    return int(std::lround(seconds * kSliderUnitsPerSecond));
}

QFont captionFont()
{
    return Typography::font(Typography::Style::Caption);
}

// The two lines of titles; ideally 150 wide, never wider than 190.
class TitlesView : public QWidget {
public:
    TitlesView(int minimumWidth, QWidget *parent)
        : QWidget(parent), title(new ElidedLabel(this)), artist(new ElidedLabel(this))
    {
        // The stretches added above and below the labels keep the two lines together in the middle
        // when the row is taller than they are.
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        QFont titleFont = font();
        titleFont.setWeight(QFont::Medium);
        title->setFont(titleFont);
        title->setObjectName(QStringLiteral("playerTitle"));
        artist->setFont(captionFont());
        artist->setObjectName(QStringLiteral("playerArtist"));
        column->addStretch();
        column->addWidget(title);
        column->addWidget(artist);
        column->addStretch();
        setMinimumWidth(minimumWidth);
        setMaximumWidth(kTitlesMaximumWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        updateColors();
    }

    // The width doesn't depend on the texts, so a long title can't push the bar into a narrower
    // layout; the elided labels take what they get.
    QSize sizeHint() const override { return {kTitlesIdealWidth, QWidget::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), QWidget::minimumSizeHint().height()}; }

    void updateColors() { setTextColor(artist, Colors::secondary(palette())); }

    ElidedLabel *title;
    ElidedLabel *artist;

protected:
    void changeEvent(QEvent *event) override
    {
        // The artist's colour is worked out from this widget's palette, so it has to be worked out
        // again when that palette changes.
        if (event->type() == QEvent::PaletteChange)
            updateColors();
        QWidget::changeEvent(event);
    }
};

// A click on a slider's groove takes the value under the pointer at once, and the press goes on
// as a drag from there; the platform's click would only move the handle a page towards it.
class JumpToClick : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false on every path, so the slider still gets the press. By then the value has moved
    // the handle under the pointer, and QSlider's own handling starts the drag from there.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *slider = qobject_cast<QSlider *>(watched);
        if (!slider || event->type() != QEvent::MouseButtonPress)
            return false;
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // Filled in by hand because QSlider's initStyleOption() is protected and can't be called
        // from this filter. The fields set here are what the style needs to place the handle and
        // the groove.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.upsideDown = slider->invertedAppearance();
        QStyle *style = slider->style();
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        // A press on the handle itself is left alone; otherwise grabbing it off its centre would
        // make the value jump by a few pixels.
        if (handle.contains(press->position().toPoint()))
            return false;
        const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        // Half a handle is taken off so that the handle's centre, not its left edge, lands under
        // the pointer. With a groove of 100 pixels from 0, a handle of 10 and a range of 0 to
        // 1000, a click at 50 gives x = 45 of a span of 90, so the value 500. Only the horizontal
        // position is read, which suits the horizontal sliders here.
        const int x = press->position().toPoint().x() - groove.left() - handle.width() / 2;
        // This emits valueChanged before QSlider has seen the press, so the first seek or volume
        // change comes ahead of sliderPressed. Positions beyond the span give the minimum or the
        // maximum.
        slider->setValue(QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x,
                                                         groove.width() - handle.width(), option.upsideDown));
        return false;
    }
};

void jumpToClick(QSlider *slider)
{
    // The slider is the filter's parent, so the filter is deleted with it.
    slider->installEventFilter(new JumpToClick(slider));
}

// A slider whose ideal width is its minimum one, so that the layouts measure what they need.
class BarSlider : public QSlider {
public:
    BarSlider(int minimumWidth, QWidget *parent) : QSlider(Qt::Horizontal, parent), m_minimumWidth(minimumWidth)
    {
        setMinimumWidth(minimumWidth);
        setMinimumHeight(PlayerButton::kSide);
        jumpToClick(this);
    }
    // The row's hint adds up the hints of its parts, and the bar picks its layout from those sums;
    // the height is that of the buttons beside it.
    QSize sizeHint() const override { return {m_minimumWidth, PlayerButton::kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_minimumWidth;
};

} // namespace

// ---------------------------------------------------------------------------------------------

PlayerButton::PlayerButton(const QString &title, const QString &symbol, bool isLarge, QWidget *parent)
    : QToolButton(parent), m_title(title), m_symbol(symbol), m_isLarge(isLarge)
{
    setAutoRaise(true);
    // The button can be reached with Tab, but a click on it doesn't take the focus away from where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSide, kSide);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAccessibleName(title);
    const int iconSide = m_isLarge ? 22 : 16;
    // Has to come before updateIcon(), which draws the pixmap at iconSize().
    setIconSize(QSize(iconSide, iconSide));
    updateIcon();
}

void PlayerButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
}

void PlayerButton::setSymbol(const QString &symbol)
{
    // Refreshes pass the same symbol again and again; returning here saves drawing the pixmap anew
    // each time.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    updateIcon();
}

void PlayerButton::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    updateIcon();
}

void PlayerButton::changeEvent(QEvent *event)
{
    // The colour is drawn into the pixmap, so a new palette or a change of the enabled state needs
    // a new icon.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        updateIcon();
    QToolButton::changeEvent(event);
}

void PlayerButton::updateIcon()
{
    const QPalette &colors = palette();
    QColor color = m_isActive ? Colors::accent(colors) : Colors::primary(colors);
    // Being disabled wins over being active: a disabled button is drawn in the tertiary colour
    // even when its mode is on.
    if (!isEnabled())
        color = Colors::tertiary(colors);
    setIcon(QIcon(Icons::pixmap(m_symbol, iconSize(), color, devicePixelRatioF())));
}

// ---------------------------------------------------------------------------------------------

SourceBadge::SourceBadge(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setFromCD(false);
    setAccessibleName(sourceBadgeText(false));
}

void SourceBadge::setFromCD(bool fromCD)
{
    m_isFromCD = fromCD;
    setAccessibleName(sourceBadgeText(fromCD));
    setPlainToolTip(this, sourceBadgeText(fromCD));
    update();
}

void SourceBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle is inset a little more at the bottom than at the top, which leaves room for the
    // shadow: the same circle drawn half a pixel lower, first, so that the accent disc covers most
    // of it.
    const QRectF circle = QRectF(rect()).adjusted(0.75, 0.5, -0.75, -1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 64));
    painter.drawEllipse(circle.translated(0, 0.5));
    painter.setBrush(Colors::accent(palette()));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    // The ring's pen is 1.5 wide and centred on its path, so insetting by half of that, 0.75,
    // keeps it inside the disc.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    const int side = 9;
    const QPixmap symbol =
        Icons::pixmap(sourceBadgeSymbol(m_isFromCD), QSize(side, side), Qt::white, devicePixelRatioF());
    // Half the symbol's side is taken off in both directions, as drawPixmap() wants the top-left
    // corner and not the centre.
    const QPointF centre = circle.center();
    painter.drawPixmap(QPointF(centre.x() - side / 2.0, centre.y() - side / 2.0), symbol);
}

// ---------------------------------------------------------------------------------------------

VolumeControl::VolumeControl(PlayerModel &player, QWidget *parent)
    : QWidget(parent), m_player(player),
      m_mute(new PlayerButton(muteTitle(player.volume()), volumeSymbol(player.volume()), false, this)),
      m_slider(new QSlider(Qt::Horizontal, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGroupSpacing);
    m_mute->setObjectName(QStringLiteral("muteButton"));
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setAccessibleName(tr("Volume"));
    // A slider value of 450 is read as “45 %”: 100 × 450 / 1000. One percent is 10 slider units.
    setAccessibleValueText(
        m_slider, [](int value) { return tr("%1 %").arg(std::lround(100.0 * value / kSliderUnitsPerSecond)); },
        kSliderUnitsPerSecond / 100.0);
    // The volume from 0 to 1 is spread over 1000 units, with the same constant as the seconds of
    // the position slider.
    m_slider->setRange(0, int(kSliderUnitsPerSecond));
    // The arrow keys move 5 %, Page Up and Down 20 %.
    m_slider->setSingleStep(int(kSliderUnitsPerSecond * 0.05));
    m_slider->setPageStep(int(kSliderUnitsPerSecond * 0.2));
    jumpToClick(m_slider);
    m_slider->setFixedSize(kVolumeSliderWidth, PlayerButton::kSide);
    row->addWidget(m_mute);
    row->addWidget(m_slider);
    connect(m_mute, &QToolButton::clicked, this, [this] { m_player.toggleMute(); });
    // The model answers a new volume with volumeChanged, which runs refresh(); the blocker there
    // ends the circle.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_player.setVolume(float(value / kSliderUnitsPerSecond)); });
    connect(&m_player, &PlayerModel::volumeChanged, this, &VolumeControl::refresh);
    refresh();
}

void VolumeControl::refresh()
{
    const float volume = m_player.volume();
    m_mute->setTitle(muteTitle(volume));
    setPlainToolTip(m_mute, muteTitle(volume));
    m_mute->setSymbol(volumeSymbol(volume));
    // Without the blocker the rounded value would go back to the model: a volume of 0.3336 sets
    // the slider to 334, which would then be sent as 0.334. The slider still repaints, as only its
    // signals are held back.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(int(std::lround(volume * kSliderUnitsPerSecond)));
}

// ---------------------------------------------------------------------------------------------

VolumePopover::VolumePopover(PlayerModel &player, bool embedded, QWidget *parent)
    : QFrame(parent, embedded ? Qt::Widget : Qt::Popup), m_control(new VolumeControl(player, this)),
      m_embedded(embedded)
{
    // An embedded popover is an ordinary child widget: it gets no mask and doesn't take the focus.
    // Otherwise it is a popup window, which closes on Escape or on a click outside it.
    setObjectName(QStringLiteral("volumePopover"));
    setAccessibleName(tr("Volume"));
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    // The arrow takes its height under the margin.
    layout->setContentsMargins(kPopoverMargin, kPopoverMargin, kPopoverMargin, kPopoverMargin + kArrowHeight);
    layout->addWidget(m_control);
    adjustSize();
    // Opened from the keyboard, the popover takes the keys on its slider (Escape closes it).
    if (!embedded) {
        // The slider is looked up by its type, which works because VolumeControl creates just one.
        if (auto *slider = m_control->findChild<QSlider *>())
            slider->setFocus(Qt::PopupFocusReason);
    }
}

// Takes the tip's position in the popover's own coordinates; a negative value stands for the
// middle.
void VolumePopover::setArrowX(int x)
{
    if (m_arrowX == x)
        return;
    m_arrowX = x;
    // The mask is cut from the outline, so it has to follow the arrow; a stale one would clip the
    // tip at its new place.
    if (!m_embedded)
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
}

QPainterPath VolumePopover::outline() const
{
    constexpr qreal kRadius = 8;
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kArrowHeight);
    // Keeps the arrow's base clear of the rounded corners. The popover must be at least twice the
    // radius plus the arrow's width across, as std::clamp needs its lower bound not to pass the
    // upper one.
    const qreal tip = std::clamp(qreal(m_arrowX < 0 ? width() / 2 : m_arrowX), kRadius + kArrowHalfWidth,
                                 width() - kRadius - kArrowHalfWidth);
    QPainterPath path;
    path.addRoundedRect(frame, kRadius, kRadius);
    QPainterPath arrow;
    // The base starts one pixel inside the frame so that the two shapes overlap; united() then
    // joins them into one outline without a line between the arrow and the box.
    arrow.moveTo(tip - kArrowHalfWidth, frame.bottom() - 1);
    arrow.lineTo(tip, height() - 0.5);
    arrow.lineTo(tip + kArrowHalfWidth, frame.bottom() - 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void VolumePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(Colors::primaryAt(palette(), 0.18), 1));
    painter.drawPath(outline());
}

void VolumePopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // A popup has no see-through parts without a compositor: its shape is cut out instead.
    if (!m_embedded)
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void VolumePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Sent for any way of hiding, not just for close(), so the bar learns that the popover is gone
    // after Escape or an outside click too.
    emit closed();
}

// ---------------------------------------------------------------------------------------------

// One of the four layouts, with controls of its own; the bar shows one row at a time.
class PlayerBar::Row : public QWidget {
public:
    Row(PlayerBar &bar, PlayerBarLayout layout) : QWidget(&bar), m_bar(bar), m_player(bar.m_player), m_layout(layout)
    {
        // The compact row goes without cover, badge and times, and folds shuffle and repeat into a
        // menu as the folded one does. The members for parts a row lacks stay null, and the
        // refreshes test for that.
        const bool compact = layout == PlayerBarLayout::compact;
        const bool foldsModes = layout == PlayerBarLayout::folded || compact;
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kRowSpacing);

        if (!compact) {
            m_cover = new CoverView(this);
            m_cover->setObjectName(QStringLiteral("playerCover"));
            m_cover->setCornerRadius(kCoverRadius);
            m_cover->setFixedSize(kCoverSide, kCoverSide);
            row->addWidget(m_cover);
            // A child of the bar, not of this row: it overhangs the cover, and so the row's edge.
            m_badge = new SourceBadge(&bar);
            m_badge->hide();
        }

        m_titles = new TitlesView(compact ? kCompactTitlesMinimumWidth : kTitlesMinimumWidth, this);
        // Spare width is shared 1 to 2 between the titles and the position, until the titles reach
        // their maximum width and the position gets the rest.
        row->addWidget(m_titles, 1);

        auto *transport = new QHBoxLayout;
        transport->setSpacing(kGroupSpacing);
        m_previous = new PlayerButton(tr("Previous"), QStringLiteral("backward.fill"), false, this);
        // The titles and symbols given here are placeholders for a stopped player; the bar's first
        // refresh() puts the real state in.
        m_playPause = new PlayerButton(playPauseTitle(false), playPauseSymbol(false), true, this);
        m_next = new PlayerButton(tr("Next"), QStringLiteral("forward.fill"), false, this);
        m_previous->setToolTip(tr("Previous"));
        m_next->setToolTip(tr("Next"));
        transport->addWidget(m_previous);
        transport->addWidget(m_playPause);
        transport->addWidget(m_next);
        row->addLayout(transport);
        connect(m_previous, &QToolButton::clicked, this, [this] { m_player.previous(); });
        connect(m_playPause, &QToolButton::clicked, this, [this] { m_player.togglePlayPause(); });
        // Next keeps a paused player paused on the new item.
        connect(m_next, &QToolButton::clicked, this, [this] { m_player.next(); });

        if (!foldsModes) {
            auto *modes = new QHBoxLayout;
            modes->setSpacing(kGroupSpacing);
            m_shuffle = new PlayerButton(shuffleTitle(false), QStringLiteral("shuffle"), false, this);
            m_repeat = new PlayerButton(repeatTitle(RepeatMode::off), repeatSymbol(RepeatMode::off), false, this);
            modes->addWidget(m_shuffle);
            modes->addWidget(m_repeat);
            row->addLayout(modes);
            // The new state is worked out from the model, as the button isn't checkable and keeps
            // no state to toggle.
            connect(m_shuffle, &QToolButton::clicked, this, [this] { m_player.setShuffled(!m_player.isShuffled()); });
            connect(m_repeat, &QToolButton::clicked, this,
                    [this] { m_player.setRepeatMode(nextRepeatMode(m_player.repeatMode())); });
        }

        auto *position = new QHBoxLayout;
        position->setSpacing(8);
        if (!compact) {
            m_elapsed = new TabularLabel(this);
            m_elapsed->setObjectName(QStringLiteral("elapsedTime"));
            m_elapsed->setTextFormat(Qt::PlainText);
            m_elapsed->setFont(captionFont());
            m_elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_elapsed->setMinimumWidth(kElapsedMinimumWidth);
            position->addWidget(m_elapsed);
        }
        m_position = new BarSlider(compact ? kCompactPositionMinimumWidth : kPositionMinimumWidth, this);
        m_position->setObjectName(QStringLiteral("positionSlider"));
        m_position->setAccessibleName(tr("Playback position"));
        // The arrow keys move 5 seconds, Page Up and Down 30.
        m_position->setSingleStep(sliderUnits(5));
        m_position->setPageStep(sliderUnits(30));
        // Read as the elapsed time beside it shows it, out of the length.
        setAccessibleValueText(
            m_position, [this](int value) { return positionText(value / kSliderUnitsPerSecond, m_player.duration()); },
            kSliderUnitsPerSecond);
        position->addWidget(m_position, 1);
        if (!compact) {
            m_remaining = new TabularLabel(this);
            m_remaining->setObjectName(QStringLiteral("remainingTime"));
            m_remaining->setTextFormat(Qt::PlainText);
            m_remaining->setFont(captionFont());
            // A fixed width policy keeps the label at the width its text asks for; the slider
            // beside it gives or takes the difference.
            m_remaining->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            position->addWidget(m_remaining);
        }
        row->addLayout(position, 2);
        applyColors();
        // Scrubbing lasts from press to release. While it does, refreshPosition() leaves the
        // handle where the user holds it.
        connect(m_position, &QSlider::sliderPressed, this, [this] { m_player.setScrubbing(true); });
        connect(m_position, &QSlider::sliderReleased, this, [this] { m_player.setScrubbing(false); });
        // Every value the user gives, dragged or clicked, is applied at once; the model's own
        // updates arrive with the signals blocked.
        connect(m_position, &QSlider::valueChanged, this,
                [this](int value) { m_player.seek(value / kSliderUnitsPerSecond); });

        if (foldsModes) {
            m_modesMenu = new QToolButton(this);
            m_modesMenu->setObjectName(QStringLiteral("playModesMenu"));
            m_modesMenu->setAccessibleName(tr("Shuffle and Repeat"));
            m_modesMenu->setToolTip(tr("Shuffle and Repeat"));
            m_modesMenu->setAutoRaise(true);
            m_modesMenu->setFixedSize(PlayerButton::kSide, PlayerButton::kSide);
            // A click anywhere on the button opens the menu at once; it has no action of its own.
            // That is also why the style sheet can remove the small arrow.
            m_modesMenu->setPopupMode(QToolButton::InstantPopup);
            m_modesMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
            m_modesMenu->setIconSize(QSize(16, 16));
            m_modesMenu->setIcon(QIcon(Icons::pixmap(QStringLiteral("ellipsis"), QSize(16, 16),
                                                     Colors::primary(palette()), devicePixelRatioF())));
            auto *menu = new QMenu(m_modesMenu);
            m_shuffleAction = menu->addAction(tr("Shuffle"));
            m_shuffleAction->setCheckable(true);
            // Listens to triggered and not to toggled: refresh() calls setChecked(), which emits
            // toggled but not triggered, so showing the model's state never writes it back.
            connect(m_shuffleAction, &QAction::triggered, this, [this](bool on) { m_player.setShuffled(on); });
            QMenu *repeat = menu->addMenu(tr("Repeat"));
            auto *group = new QActionGroup(repeat);
            group->setExclusive(true);
            for (RepeatMode mode : allRepeatModes) {
                QAction *choice = repeat->addAction(repeatChoiceTitle(mode));
                choice->setCheckable(true);
                group->addAction(choice);
                // Added in the order of allRepeatModes; refresh() pairs the actions with the modes
                // by index and relies on it.
                m_repeatActions.append(choice);
                connect(choice, &QAction::triggered, this, [this, mode] { m_player.setRepeatMode(mode); });
            }
            m_modesMenu->setMenu(menu);
            row->addWidget(m_modesMenu);
        }

        // The full row alone has the slider in place. In the others a button opens the same
        // control in a popover, placed above the button that is passed along.
        if (layout == PlayerBarLayout::full) {
            m_volume = new VolumeControl(m_player, this);
            row->addWidget(m_volume);
        } else {
            m_volumeButton = new PlayerButton(tr("Volume"), volumeSymbol(m_player.volume()), false, this);
            m_volumeButton->setObjectName(QStringLiteral("volumeButton"));
            m_volumeButton->setToolTip(tr("Volume"));
            row->addWidget(m_volumeButton);
            connect(m_volumeButton, &QToolButton::clicked, this, [this] { m_bar.toggleVolumePopover(m_volumeButton); });
        }
        if (m_badge)
            m_badge->raise();
    }

    PlayerBarLayout layout() const { return m_layout; }

    void refresh()
    {
        // With nothing in the player the titles, the cover data and the CD mark are all cleared,
        // so nothing stays behind from the last item.
        const std::optional<PlayableItem> item = m_player.currentItem();
        if (m_cover) {
            m_cover->setData(item && item->artwork ? *item->artwork : QByteArray());
            m_badge->setFromCD(item && item->isFromCD);
        }
        m_titles->title->setText(item ? item->title : QString());
        m_titles->artist->setText(item ? item->artist : QString());

        const bool playing = m_player.isPlaying();
        m_playPause->setTitle(playPauseTitle(playing));
        m_playPause->setToolTip(playPauseTitle(playing));
        m_playPause->setSymbol(playPauseSymbol(playing));
        m_next->setEnabled(m_player.hasNext());

        const bool shuffled = m_player.isShuffled();
        const RepeatMode mode = m_player.repeatMode();
        // A row has either the two mode buttons or the menu. They are created together, so one
        // test of m_shuffle covers m_repeat, and one of m_shuffleAction covers the repeat actions.
        if (m_shuffle) {
            m_shuffle->setTitle(shuffleTitle(shuffled));
            m_shuffle->setToolTip(shuffleHelp(shuffled));
            m_shuffle->setActive(shuffled);
            m_repeat->setTitle(repeatTitle(mode));
            m_repeat->setToolTip(repeatTitle(mode));
            m_repeat->setSymbol(repeatSymbol(mode));
            m_repeat->setActive(mode != RepeatMode::off);
        }
        if (m_shuffleAction) {
            m_shuffleAction->setChecked(shuffled);
            for (qsizetype i = 0; i < m_repeatActions.size(); ++i)
                m_repeatActions[i]->setChecked(allRepeatModes[i] == mode);
        }
        // The full row has no button to update here: its VolumeControl listens to the model
        // itself.
        if (m_volumeButton)
            m_volumeButton->setSymbol(volumeSymbol(m_player.volume()));
        refreshPosition();
    }

    void refreshPosition()
    {
        const double duration = m_player.duration();
        const double current = m_player.currentTime();
        {
            // Covers the range as well as the value: when a shorter item comes up, setRange() can
            // pull the old value down, and the signal for that would seek the new item.
            const QSignalBlocker blocker(m_position);
            m_position->setRange(0, sliderUnits(positionUpperBound(duration)));
            // The value is held back only while this slider is pressed and the model is scrubbing,
            // or the handle would jump away from the pointer. The sliders of the other rows aren't
            // pressed and go on following the time.
            if (!m_position->isSliderDown() || !m_player.isScrubbing())
                m_position->setValue(sliderUnits(positionValue(current, duration)));
        }
        // Both time labels are missing from the compact row and present in the others, so testing
        // one is enough.
        if (m_elapsed) {
            m_elapsed->setText(elapsedText(current, duration));
            m_remaining->setText(remainingAndTotalText(current, duration));
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeBadge();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // The badge belongs to the bar, so hiding or showing the row doesn't affect it. Without
        // this and hideEvent(), the badges of hidden rows would stay on screen.
        if (m_badge)
            m_badge->show();
        placeBadge();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (m_badge)
            m_badge->hide();
    }
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        placeBadge();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // A switch between light and dark shades the times anew.
        if (event->type() == QEvent::PaletteChange)
            applyColors();
    }

private:
    void applyColors()
    {
        // Both are null in the compact row.
        for (QLabel *time : {m_elapsed, m_remaining}) {
            if (time)
                setTextColor(time, Colors::secondary(palette()));
        }
    }

    // Over the cover's bottom-right corner, overhanging it a little.
    void placeBadge()
    {
        if (!m_badge)
            return;
        // The cover's place is converted to the bar's coordinates, because the badge is moved
        // within the bar. Since it isn't in a layout, this runs again when the row is resized,
        // moved or shown.
        const QRect cover(m_cover->mapTo(&m_bar, QPoint(0, 0)), m_cover->size());
        // QRect::right() is one less than the true edge, hence the + 1. A cover 40 wide at x = 10
        // has right() = 49 and its edge at 50; the badge's right edge then falls at 55.
        m_badge->move(cover.right() + 1 + kBadgeOverhang - SourceBadge::kSide,
                      cover.bottom() + 1 + kBadgeOverhang - SourceBadge::kSide);
        m_badge->raise();
    }

    PlayerBar &m_bar;
    PlayerModel &m_player;
    PlayerBarLayout m_layout;
    CoverView *m_cover = nullptr;
    // Owned by the bar, and set exactly when m_cover is.
    SourceBadge *m_badge = nullptr;
    TitlesView *m_titles = nullptr;
    PlayerButton *m_previous = nullptr;
    PlayerButton *m_playPause = nullptr;
    PlayerButton *m_next = nullptr;
    PlayerButton *m_shuffle = nullptr;
    PlayerButton *m_repeat = nullptr;
    QLabel *m_elapsed = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_remaining = nullptr;
    QToolButton *m_modesMenu = nullptr;
    QAction *m_shuffleAction = nullptr;
    // One action for each repeat mode, in the order of allRepeatModes; empty in rows with mode
    // buttons.
    QList<QAction *> m_repeatActions;
    VolumeControl *m_volume = nullptr;
    PlayerButton *m_volumeButton = nullptr;
};

// ---------------------------------------------------------------------------------------------

PlayerBar::PlayerBar(PlayerModel &player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("playerBar"));
    // The narrow bar's volume popover reads as the bar's while it is open.
    hostAccessiblePopups(this);
    setAccessibleName(tr("Player"));
    // Lets what lies behind show through the corners and the slightly see-through fill that
    // paintEvent() draws.
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rows keep the order of allPlayerBarLayouts. sizeHint() takes its width from the first,
    // minimumSizeHint() from the last, and the choice of a layout gets the widths in this same
    // order.
    for (PlayerBarLayout layout : allPlayerBarLayouts) {
        auto *row = new Row(*this, layout);
        row->hide();
        m_rows.append(row);
    }
    for (auto signal : {&PlayerModel::queueChanged, &PlayerModel::indexChanged, &PlayerModel::volumeChanged,
                        &PlayerModel::isShuffledChanged, &PlayerModel::repeatModeChanged}) {
        connect(&m_player, signal, this, &PlayerBar::refresh);
    }
    // The time moves many times a second while playing: it touches the position alone.
    for (auto signal :
         {&PlayerModel::currentTimeChanged, &PlayerModel::durationChanged, &PlayerModel::isScrubbingChanged}) {
        connect(&m_player, signal, this, &PlayerBar::refreshPosition);
    }
    connect(&m_player, &PlayerModel::isPlayingChanged, this, &PlayerBar::refresh);
    // The texts go in before the layout is chosen, as the widths of the time labels count in what
    // chooseLayout() measures.
    refresh();
    chooseLayout();
}

PlayerBar::~PlayerBar()
{
    // Deletes a popover that is still open while the bar's members exist; as a child left to the
    // QWidget destructor, it would outlive them. Deleting null does nothing.
    delete m_popover;
}

// The bar's own margins are added so that the results can be compared with width(), which includes
// them. Hidden rows give their hints as well, so nothing has to be shown to be measured.
QList<int> PlayerBar::idealWidths() const
{
    QList<int> widths;
    const QMargins margins = contentsMargins();
    for (const Row *row : m_rows)
        widths.append(row->sizeHint().width() + margins.left() + margins.right());
    return widths;
}

QSize PlayerBar::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The tallest row sets the height for all layouts, so the bar doesn't grow or shrink when it
    // changes from one to another.
    int height = 0;
    for (const Row *row : m_rows)
        height = std::max(height, row->sizeHint().height());
    return {idealWidths().constFirst(), height + margins.top() + margins.bottom()};
}

QSize PlayerBar::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize compact = m_rows.constLast()->minimumSizeHint();
    return {compact.width() + margins.left() + margins.right(), sizeHint().height()};
}

void PlayerBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseLayout();
}

void PlayerBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fonts and style may only be settled when the bar is first shown, which can change the hints
    // without a resize, so the choice is made again.
    chooseLayout();
}

void PlayerBar::chooseLayout()
{
    m_layout = choosePlayerBarLayout(idealWidths(), width());
    for (Row *row : m_rows) {
        const bool chosen = row->layout() == m_layout;
        if (chosen) {
            // The rows are in no layout, so the bar gives the chosen one its place itself. Doing
            // so before show() means the row's showEvent() finds the cover in position for the
            // badge.
            row->setGeometry(contentsRect());
            row->show();
        } else {
            row->hide();
        }
    }
}

void PlayerBar::refresh()
{
    // Hidden rows are kept current too: chooseLayout() only shows a row and doesn't refill it.
    for (Row *row : m_rows)
        row->refresh();
}

void PlayerBar::refreshPosition()
{
    for (Row *row : m_rows)
        row->refreshPosition();
}

void PlayerBar::toggleVolumePopover(PlayerButton *button)
{
    // A second call while the popover is open closes it. Closing hides it, and the closed()
    // handler below then clears m_popover, so the next call opens a new one.
    if (m_popover) {
        m_popover->close();
        return;
    }
    m_popover = new VolumePopover(m_player, false, this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // A screen reader finds the popover under the bar while it is open, and the bar above it.
    placePopupInAccessibleTree(m_popover, this, tr("Volume"));
    // Handles hiding without close(), which WA_DeleteOnClose doesn't cover. The signal comes from
    // inside the popover's hideEvent(), so it is deleted later and not at once; a second
    // deleteLater() on top of the attribute does no harm.
    connect(m_popover, &VolumePopover::closed, this, [this] {
        if (m_popover)
            m_popover->deleteLater();
        m_popover = nullptr;
    });
    // Above the button, the arrow's tip on the middle of its top edge; kept on the screen.
    m_popover->resize(m_popover->sizeHint());
    const QSize size = m_popover->size();
    // The middle of the button's top edge in screen coordinates, as a popup is placed on the
    // screen and not within the bar.
    const QPoint anchor = button->mapToGlobal(QPoint(button->width() / 2, 0));
    int left = anchor.x() - size.width() / 2;
    if (QScreen *screen = button->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a popover 120 wide with its anchor at 1900 would start at
        // 1840; it is moved to 1800. The inner max keeps the bounds in order when the popover is
        // wider than the screen, and its left edge then stays visible.
        left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    }
    m_popover->move(left, anchor.y() - size.height());
    // Measured after the shift, so the tip still points at the button: in the example, at 100
    // instead of the middle, 60. Place and arrow are set before show(), so the popover appears in
    // its final shape.
    m_popover->setArrowX(anchor.x() - left);
    m_popover->show();
}

void PlayerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel border on whole pixels and keeps it from
    // being cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92);
    painter.setBrush(fill);
    painter.setPen(QPen(Colors::primaryAt(palette(), 0.12), 1));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
}

} // namespace ripwell
