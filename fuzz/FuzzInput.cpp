#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace ripwell::fuzz {

QString scratchFolder()
{
    static QTemporaryDir folder = [] {
        const QString shm = QStringLiteral("/dev/shm");
        if (QFileInfo(shm).isWritable())
            return QTemporaryDir(shm + QStringLiteral("/ripwell-fuzz-XXXXXX"));
        return QTemporaryDir();
    }();
    if (!folder.isValid())
        std::abort();
    return folder.path();
}

QString writeScratchFile(const QString &name, const QByteArray &contents)
{
    const QString path = QDir(scratchFolder()).filePath(name);
    QFile file(path);
    // A target run over a crash must not be mistaken for a crash of our code.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        std::abort();
    return path;
}

} // namespace ripwell::fuzz
