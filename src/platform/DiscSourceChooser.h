#pragma once

#include <QString>

#include <optional>

namespace ripwell {

// What the chooser shows: where it starts, its confirm button and the line that says why.
struct DiscSourceChoice {
    QString startFolder;
    QString acceptLabel;
    QString message;
};

// A modal file dialog on the main thread that lets the user pick a folder laid out as an
// audio-CD volume, a CD drive's device node or a CUE sheet. Returns the chosen path, or none
// when the user cancels.
std::optional<QString> chooseDiscSource(const DiscSourceChoice &choice);

} // namespace ripwell
