#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

namespace ripwell {

// The square album cover: a ready image, else the cover's bytes decoded through the shared cover
// cache, else a placeholder. Centred in the space it is given, clipped to a rounded square and
// edged with a faint border.
class CoverView : public QWidget {
    Q_OBJECT

public:
    // What the view shows, the first case that applies.
    enum class Content {
        Image,       // the given image
        Decoded,     // the given bytes, decoded
        Waiting,     // a plain fill while the cover is on its way
        Placeholder, // the fill with a disc symbol
    };
    Q_ENUM(Content)

    explicit CoverView(QWidget *parent = nullptr);

    QByteArray data() const { return m_data; }
    void setData(const QByteArray &data);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool isWaiting() const { return m_isWaiting; }
    void setWaiting(bool waiting);

    // Decides what to draw; decodes `data` through the cache when there is no image.
    Content content() const;

    // Cover bytes to an image through the one process-wide cache; null when they don't decode.
    static QImage decodeImage(const QByteArray &data);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_data;
    qreal m_cornerRadius = 8;
    QImage m_image;
    bool m_isWaiting = false;
};

} // namespace ripwell
