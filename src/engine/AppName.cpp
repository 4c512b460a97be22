#include "engine/AppName.h"

namespace ripwell {

const QString &appDisplayName()
{
    // The installed application's display name. It is not taken from the process name, since a
    // test or benchmark binary must write and recognise exactly the same encoder name.
    static const QString name = QStringLiteral("Ripwell");
    return name;
}

const QString &appDesktopId()
{
    static const QString id = QStringLiteral("com.vantrel.Ripwell");
    return id;
}

} // namespace ripwell
