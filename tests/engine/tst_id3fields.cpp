/*
 * Checks the four-byte integers of ID3v2 sizes, which carry seven bits per byte. One table of
 * values and bytes is run in both directions; a second test reads bytes whose top bits are set.
 */
#include "engine/ID3Fields.h"

#include <QTest>

using namespace ripwell;

class TestID3Fields : public QObject {
    Q_OBJECT
private slots:
    void syncsafeBothWays_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero") << quint32(0) << QByteArray(4, '\0');
        QTest::newRow("one 7-bit byte full") << quint32(127) << QByteArray("\0\0\0\x7f", 4);
        QTest::newRow("carries into the next byte") << quint32(128) << QByteArray("\0\0\x01\0", 4);
        // 300 is 2 × 128 + 44, hence 0x02 0x2C.
        QTest::newRow("a frame of 300 bytes") << quint32(300) << QByteArray("\0\0\x02\x2c", 4);
        QTest::newRow("largest") << quint32(0x0FFFFFFF) << QByteArray("\x7f\x7f\x7f\x7f", 4);
    }
    void syncsafeBothWays()
    {
        QFETCH(quint32, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ID3Fields::syncsafe(value).toHex(' '), bytes.toHex(' '));
        // The two leading bytes show that reading starts at the given offset and not at the start
        // of the array.
        QCOMPARE(ID3Fields::syncsafeValue(QByteArray("ab") + bytes, 2), value);
    }

    // A reader takes the seven low bits of each byte, whatever the top bit says.
    void syncsafeValueIgnoresTopBits()
    {
        QCOMPARE(ID3Fields::syncsafeValue(QByteArray("\x80\x80\x81\xff", 4), 0), quint32(0xFF));
    }
};

QTEST_GUILESS_MAIN(TestID3Fields)
#include "tst_id3fields.moc"
