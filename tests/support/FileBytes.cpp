/*
 * Moves whole files to and from memory: a failed open reads as empty bytes, while a failed write
 * ends the program.
 */
#include "support/FileBytes.h"

#include "support/CDVolumeFixture.h"

#include <QFile>

namespace ripwell::testsupport {

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    if (!writeFile(path, bytes))
        qFatal("could not write fixture %s", qPrintable(path));
}

} // namespace ripwell::testsupport
