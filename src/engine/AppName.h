#pragma once

#include <QString>

namespace ripwell {

// The application's name: written as the encoder into every tag, compared by the library to
// recognise its own files, shown in the window title. The same in every binary of the project
// (the application, its tests and benchmarks), fixed for the life of the process.
const QString &appDisplayName();

// The application's id on the desktop: the name of its desktop file (without ".desktop") and of its
// AppStream metainfo, and what notifications, the launcher entry and the media controls name.
const QString &appDesktopId();

} // namespace ripwell
