#include "platform/OwnNames.h"

#include <QTest>

using namespace ripwell;

class TestOwnNames : public QObject {
    Q_OBJECT

private slots:
    void lowerHexName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::newRow("digest and suffix") << "0123456789abcdef0123456789abcdef.jpg" << true;
        QTest::newRow("upper-case digit") << "0123456789ABCDEF0123456789abcdef.jpg" << false;
        QTest::newRow("one digit short") << "0123456789abcdef0123456789abcde.jpg" << false;
        QTest::newRow("one digit more") << "0123456789abcdef0123456789abcdef0.jpg" << false;
        QTest::newRow("other suffix") << "0123456789abcdef0123456789abcdef.png" << false;
        QTest::newRow("no suffix") << "0123456789abcdef0123456789abcdef0123" << false;
        QTest::newRow("not hexadecimal") << "0123456789abcdeg0123456789abcdef.jpg" << false;
        QTest::newRow("a path") << "0123456789abcdef0123456789abcd/f.jpg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void lowerHexName()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QCOMPARE(isLowerHexName(name, 32, u".jpg"), own);
    }

    void upperUuidName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::newRow("prefix, UUID and suffix") << ".x-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.jpg" << true;
        QTest::newRow("lower-case digit") << ".x-0F1E2D3C-4B5A-6978-8796-a5B4C3D2E1F0.jpg" << false;
        QTest::newRow("hyphen moved") << ".x-0F1E2D3-C4B5A-6978-8796-A5B4C3D2E1F0.jpg" << false;
        QTest::newRow("braces") << ".x-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1}.jpg" << false;
        QTest::newRow("no prefix") << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.jpg" << false;
        QTest::newRow("no suffix") << ".x-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" << false;
        QTest::newRow("one digit more") << ".x-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F00.jpg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void upperUuidName()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QCOMPARE(isUpperUuidName(name, u".x-", u".jpg"), own);
    }

    void upperUuidNameAlone()
    {
        QVERIFY(isUpperUuidName(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        QVERIFY(!isUpperUuidName(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.jpg"));
    }
};

QTEST_MAIN(TestOwnNames)
#include "tst_ownnames.moc"
