#pragma once

#include <QString>

namespace ripwell {

// The application's name: written as the encoder into every tag, compared by the library to
// recognise its own files, shown in the window title. The same in every binary of the project
// (the application, its tests and benchmarks), fixed for the life of the process.
const QString &appDisplayName();

} // namespace ripwell
