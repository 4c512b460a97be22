#include "views/shell/IdleReport.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

using namespace ripwell;

namespace {

// What the report has written so far (the pipe is read without waiting).
QByteArray drain(int fd)
{
    QByteArray text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    return text;
}

} // namespace

class TestIdleReport : public QObject {
    Q_OBJECT

private slots:
    // The report waits for the window to be drawn, then for the library and the pools to go
    // quiet, and says each once.
    void idleComesOnceTheWorkIsDone_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("poolBusy");
        QTest::newRow("library being read") << true << false;
        QTest::newRow("a pool at work") << false << true;
        QTest::newRow("both") << true << true;
    }
    void idleComesOnceTheWorkIsDone()
    {
        QFETCH(bool, loading);
        QFETCH(bool, poolBusy);
        int fds[2];
        QVERIFY(::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0);
        QWidget window;
        window.resize(200, 100);
        window.show();
        IdleReport report(fds[1], window, {[&] { return loading; }, [&] { return poolBusy; }});
        QTRY_VERIFY(report.hasReportedShown());
        QCOMPARE(drain(fds[0]), QByteArray("shown\n"));

        // Busy for as long as the report looks many times.
        QTest::qWait(20 * IdleReport::checkIntervalMs);
        QVERIFY(!report.hasReportedIdle());
        QCOMPARE(drain(fds[0]), QByteArray());

        loading = false;
        poolBusy = false;
        QTRY_VERIFY(report.hasReportedIdle());
        QTest::qWait(10 * IdleReport::checkIntervalMs);
        QCOMPARE(drain(fds[0]), QByteArray("idle\n"));
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Idle is told once, to the program too (which lets the held-back check of the library begin
    // then); the watcher then learns when that check is over, and only then.
    void checkedComesAfterIdle()
    {
        int fds[2];
        QVERIFY(::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0);
        QWidget window;
        window.resize(200, 100);
        window.show();
        bool checked = false;
        IdleReport report(fds[1], window, {[] { return false; }, [] { return false; }, [&] { return checked; }});
        QSignalSpy idle(&report, &IdleReport::idle);
        QTRY_VERIFY(report.hasReportedIdle());
        QCOMPARE(idle.count(), 1);
        QTest::qWait(20 * IdleReport::checkIntervalMs);
        QCOMPARE(drain(fds[0]), QByteArray("shown\nidle\n"));

        checked = true;
        QTRY_VERIFY(report.hasReportedChecked());
        QTest::qWait(10 * IdleReport::checkIntervalMs);
        QCOMPARE(drain(fds[0]), QByteArray("checked\n"));
        QCOMPARE(idle.count(), 1);
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

QTEST_MAIN(TestIdleReport)
#include "tst_idlereport.moc"
