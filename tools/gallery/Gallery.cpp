#include "Gallery.h"

#include <algorithm>

namespace ripwell::gallery {

namespace {

// Filled while static objects are constructed, from whichever file comes first.
std::vector<Screen> &registry()
{
    static std::vector<Screen> entries;
    return entries;
}

} // namespace

Registration::Registration(const QString &name, MakeScreen make, IsReady ready)
{
    registry().push_back({name, std::move(make), std::move(ready)});
}

std::vector<Screen> screens()
{
    std::vector<Screen> sorted = registry();
    std::sort(sorted.begin(), sorted.end(), [](const Screen &a, const Screen &b) { return a.name < b.name; });
    return sorted;
}

} // namespace ripwell::gallery
