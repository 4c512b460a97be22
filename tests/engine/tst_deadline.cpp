/*
 * Checks that withDeadline hands back either a result or nothing, and does so once, by starting it
 * inside a small coroutine and watching from the test's thread. The coroutine writes what it saw
 * into a shared record, and the tests poll that record with QTRY macros, which keep the event loop
 * turning so that the resumption can be delivered. Work that must hang waits on a shared future,
 * which a test later fulfils to see what a late result does.
 */
#include "engine/Deadline.h"

#include <QTest>
#include <QThread>
#include <QCoroTask>

#include <atomic>
#include <future>
#include <memory>

using namespace ripwell;

namespace {

// What the awaiting coroutine saw: how often it was resumed, on which thread, with what.
struct Outcome {
    std::atomic<int> resumes{0};
    QThread *thread = nullptr;
    std::optional<int> value;
};

// The arguments are taken by value, so they live in the coroutine's frame. References would dangle
// once the caller's full expression ended while the coroutine was still suspended at co_await.
QCoro::Task<> awaitDeadline(double seconds, std::function<int()> work, std::shared_ptr<Outcome> outcome)
{
    QCoro::Task<std::optional<int>> deadline = withDeadline<int>(seconds, std::move(work));
    const std::optional<int> value = co_await std::move(deadline);
    outcome->thread = QThread::currentThread();
    outcome->value = value;
    // Counted last: a test that sees resumes reach 1 may then read thread and value, which are
    // already written.
    ++outcome->resumes;
}

// Lets queued calls and timers run for a while, so a second resumption would have happened.
void settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

} // namespace

class TestDeadline : public QObject {
    Q_OBJECT

private slots:
    void resultBeforeDeadline();
    void nothingAfterDeadline();
    void workRunsOnItsOwnThread();
    void hungWorkDoesNotStarveOtherWork();
    void lambdaWithoutNamingTheType();
};

void TestDeadline::resultBeforeDeadline()
{
    auto outcome = std::make_shared<Outcome>();
    auto task = awaitDeadline(
        3, [] { return 42; }, outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->resumes.load(), 1, 10000);
    QCOMPARE(outcome->value, std::optional<int>(42));
    QCOMPARE(outcome->thread, QThread::currentThread());
    // The deadline still fires afterwards and changes nothing.
    settle(3500);
    QCOMPARE(outcome->resumes.load(), 1);
    QCOMPARE(outcome->value, std::optional<int>(42));
}

void TestDeadline::nothingAfterDeadline()
{
    auto outcome = std::make_shared<Outcome>();
    auto release = std::make_shared<std::promise<void>>();
    // The worker copies this shared future, so it can wait on it without touching the test's
    // locals.
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto task = awaitDeadline(
        0.1,
        [released, finished] {
            released.wait(); // blocks far past the deadline
            *finished = true;
            return 7;
        },
        outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->resumes.load(), 1, 10000);
    QCOMPARE(outcome->value, std::nullopt);
    QCOMPARE(outcome->thread, QThread::currentThread());

    // The late result is dropped: no second resumption, the value stays empty.
    release->set_value();
    QTRY_VERIFY_WITH_TIMEOUT(finished->load(), 10000);
    settle(200);
    QCOMPARE(outcome->resumes.load(), 1);
    QCOMPARE(outcome->value, std::nullopt);
}

void TestDeadline::workRunsOnItsOwnThread()
{
    auto outcome = std::make_shared<Outcome>();
    auto workThread = std::make_shared<std::thread::id>();
    auto task = awaitDeadline(
        30,
        [workThread] {
            *workThread = std::this_thread::get_id();
            return 1;
        },
        outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->resumes.load(), 1, 10000);
    QVERIFY(*workThread != std::this_thread::get_id());
}

void TestDeadline::hungWorkDoesNotStarveOtherWork()
{
    // More hung calls than any pool would have threads: the next call still gets its answer.
    const int hung = std::max(QThread::idealThreadCount(), 4) * 4;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::vector<std::shared_ptr<Outcome>> hungOutcomes;
    std::vector<QCoro::Task<>> hungTasks;
    for (int i = 0; i < hung; ++i) {
        hungOutcomes.push_back(std::make_shared<Outcome>());
        hungTasks.push_back(awaitDeadline(
            30,
            [released] {
                released.wait();
                return 0;
            },
            hungOutcomes.back()));
    }
    auto outcome = std::make_shared<Outcome>();
    auto task = awaitDeadline(
        30, [] { return 5; }, outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->resumes.load(), 1, 20000);
    QCOMPARE(outcome->value, std::optional<int>(5));

    // Each hung call is let go and its resumption awaited before the test returns, so none of them
    // carries over into the next test.
    release->set_value();
    for (const auto &o : hungOutcomes)
        QTRY_COMPARE_WITH_TIMEOUT(o->resumes.load(), 1, 20000);
}

void TestDeadline::lambdaWithoutNamingTheType()
{
    const auto text = QCoro::waitFor(withDeadline(5, [] { return QStringLiteral("volume"); }));
    QCOMPARE(text, std::optional<QString>(QStringLiteral("volume")));
    // A deadline of 0 is up before the 300 ms of work are done, so the answer is empty rather than
    // false: the optional tells "no answer" from a result of false.
    const auto none = QCoro::waitFor(withDeadline(0, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return false;
    }));
    QCOMPARE(none, std::nullopt);
}

QTEST_GUILESS_MAIN(TestDeadline)
#include "tst_deadline.moc"
