#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ripwell::gallery {

// Makes the widget that shows one state of a screen, sized as it should be pictured (a widget that
// wasn't resized is pictured at its size hint). Whatever the state needs (models, fakes) is owned by
// the widget, for instance as its QObject children.
using MakeScreen = std::function<std::unique_ptr<QWidget>()>;

struct Screen {
    QString name; // "screen/state"
    MakeScreen make;
};

// Adds a named state to the gallery; the states of one screen live in a file of their own:
//     static const ripwell::gallery::Registration coverView("kit/cover-view", [] { … });
struct Registration {
    Registration(const QString &name, MakeScreen make);
};

// Every registered state, sorted by name.
std::vector<Screen> screens();

} // namespace ripwell::gallery
