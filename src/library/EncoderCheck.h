#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace ripwell {

// Whether a music file names this application as its encoder: the ID3v2 "TSSE" frame of an MP3,
// any text item of an M4A or FLAC file. Never fails; every problem gives false. The MP3 path reads
// on the file queue.
QCoro::Task<bool> isEncodedByThisApp(QUrl url);
// The same, blocking, for callers already on a worker thread.
bool isEncodedByThisAppBlocking(const QUrl &url);

// The trimmed text of the ID3v2.3/2.4 "TSSE" frame of an MP3 file; nothing when there is none or
// anything in the way cannot be read. Reads only the header, frame headers and that frame.
std::optional<QString> readID3EncoderSetting(const QUrl &url);

} // namespace ripwell
