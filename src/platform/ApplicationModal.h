#pragma once

#include <QObject>

#include <functional>

namespace ripwell {

// Whether a window that holds the whole application (a question such as "Stop Ripping and
// Quit?") shows now.
bool applicationModalWindowShows();

// Calls `then` once no window that holds the whole application shows: at once when none does,
// else after the last of them has gone, from the event loop. Nothing is called when `context`
// goes first.
void afterApplicationModalWindows(QObject *context, std::function<void()> then);

} // namespace ripwell
