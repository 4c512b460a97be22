// Library covers in the album grid and on the album page: what each shows before, during and
// after decoding, and that a file that never decodes ends in the disc placeholder instead of an
// endless waiting fill.

#include "library/LibraryAlbum.h"
#include "support/LibraryFixture.h"
#include "views/kit/CoverView.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryCoverView.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using Look = LibraryCoverView::Look;

class TestLibraryCovers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A file of `bytes` under a name of its own: the decoded covers are cached by file.
    QUrl coverFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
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
        QTest::newRow("decoded here") << true << true << true << false << Look::Loaded;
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
        const std::optional<QUrl> file =
            hasFile ? std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/covers/a.jpg"))) : std::nullopt;
        QCOMPARE(LibraryCoverView::lookFor(loaded, file, inCache, failed), look);
    }

    void pageCoverEndsDecodedOrAsTheDisc_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Look>("look");
        QTest::newRow("a JPEG") << "page-good.jpg" << test::LibraryFixture::coverJpeg(Qt::red) << Look::Loaded;
        QTest::newRow("not a picture") << "page-bad.jpg" << QByteArray("certainly not a picture") << Look::Failed;
        QTest::newRow("empty file") << "page-empty.jpg" << QByteArray() << Look::Failed;
    }

    void pageCoverEndsDecodedOrAsTheDisc()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Look, look);
        LibraryCoverView view;
        view.resize(148, 148);
        view.setFile(coverFile(name, bytes));
        QCOMPARE(view.look(), Look::Waiting);
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return view.look() == look; }, 10000));
        QVERIFY(!view.coverView()->isWaiting());
    }

    void gridCoverEndsDecodedOrAsTheDisc_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("a JPEG") << "grid-good.jpg" << test::LibraryFixture::coverJpeg(Qt::blue) << true;
        QTest::newRow("not a picture") << "grid-bad.jpg" << QByteArray("certainly not a picture") << false;
    }

    void gridCoverEndsDecodedOrAsTheDisc()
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
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.requestCover(0);
        QVERIFY(changed.wait(10000));
        QVERIFY(!cell.data(AlbumGridModel::CoverWaitingRole).toBool());
        QCOMPARE(!cell.data(AlbumGridModel::CoverImageRole).value<QImage>().isNull(), decoded);
    }
};

QTEST_MAIN(TestLibraryCovers)
#include "tst_librarycovers.moc"
