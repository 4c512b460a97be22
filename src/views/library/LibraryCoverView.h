#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace ripwell {

class CoverView;

// The cover of a library album, drawn from its cover file through the application's cache of
// decoded covers; a cache miss is decoded on a worker thread while the view is on screen.
class LibraryCoverView : public QWidget {
    Q_OBJECT

public:
    // What the view gives the cover view, in order of precedence.
    enum class Look {
        Loaded,  // the image this view decoded
        NoFile,  // the album has no cover: the disc placeholder
        Cached,  // the application's cache already holds it
        Failed,  // the file didn't decode: the plain fill; the next showing tries again
        Waiting, // the plain fill while the decoding runs
    };
    Q_ENUM(Look)

    // The look for a view in these circumstances.
    static Look lookFor(bool hasLoaded, const std::optional<QUrl> &file, bool inCache, bool failed);

    explicit LibraryCoverView(QWidget *parent = nullptr);
    ~LibraryCoverView() override;

    std::optional<QUrl> file() const { return m_file; }
    void setFile(const std::optional<QUrl> &file);
    qreal cornerRadius() const;
    void setCornerRadius(qreal radius);

    Look look() const;
    CoverView *coverView() const { return m_cover; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoading();
    void cancelLoading();
    void updateCover();

    CoverView *m_cover;
    std::optional<QUrl> m_file;
    std::optional<QImage> m_loaded;
    bool m_failed = false;
    // Counts the loadings started; a result of an older one is dropped.
    quint64 m_generation = 0;
    bool m_isLoading = false;
};

} // namespace ripwell
