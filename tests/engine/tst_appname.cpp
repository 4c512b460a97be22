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
};

QTEST_GUILESS_MAIN(TestAppName)
#include "tst_appname.moc"
