#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

class BusyIndicator;
class ThumbnailLoader;

// One choice of the cover step: a square picture with a caption under it, drawn as a plain
// button with an accent outline while it is the chosen one. The picture is either cover bytes
// already held, or a listed thumbnail that the sheet's loader fetches when the tile is first
// drawn (a wheel while it loads, a "photo" symbol when it can't be had).
class CoverTile : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSpacing = 6;
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kOutlineWidth = 3;

    // A tile showing cover bytes.
    CoverTile(const QString &caption, const QByteArray &cover, QWidget *parent = nullptr);
    // A tile showing a listed thumbnail.
    CoverTile(const QString &caption, const QUrl &thumbnailURL, ThumbnailLoader *loader, QWidget *parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    QString caption() const { return text(); }
    const std::optional<QUrl> &thumbnailURL() const { return m_thumbnailURL; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The user chose this tile, whichever way.
    void chosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void nextCheckState() override { }

private:
    void setUp(const QString &caption);
    void updateWheel();
    QRect pictureRect() const;

    QByteArray m_cover;
    std::optional<QUrl> m_thumbnailURL;
    QPointer<ThumbnailLoader> m_loader;
    BusyIndicator *m_wheel = nullptr;
    bool m_showingSelection = false;
};

} // namespace ripwell
