#pragma once

#include <chrono>
#include <functional>

namespace ripwell::WorkerThreads {

// Starts `work` on a thread of its own that nobody joins (a rip, a scan and its watchdog, a read
// that may hang in the drive), counted until `work` has returned and let go of everything it
// captured, so that the program's end can wait for it before its objects and libraries go.
void startDetached(std::function<void()> work);

// The counted threads that have not ended yet.
int running();

// Waits until every counted thread has ended, or until `timeout` has passed; true when none runs.
// A thread still held in a hung drive call is left behind rather than waited for without end.
bool waitForAll(std::chrono::milliseconds timeout);

} // namespace ripwell::WorkerThreads
