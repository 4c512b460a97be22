/*
 * Both functions share one process-wide callback: installing swaps it, and choosing calls whatever
 * it then holds.
 */
#include "platform/DiscSourceChooser.h"

#include <QDebug>

#include <utility>

namespace ripwell {

namespace {

DiscSourceChooser &installedChooser()
{
    // Built on first use, empty until a chooser is installed.
    static DiscSourceChooser chooser;
    return chooser;
}

} // namespace

std::optional<QString> chooseDiscSource(const DiscSourceChoice &choice)
{
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (const DiscSourceChooser &chooser = installedChooser())
        return chooser(choice);
    qWarning().noquote() << "Disc source chooser with no window to show it:" << choice.message;
    return std::nullopt;
}

DiscSourceChooser setDiscSourceChooser(DiscSourceChooser chooser)
{
    return std::exchange(installedChooser(), std::move(chooser));
}

} // namespace ripwell
