/*
 * Shows one album cover by handing an image, or none, to a child CoverView. Setting a file, or
 * showing the view, starts a decode on a worker thread unless the cover is already held or cached;
 * the result comes back through a QFutureWatcher and updateCover draws it. Changing the file or
 * hiding the view raises a generation number, which makes a pending result count as stale.
 */
#include "views/library/LibraryCoverView.h"

#include "library/LibraryModel.h"
#include "views/kit/covers/CoverView.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace ripwell {

// The first condition that holds wins. With a file, inCache true and failed true, the look is
// Cached: a cover that reached the cache after a failed decode is still shown.
LibraryCoverView::Look LibraryCoverView::lookFor(bool hasLoaded, const std::optional<QUrl> &file, bool inCache,
                                                 bool failed)
{
    if (hasLoaded)
        return Look::Loaded;
    if (!file)
        return Look::NoFile;
    if (inCache)
        return Look::Cached;
    // A cover that didn't decode keeps the plain fill; the disc symbol stands for an album
    // without a cover.
    if (failed)
        return Look::Failed;
    return Look::Waiting;
}

LibraryCoverView::LibraryCoverView(QWidget *parent) : QWidget(parent), m_cover(new CoverView(this))
{
    updateCover();
}

LibraryCoverView::~LibraryCoverView() = default;

void LibraryCoverView::setFile(const std::optional<QUrl> &file)
{
    // Giving the same URL again keeps the image already decoded.
    if (file == m_file)
        return;
    // Must come before startLoading, which does nothing while m_isLoading is set.
    cancelLoading();
    m_file = file;
    m_loaded.reset();
    m_failed = false;
    updateCover();
    if (isVisible())
        startLoading();
}

qreal LibraryCoverView::cornerRadius() const
{
    return m_cover->cornerRadius();
}

void LibraryCoverView::setCornerRadius(qreal radius)
{
    m_cover->setCornerRadius(radius);
}

LibraryCoverView::Look LibraryCoverView::look() const
{
    const bool inCache = m_file && LibraryModel::coverCache().contains(*m_file);
    return lookFor(m_loaded.has_value(), m_file, inCache, m_failed);
}

QSize LibraryCoverView::sizeHint() const
{
    return m_cover->sizeHint();
}

void LibraryCoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A decode that failed is tried again: the file may have been written meanwhile, or the read
    // may have timed out.
    m_failed = false;
    startLoading();
}

void LibraryCoverView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelLoading();
}

void LibraryCoverView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cover->setGeometry(rect());
}

void LibraryCoverView::startLoading()
{
    if (!m_file || m_loaded || m_failed || m_isLoading)
        return;
    if (LibraryModel::coverCache().contains(*m_file)) {
        updateCover();
        return;
    }
    m_isLoading = true;
    // Starting a load gives 1, hiding the view 2 and showing it again 3, so a late result of load
    // 1 no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    // The worker gets its own copy, as m_file may change while it runs.
    const QUrl file = *m_file;
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // The view went off screen or shows another file now: the result is not ours.
        if (generation != m_generation)
            return;
        // Cleared after the generation check only, so a stale result can't end a newer load.
        m_isLoading = false;
        const std::optional<QImage> image = watcher->result();
        if (image && !image->isNull())
            m_loaded = *image;
        else
            m_failed = true;
        updateCover();
    });
    watcher->setFuture(QtConcurrent::run([file] { return LibraryModel::coverImage(file); }));
}

void LibraryCoverView::cancelLoading()
{
    ++m_generation;
    m_isLoading = false;
}

void LibraryCoverView::updateCover()
{
    switch (look()) {
    case Look::Loaded:
        m_cover->setImage(*m_loaded);
        m_cover->setWaiting(false);
        break;
    case Look::Cached:
        m_cover->setImage(LibraryModel::coverCache().object(*m_file).value_or(QImage()));
        m_cover->setWaiting(false);
        break;
    case Look::NoFile:
        m_cover->setImage({});
        m_cover->setWaiting(false);
        break;
    case Look::Failed:
    case Look::Waiting:
        m_cover->setImage({});
        m_cover->setWaiting(true);
        break;
    }
}

} // namespace ripwell
