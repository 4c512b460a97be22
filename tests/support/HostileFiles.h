#pragma once

#include <QByteArray>
#include <QString>

// Hostile inputs made in a few lines rather than stored: too large or too regular to keep as files.
namespace ripwell::testsupport {

// An MP4 file of a file-type atom, a movie holding `levels` nested "trak" atoms (each an 8-byte
// header whose size encloses all the rest) and an empty media data atom: parsers that descend by
// recursion run out of stack.
QByteArray deeplyNestedMP4(int levels = 200'000);

// A JPEG of a few hundred bytes whose frame header claims `width` × `height` pixels: a decoder
// fills in what is missing and works through every block of the claimed size.
QByteArray jpegClaimingSize(quint16 width, quint16 height);

// A PNG of a few dozen bytes whose header claims `width` × `height` pixels and whose image data
// is empty.
QByteArray pngClaimingSize(quint32 width, quint32 height);

// The path of a stored hostile fixture (tests/fixtures/hostile/<name>).
QString hostileFixturePath(const QString &name);

} // namespace ripwell::testsupport
