#pragma once

#include "views/library/PlayerBarRules.h"

#include <QFrame>
#include <QPainterPath>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QMenu;
class QSlider;
class QAction;

namespace ripwell {

class CoverView;
class ElidedLabel;
class PlayerModel;

// The one button of the player bar: the symbol alone in a 36 × 36 square, the title as its
// accessible name (never drawn), the accent colour while active.
class PlayerButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int kSide = 36;

    PlayerButton(const QString &title, const QString &symbol, bool isLarge, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    QString m_title;
    QString m_symbol;
    bool m_isLarge = false;
    bool m_isActive = false;
};

// The small round badge on the cover that tells where the playing item comes from.
class SourceBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 17;

    explicit SourceBadge(QWidget *parent = nullptr);

    bool isFromCD() const { return m_isFromCD; }
    void setFromCD(bool fromCD);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isFromCD = false;
};

// The mute button and the volume slider.
class VolumeControl : public QWidget {
    Q_OBJECT

public:
    explicit VolumeControl(PlayerModel &player, QWidget *parent = nullptr);

    void refresh();

private:
    PlayerModel &m_player;
    PlayerButton *m_mute;
    QSlider *m_slider;
};

// The frame that holds a volume control above the volume button.
class VolumePopover : public QFrame {
    Q_OBJECT

public:
    // A popup unless `embedded`, which draws the same frame as an ordinary child (for pictures).
    VolumePopover(PlayerModel &player, bool embedded, QWidget *parent = nullptr);

    VolumeControl *control() const { return m_control; }

    // The arrow under the frame points down at the button; its tip is on the popover's bottom
    // edge, `x` from its left.
    static constexpr int kArrowHeight = 8;
    static constexpr int kArrowHalfWidth = 9;
    void setArrowX(int x);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The frame and its arrow, in the popover's coordinates.
    QPainterPath outline() const;

    VolumeControl *m_control;
    bool m_embedded;
    int m_arrowX = -1; // -1: the middle
};

// The floating strip that controls the player: cover and titles, transport, position, shuffle,
// repeat and volume. Of its four layouts it shows the first whose ideal width fits.
class PlayerBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 18;
    static constexpr int kHorizontalInset = 14;
    static constexpr int kVerticalInset = 8;

    explicit PlayerBar(PlayerModel &player, QWidget *parent = nullptr);
    ~PlayerBar() override;

    PlayerBarLayout currentLayout() const { return m_layout; }
    // The ideal width of each layout, frame included, widest first.
    QList<int> idealWidths() const;

    // The open volume popover, if any.
    VolumePopover *volumePopover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Row;

    void refresh();
    void refreshPosition();
    void chooseLayout();
    void toggleVolumePopover(PlayerButton *button);

    PlayerModel &m_player;
    QList<Row *> m_rows;
    PlayerBarLayout m_layout = PlayerBarLayout::full;
    QPointer<VolumePopover> m_popover;
};

} // namespace ripwell
