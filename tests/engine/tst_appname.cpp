#include "engine/AppName.h"

#include <QtTest>

class TestAppName : public QObject {
    Q_OBJECT
private slots:
    void sameNameInEveryBinary()
    {
        // A test binary must recognise files written by the application itself.
        QCOMPARE(ripwell::appDisplayName(), QStringLiteral("Ripwell"));
        QVERIFY(&ripwell::appDisplayName() == &ripwell::appDisplayName());
    }

    // The desktop id that notifications, the launcher entry and the media controls name is the
    // name of the desktop file and the metainfo that are installed, and the metainfo says so too.
    void desktopIdNamesTheInstalledFiles()
    {
        const QString id = ripwell::appDesktopId();
        QVERIFY(QFile::exists(QStringLiteral(RIPWELL_DATA_DIR "/%1.desktop").arg(id)));
        QFile metainfo(QStringLiteral(RIPWELL_DATA_DIR "/%1.metainfo.xml").arg(id));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(metainfo.readAll());
        QVERIFY(text.contains(QStringLiteral("<id>%1</id>").arg(id)));
        QVERIFY(text.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(id)));
    }
};

QTEST_GUILESS_MAIN(TestAppName)
#include "tst_appname.moc"
