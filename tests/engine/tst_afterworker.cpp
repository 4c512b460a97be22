#include "engine/AfterWorker.h"
#include "engine/AsyncStream.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace ripwell;

namespace {

// What the awaiting coroutine saw: whether it went on, on which thread, with what.
struct Outcome {
    bool resumed = false;
    QThread *thread = nullptr;
    std::optional<int> value;
    QList<int> values;
    bool threw = false;
};

QCoro::Task<> awaitWorker(QFuture<int> future, std::shared_ptr<Outcome> outcome)
{
    try {
        // GCC 12: see src/README.md, co_await
        QCoro::Task<int> waiting = afterWorker(std::move(future));
        outcome->value = co_await std::move(waiting);
    } catch (...) {
        outcome->threw = true;
    }
    outcome->thread = QThread::currentThread();
    outcome->resumed = true;
}

QCoro::Task<> awaitVoidWorker(QFuture<void> future, std::shared_ptr<Outcome> outcome)
{
    // GCC 12: see src/README.md, co_await
    QCoro::Task<> waiting = afterWorker(std::move(future));
    co_await std::move(waiting);
    outcome->thread = QThread::currentThread();
    outcome->resumed = true;
}

QCoro::Task<> consume(AsyncStream<int> stream, std::shared_ptr<Outcome> outcome)
{
    for (;;) {
        // GCC 12: see src/README.md, co_await
        QCoro::Task<std::optional<int>> next = stream.next();
        const std::optional<int> value = co_await std::move(next);
        if (!value)
            break;
        outcome->values.append(*value);
    }
    outcome->resumed = true;
}

// A job held on its worker until the test lets it go.
QFuture<int> heldJob(QThreadPool &pool, QSemaphore &release, bool throws)
{
    return QtConcurrent::run(&pool, [&release, throws] {
        release.acquire();
        if (throws)
            throw std::runtime_error("the drive went away");
        return 42;
    });
}

} // namespace

class TestAfterWorker : public QObject {
    Q_OBJECT

private slots:
    void goesOnFromTheEventLoop_data()
    {
        QTest::addColumn<bool>("finishedFirst");
        QTest::addColumn<bool>("throws");
        QTest::newRow("worker finished before the wait") << true << false;
        QTest::newRow("worker finishes during the wait") << false << false;
        QTest::newRow("job that threw, finished before the wait") << true << true;
        QTest::newRow("job that throws during the wait") << false << true;
    }

    void goesOnFromTheEventLoop()
    {
        QFETCH(bool, finishedFirst);
        QFETCH(bool, throws);
        QThreadPool pool;
        QSemaphore release;
        QFuture<int> job = heldJob(pool, release, throws);
        if (finishedFirst) {
            release.release();
            QVERIFY(pool.waitForDone(10000));
            QVERIFY(job.isFinished());
        }
        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> task = awaitWorker(job, outcome);
        QVERIFY(!outcome->resumed); // never inside the call that started the wait
        if (!finishedFirst)
            release.release();
        QTRY_VERIFY(outcome->resumed);
        QCOMPARE(outcome->thread, QThread::currentThread());
        QCOMPARE(outcome->value, throws ? std::nullopt : std::optional<int>(42));
        QCOMPARE(outcome->threw, throws);
    }

    void jobWithoutResultGoesOnFromTheEventLoop()
    {
        QThreadPool pool;
        QFuture<void> job = QtConcurrent::run(&pool, [] {});
        QVERIFY(pool.waitForDone(10000));
        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> task = awaitVoidWorker(job, outcome);
        QVERIFY(!outcome->resumed);
        QTRY_VERIFY(outcome->resumed);
        QCOMPARE(outcome->thread, QThread::currentThread());
    }

    void streamHandsItsFirstValueFromTheEventLoop()
    {
        // The producer was quicker than the consumer: everything is queued before it asks.
        auto [stream, continuation] = AsyncStream<int>::create();
        QVERIFY(continuation.yield(1));
        QVERIFY(continuation.yield(2));
        continuation.finish();
        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> task = consume(std::move(stream), outcome);
        QVERIFY(outcome->values.isEmpty());
        QTRY_VERIFY(outcome->resumed);
        QCOMPARE(outcome->values, (QList<int>{1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestAfterWorker)
#include "tst_afterworker.moc"
