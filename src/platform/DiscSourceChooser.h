#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ripwell {

// What the chooser shows: where it starts, its title, its confirm button, the line that says
// why, and the filters of its file list (the first is chosen; folders always show).
struct DiscSourceChoice {
    QString startFolder;
    QString acceptLabel;
    QString message;
    QString title;
    QStringList nameFilters;
};

// Lets the user pick a folder laid out as an audio-CD volume, a CD drive's device node or a CUE
// sheet, on the main thread, through the chooser put in place (the application's is a modal file
// dialog). Returns the chosen path, or none when the user cancels; with no chooser in place the
// request is logged and answered as cancelled.
std::optional<QString> chooseDiscSource(const DiscSourceChoice &choice);

using DiscSourceChooser = std::function<std::optional<QString>(const DiscSourceChoice &)>;
// Puts `chooser` in place of the one chooseDiscSource uses (an empty one brings back the logged
// answer) and returns what was there before.
DiscSourceChooser setDiscSourceChooser(DiscSourceChooser chooser);

} // namespace ripwell
