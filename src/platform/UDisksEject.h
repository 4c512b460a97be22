#pragma once

#include <QString>

#include <chrono>

namespace ripwell {

// Asks UDisks2 on the system bus to eject the disc of the drive behind `device` (a device node):
// the desktop's own way, the one a file manager uses. Blocking, for a worker thread; false when
// there is no system bus, no UDisks2, no drive for the device, or UDisks2 refuses.
// Calls are built as plain messages: an interface proxy would introspect synchronously first.
bool udisksEjectDrive(const QString &device, std::chrono::milliseconds callTimeout);

} // namespace ripwell
