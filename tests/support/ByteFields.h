#pragma once

#include <QByteArray>
#include <QtGlobal>

// Integer fields as the file formats under test lay them out, for tests that assemble or pick
// apart headers byte by byte. Written here independently of the code they check.
namespace ripwell::testsupport {

// Big-endian 16/32-bit fields (AIFF chunks, MP4 boxes, ID3v2.3 frame sizes, FLAC pictures).
QByteArray be16(quint16 value);
QByteArray be32(quint32 value);
// A little-endian 32-bit field (Vorbis comment lengths).
QByteArray le32(quint32 value);
// Four 7-bit bytes, most significant first (ID3v2 tag sizes, ID3v2.4 frame sizes).
QByteArray syncsafe32(quint32 value);

// The big-endian 32-bit field at `at`; the caller checks that four bytes are there.
quint32 readBE32(const QByteArray &bytes, qint64 at);

} // namespace ripwell::testsupport
