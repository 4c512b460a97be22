/*
 * Runs a check over gallery states and counts what goes wrong. walkStates keeps the services up
 * around the whole loop, and a walk can call showReady to get a settled widget or have a fault
 * recorded.
 */
#include "StateWalk.h"

namespace ripwell::gallery {

void WalkFaults::fault(const QString &state, const QString &what)
{
    err << state << ": " << what << "\n";
    err.flush();
    ++faults;
}

QCommandLineOption onlyOption()
{
    return {QStringLiteral("only"), QStringLiteral("Only the states of NAME."), QStringLiteral("NAME")};
}

std::unique_ptr<QWidget> WalkFaults::showReady(const Screen &screen)
{
    ShownState shown = showState(screen);
    if (shown.widget && !shown.ready) {
        fault(screen.name, QStringLiteral("the state didn't settle"));
        return nullptr;
    }
    return std::move(shown.widget);
}

int walkStates(const std::vector<Screen> &states, const QString &only, const std::function<void(const Screen &)> &walk)
{
    startServices();
    int walked = 0;
    for (const Screen &screen : states) {
        // A prefix is enough: "options/mp3" takes both options/mp3-vbr and options/mp3-cbr-custom.
        if (!only.isEmpty() && !screen.name.startsWith(only))
            continue;
        walk(screen);
        ++walked;
    }
    stopServices();
    return walked;
}

} // namespace ripwell::gallery
