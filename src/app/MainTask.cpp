#include "app/MainTask.h"

#include <utility>

namespace ripwell {

void MainTask::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // A hook may install another or finish the task; run a private copy.
    std::vector<std::function<void()>> hooks = std::exchange(m_hooks, {});
    for (const auto &hook : hooks)
        hook();
}

void MainTask::onCancel(std::function<void()> hook)
{
    if (m_finished)
        return;
    if (m_cancelled) {
        hook();
        return;
    }
    m_hooks.push_back(std::move(hook));
}

void MainTask::markFinished()
{
    m_finished = true;
    m_hooks.clear();
}

MainTaskHandle startMainTask(std::function<QCoro::Task<>(MainTaskHandle)> body)
{
    auto handle = std::make_shared<MainTask>();
    handle->m_body = std::move(body);
    // QCoro tasks start eagerly and, once their Task object is dropped, free themselves when
    // they end.
    handle->m_body(handle);
    return handle;
}

} // namespace ripwell
