// Library covers in the album grid and on the album page: what each shows before, during and
// after decoding. A file that doesn't decode keeps the plain fill (the disc symbol stands for an
// album without a cover), and is tried again the next time the cover shows.

#include "library/LibraryAlbum.h"
#include "support/LibraryFixture.h"
#include "views/kit/covers/CoverView.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryCoverView.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using Look = LibraryCoverView::Look;

// Runs cover files through the library's two cover displays, the page view and the grid model, and
// checks the state each ends in. Qt Test calls each slot once per row of its `_data` twin, and
// QFETCH finds columns by name, so the names in both must match. The decoding tests share one
// pattern: write a file with `coverFile`, hand its URL to a view or model, let the event loop run
// until the state changes, then compare. The files share one temporary folder, so rows are kept
// apart only by their file names.
class TestLibraryCovers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A file of `bytes` under a name of its own: the decoded covers are cached by file.
    QUrl coverFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        // An empty `bytes` passes, since writing 0 bytes returns 0, so an empty file still gets a
        // valid URL. WriteOnly truncates, so a second call with the same name replaces the
        // content. On failure the result is an invalid QUrl.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return QUrl::fromLocalFile(file.fileName());
    }

private slots:
    void lookPrecedence_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("inCache");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<Look>("look");
        // Loaded and in the cache at once: Loaded must win over Cached.
        QTest::newRow("decoded here") << true << true << true << false << Look::Loaded;
        // Differs from the "decoding" row only in `hasFile`, so the missing file alone turns
        // Waiting into NoFile.
        QTest::newRow("no cover file") << false << false << false << false << Look::NoFile;
        QTest::newRow("in the cache") << false << true << true << false << Look::Cached;
        QTest::newRow("didn't decode") << false << true << false << true << Look::Failed;
        QTest::newRow("decoding") << false << true << false << false << Look::Waiting;
    }

    void lookPrecedence()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, hasFile);
        QFETCH(bool, inCache);
        QFETCH(bool, failed);
        QFETCH(Look, look);
        // Nothing is created at this path; the cache and decoding states come in as plain flags.
        const std::optional<QUrl> file =
            hasFile ? std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/covers/a.jpg"))) : std::nullopt;
        QCOMPARE(LibraryCoverView::lookFor(loaded, file, inCache, failed), look);
    }

    void pageCoverEndsDecodedOrAsThePlainFill_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Look>("look");
        QTest::newRow("a JPEG") << "page-good.jpg" << testsupport::LibraryFixture::coverJpeg(Qt::red) << Look::Loaded;
        QTest::newRow("not a picture") << "page-bad.jpg" << QByteArray("certainly not a picture") << Look::Failed;
        QTest::newRow("empty file") << "page-empty.jpg" << QByteArray() << Look::Failed;
    }

    void pageCoverEndsDecodedOrAsThePlainFill()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Look, look);
        LibraryCoverView view;
        view.resize(148, 148);
        view.setFile(coverFile(name, bytes));
        // Holds only for a file not decoded earlier in the run, which is why the row's name must
        // be new to the cache.
        QCOMPARE(view.look(), Look::Waiting);
        view.show();
        // Processes events until the look matches, and fails after 10 seconds.
        QVERIFY(QTest::qWaitFor([&] { return view.look() == look; }, 10000));
        // Decoded: the picture. Not decoded: the plain fill, never the disc symbol.
        QCOMPARE(view.coverView()->isWaiting(), look == Look::Failed);
        // A Failed row expects true from both comparisons, a Loaded row false from both.
        QCOMPARE(view.coverView()->image().isNull(), look == Look::Failed);
    }

    void gridCoverEndsDecodedOrAsThePlainFill_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("a JPEG") << "grid-good.jpg" << testsupport::LibraryFixture::coverJpeg(Qt::blue) << true;
        QTest::newRow("not a picture") << "grid-bad.jpg" << QByteArray("certainly not a picture") << false;
    }

    void gridCoverEndsDecodedOrAsThePlainFill()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decoded);
        LibraryAlbum album;
        album.folder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Album")));
        album.title = QStringLiteral("Album");
        album.coverFile = coverFile(name, bytes);
        AlbumGridModel model;
        model.setAlbums({album});
        const QModelIndex cell = model.index(0);
        QVERIFY(cell.data(AlbumGridModel::CoverWaitingRole).toBool());
        // Created after `setAlbums`, so it records only what follows from the request.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.requestCover(0);
        // `wait` counts only signals that arrive after it is called, so this relies on the model
        // reporting from the event loop and not from inside `requestCover`.
        QVERIFY(changed.wait(10000));
        // For "not a picture", `decoded` is false: the cell must still be waiting and its image
        // null.
        QCOMPARE(cell.data(AlbumGridModel::CoverWaitingRole).toBool(), !decoded);
        QCOMPARE(!cell.data(AlbumGridModel::CoverImageRole).value<QImage>().isNull(), decoded);
    }

    // A cover file still being written when first shown decodes the next time its view shows.
    void failedCoverIsTriedAgainAtTheNextShowing_data()
    {
        QTest::addColumn<bool>("grid");
        QTest::newRow("album page") << false;
        QTest::newRow("grid") << true;
    }

    void failedCoverIsTriedAgainAtTheNextShowing()
    {
        QFETCH(bool, grid);
        const QString name = grid ? QStringLiteral("grid-later.jpg") : QStringLiteral("page-later.jpg");
        const QUrl file = coverFile(name, QByteArray());
        QWidget *shown = nullptr;
        // These two predicates hide the difference between page and grid, so the steps after the
        // branch serve both rows.
        std::function<bool()> decoded;
        std::function<bool()> failed;
        LibraryCoverView page;
        AlbumGridView gridView;
        QSignalSpy changed(gridView.gridModel(), &QAbstractItemModel::dataChanged);
        if (grid) {
            LibraryAlbum album;
            album.folder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Later")));
            album.title = QStringLiteral("Later");
            album.coverFile = file;
            gridView.gridModel()->setAlbums({album});
            gridView.resize(400, 400);
            shown = &gridView;
            // Taken after `setAlbums`, since the row doesn't exist before; the lambda below keeps
            // its own copy.
            const QModelIndex cell = gridView.gridModel()->index(0);
            decoded = [cell] { return !cell.data(AlbumGridModel::CoverImageRole).value<QImage>().isNull(); };
            // Any `dataChanged` counts as the end of the first try, even one for a decoded cover,
            // hence the separate `!decoded()` check below.
            failed = [&changed] { return !changed.isEmpty(); };
        } else {
            page.resize(148, 148);
            page.setFile(file);
            shown = &page;
            decoded = [&page] { return page.look() == Look::Loaded; };
            failed = [&page] { return page.look() == Look::Failed; };
        }
        shown->show();
        QVERIFY(QTest::qWaitFor(failed, 10000));
        QVERIFY(!decoded());

        // Same name, so the same URL now holds a real JPEG. `isValid` proves the write succeeded.
        QVERIFY(coverFile(name, testsupport::LibraryFixture::coverJpeg(Qt::green)).isValid());
        // Neither `setFile` nor `setAlbums` is called again, so hiding and showing is all that can
        // start the second try.
        shown->hide();
        shown->show();
        QVERIFY(QTest::qWaitFor(decoded, 10000));
    }
};

QTEST_MAIN(TestLibraryCovers)
#include "tst_librarycovers.moc"
