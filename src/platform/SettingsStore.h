#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace ripwell {

// The application's settings live in one JSON file of our own format, so a stored value keeps its
// type: a Boolean reads back as a Boolean, bytes as bytes, text as text. Every part of the program
// reads and writes its keys through QSettings objects over that file.
namespace SettingsStore {

// The JSON settings format, registered with QSettings on first use (any thread).
QSettings::Format format();

// "<XDG config folder>/ripwell/ripwell.json" (the folder follows QStandardPaths' test mode).
QString applicationFilePath();

// A new settings object over the file at `filePath`, in the JSON format. A file that is missing,
// unreadable or not a JSON object of settings reads as empty and is left alone until a value is
// written; writes replace the file atomically.
std::unique_ptr<QSettings> open(const QString &filePath);

// A new settings object over the application's own file. Objects over the same file share what
// they hold within the process, so a worker thread may open its own.
std::unique_ptr<QSettings> openApplication();

// The application's store for the main thread: opened on first use and kept for the run.
QSettings &application();

} // namespace SettingsStore

} // namespace ripwell
