#pragma once

#include "platform/DiscSourceChooser.h"

#include <memory>
#include <optional>

class QDialog;

namespace ripwell {

// A modal chooser (ListingChooser) on the main thread that lets the user pick a folder laid out as an
// audio-CD volume, a CD drive's device node or a CUE sheet. Returns the chosen path, or none
// when the user cancels.
std::optional<QString> chooseDiscSourceInDialog(const DiscSourceChoice &choice);

// The chooser's dialog itself, not yet shown (for pictures of it).
std::unique_ptr<QDialog> makeDiscSourceDialog(const DiscSourceChoice &choice);

} // namespace ripwell
