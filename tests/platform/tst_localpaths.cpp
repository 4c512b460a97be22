#include "platform/LocalPaths.h"

#include <QTest>
#include <QUrl>

using namespace ripwell;

class TestLocalPaths : public QObject {
    Q_OBJECT

private slots:
    void pathOfUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << QUrl(QStringLiteral("file:///home/alice/Music")) << "/home/alice/Music";
        QTest::newRow("trailing separator") << QUrl(QStringLiteral("file:///home/alice/Music/")) << "/home/alice/Music";
        QTest::newRow("root") << QUrl(QStringLiteral("file:///")) << "/";
        QTest::newRow("escaped") << QUrl(QStringLiteral("file:///home/alice/My%20Music")) << "/home/alice/My Music";
        QTest::newRow("dot segments") << QUrl::fromLocalFile(QStringLiteral("/home/alice/./Music/../Rips"))
                                      << "/home/alice/Rips";
        QTest::newRow("repeated separators")
            << QUrl::fromLocalFile(QStringLiteral("/home//alice///Music")) << "/home/alice/Music";
        QTest::newRow("another scheme") << QUrl(QStringLiteral("https://example.org/home/alice/Music")) << "";
        QTest::newRow("no scheme") << QUrl(QStringLiteral("/home/alice/Music")) << "";
        QTest::newRow("empty") << QUrl() << "";
    }
    void pathOfUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QCOMPARE(localPath(url), path);
    }

    void removableVolumePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removable");
        QTest::newRow("volumes") << "/Volumes/Drive/Music" << true;
        QTest::newRow("media") << "/media/alice/USB/Music" << true;
        QTest::newRow("run media") << "/run/media/alice/USB/Music" << true;
        QTest::newRow("mnt") << "/mnt/nas/Music" << true;
        QTest::newRow("home") << "/home/alice/Music" << false;
        QTest::newRow("mount point itself") << "/media" << false;
        QTest::newRow("prefix without slash") << "/mediaplayer/Music" << false;
        QTest::newRow("case differs") << "/MEDIA/USB/Music" << false;
        QTest::newRow("not at the start") << "/home/alice/media/Music" << false;
        QTest::newRow("network share of the desktop")
            << "/run/user/1000/gvfs/smb-share:server=nas,share=music/Music" << true;
        QTest::newRow("runtime folder") << "/run/user/1000/Music" << false;
        QTest::newRow("share folder itself") << "/run/user/1000/gvfs" << false;
    }
    void removableVolumePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, removable);
        QCOMPARE(isOnRemovableVolume(path), removable);
    }
};

QTEST_MAIN(TestLocalPaths)
#include "tst_localpaths.moc"
