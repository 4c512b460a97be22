#pragma once

#include "app/DockStatus.h"

namespace ripwell::testsupport {

// What the tray tile's environment answers, set by each test case.
struct DockConditions {
    bool animate = true;
    bool reduced = false;
    bool powerSaver = false;
    bool active = false;
};

// An environment that reads `conditions` each time it is asked, so a test can change them later.
inline DockStatus::Environment environmentOf(const DockConditions &conditions)
{
    return {[&conditions] { return conditions.animate; }, [&conditions] { return conditions.reduced; },
            [&conditions] { return conditions.powerSaver; }, [&conditions] { return conditions.active; }};
}

} // namespace ripwell::testsupport
