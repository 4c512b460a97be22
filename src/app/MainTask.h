#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace ripwell {

// The handle of a coroutine that runs on the main thread on its own (nobody awaits it): whoever
// holds the handle can stop it, and the coroutine learns of the stop at once through the hooks it
// installed (for instance cancelling the stream it waits on). QCoro tasks can't be cancelled from
// outside; this is the piece they lack.
class MainTask {
public:
    // Stops the task: marks it cancelled and runs its cancel hooks, once. Main thread only.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

    // Called by cancel(); when the task is already cancelled the hook runs at once. The hooks are
    // dropped when the task finishes.
    void onCancel(std::function<void()> hook);

    // Called by the task's body when it is over.
    void markFinished();

private:
    bool m_cancelled = false;
    bool m_finished = false;
    std::vector<std::function<void()>> m_hooks;
    // The body that made the coroutine: a lambda coroutine reads its captures from it, so it
    // lives as long as the handle the coroutine holds.
    std::function<QCoro::Task<>(std::shared_ptr<MainTask>)> m_body;

    friend std::shared_ptr<MainTask> startMainTask(std::function<QCoro::Task<>(std::shared_ptr<MainTask>)> body);
};

using MainTaskHandle = std::shared_ptr<MainTask>;

// Starts `body` on the calling (main) thread at once and lets it run to its end by itself; the
// returned handle stops it. The body receives the same handle and must mark it finished. A
// lambda body may capture: it is kept with the handle.
MainTaskHandle startMainTask(std::function<QCoro::Task<>(MainTaskHandle)> body);

} // namespace ripwell
