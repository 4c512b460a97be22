#include "platform/WorkerThreads.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace ripwell;
using namespace std::chrono_literals;

namespace {

// A door the test holds shut until it lets the threads behind it go.
class Door {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void waitOpen()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Records, when the last copy of it goes, whether the thread that held it was still counted.
struct CountedAtRelease {
    std::shared_ptr<int> countWhenReleased;
    ~CountedAtRelease()
    {
        if (countWhenReleased)
            *countWhenReleased = WorkerThreads::running();
    }
};

} // namespace

class TestWorkerThreads : public QObject {
    Q_OBJECT

private slots:
    // The end of the program waits for every counted thread: while one works it is counted and
    // the wait gives up at its bound; once all have returned the wait answers at once.
    void theEndWaitsForEveryThread()
    {
        QVERIFY(WorkerThreads::waitForAll(10s));
        auto door = std::make_shared<Door>();
        for (int i = 0; i < 3; ++i)
            WorkerThreads::startDetached([door] { door->waitOpen(); });
        QCOMPARE(WorkerThreads::running(), 3);
        QVERIFY(!WorkerThreads::waitForAll(50ms));
        QCOMPARE(WorkerThreads::running(), 3);

        door->open();
        QVERIFY(WorkerThreads::waitForAll(30s));
        QCOMPARE(WorkerThreads::running(), 0);
    }

    // What a thread's work captured is let go before the thread counts itself out: once the end
    // has waited, no capture's destructor is still to run.
    void capturesGoBeforeTheThreadIsCountedOut()
    {
        QVERIFY(WorkerThreads::waitForAll(10s));
        auto countWhenReleased = std::make_shared<int>(-1);
        auto door = std::make_shared<Door>();
        WorkerThreads::startDetached(
            [door, held = std::make_shared<CountedAtRelease>(CountedAtRelease{countWhenReleased})] {
                door->waitOpen();
            });
        door->open();
        QVERIFY(WorkerThreads::waitForAll(30s));
        QCOMPARE(*countWhenReleased, 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkerThreads)
#include "tst_workerthreads.moc"
