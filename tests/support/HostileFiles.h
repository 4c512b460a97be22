#pragma once

#include <QByteArray>
#include <QString>

// Hostile inputs made in a few lines rather than stored: too large or too regular to keep as files.
namespace ripwell::testsupport {

// An MP4 file of a file-type atom, a movie holding `levels` nested "trak" atoms (each an 8-byte
// header whose size encloses all the rest) and an empty media data atom: parsers that descend by
// recursion run out of stack.
QByteArray deeplyNestedMP4(int levels = 200'000);

// The path of a stored hostile fixture (tests/fixtures/hostile/<name>).
QString hostileFixturePath(const QString &name);

} // namespace ripwell::testsupport
