#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <optional>

class QDialog;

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

// A modal file dialog on the main thread that lets the user pick a folder laid out as an
// audio-CD volume, a CD drive's device node or a CUE sheet. Returns the chosen path, or none
// when the user cancels.
std::optional<QString> chooseDiscSource(const DiscSourceChoice &choice);

// The chooser's dialog itself, not yet shown (for pictures of it).
std::unique_ptr<QDialog> makeDiscSourceDialog(const DiscSourceChoice &choice);

} // namespace ripwell
