#pragma once

#include "Gallery.h"

#include <QCommandLineOption>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

namespace ripwell::gallery {

// What a walk over the gallery's states counts as wrong, each fault printed as it is found
// ("state: what") so that a walk cut short still shows what it found.
struct WalkFaults {
    QTextStream &err;
    int faults = 0;

    void fault(const QString &state, const QString &what);
    // The state's widget as showState makes it, once ready; none for a state that makes none, or
    // that never settled, which is a fault.
    std::unique_ptr<QWidget> showReady(const Screen &screen);
};

// A walk's option --only NAME: the states whose name starts with NAME, as walkStates takes it.
QCommandLineOption onlyOption();

// Runs `walk` on each of `states` whose name starts with `only` (every one when it is empty),
// with the gallery's services up; returns how many states it walked.
int walkStates(const std::vector<Screen> &states, const QString &only, const std::function<void(const Screen &)> &walk);

} // namespace ripwell::gallery
