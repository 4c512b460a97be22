#pragma once

#include <QString>

// Files and folders that refuse changes, for tests of what the code does when it can't write.
namespace ripwell::testsupport {

// Makes a file or folder refuse changes: read-only permissions, and for a user whom permissions
// don't stop (root) the immutable flag as well. False when neither works here.
bool lockAgainstWrites(const QString &path);
// Undoes lockAgainstWrites (the permissions become 0755 for a folder, 0644 for a file).
void unlockForWrites(const QString &path);

} // namespace ripwell::testsupport
