#pragma once

#include <QByteArray>
#include <QString>

// Whole files in and out, for tests that write a fixture and read back what the code made of it.
namespace ripwell::testsupport {

// The file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString &path);
// Creates or replaces the file; a fixture that cannot be written stops the test program.
void writeFileBytes(const QString &path, const QByteArray &bytes);

} // namespace ripwell::testsupport
