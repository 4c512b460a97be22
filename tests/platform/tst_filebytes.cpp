/*
 * Checks bounded reading and complete writing on file descriptors: each row writes a known
 * pattern, rewinds and reads it back under a size hint and a limit, while a folder's descriptor
 * makes both calls fail.
 */
#include "platform/FileBytes.h"

#include <QTemporaryFile>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace ripwell;

class TestFileBytes : public QObject {
    Q_OBJECT

private slots:
    // What the file holds, the size it had when it was opened and the limit: a result larger than
    // the limit is the limit and one byte, however large the file.
    void readUpTo_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("expectedSize");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<qint64>("resultSize");
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(100) << qint64(0);
        QTest::newRow("below the limit") << qint64(99) << qint64(99) << qint64(100) << qint64(99);
        QTest::newRow("at the limit") << qint64(100) << qint64(100) << qint64(100) << qint64(100);
        QTest::newRow("past the limit") << qint64(5000) << qint64(5000) << qint64(100) << qint64(101);
        // The size at opening is a hint: told 10, the reader must still go on to byte 300000,
        // since that is under the limit of 1000000.
        QTest::newRow("grew after it was opened") << qint64(300000) << qint64(10) << qint64(1000000) << qint64(300000);
        QTest::newRow("grew past the limit") << qint64(300000) << qint64(10) << qint64(1000) << qint64(1001);
        QTest::newRow("shrank after it was opened") << qint64(10) << qint64(300000) << qint64(1000000) << qint64(10);
    }
    void readUpTo()
    {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, expectedSize);
        QFETCH(qint64, maxSize);
        QFETCH(qint64, resultSize);
        QByteArray content(fileSize, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, a prime, so a block put at the wrong power-of-two
        // offset shows: 4096 bytes further on, the value differs.
        for (qint64 i = 0; i < fileSize; ++i)
            content[i] = char(i * 7 % 251);
        QTemporaryFile file;
        QVERIFY(file.open());
        QVERIFY(writeAll(file.handle(), content.constData(), content.size()));
        // Writing left the offset at the end of the file, where a read would find nothing.
        QVERIFY(::lseek(file.handle(), 0, SEEK_SET) == 0);

        const std::optional<QByteArray> read = ripwell::readUpTo(file.handle(), expectedSize, maxSize);
        QVERIFY(read);
        QCOMPARE(read->size(), resultSize);
        QCOMPARE(*read, content.left(resultSize));
    }

    void failuresLeaveErrno()
    {
        // A folder can be opened for reading, but read() on it gives EISDIR; write() on a
        // read-only descriptor gives EBADF.
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // Cleared so that a value left by an earlier call cannot pass the check.
        errno = 0;
        QVERIFY(!ripwell::readUpTo(fd, 0, 100));
        QCOMPARE(errno, EISDIR);
        errno = 0;
        QVERIFY(!writeAll(fd, "x", 1));
        QCOMPARE(errno, EBADF);
        ::close(fd);
    }
};

QTEST_MAIN(TestFileBytes)
#include "tst_filebytes.moc"
