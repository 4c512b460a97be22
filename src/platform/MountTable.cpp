/*
 * Reads the kernel's mount list and the system's UUID links into one table, and finds the mount
 * that holds a path or the UUID of a device. Device numbers are kept as "major:minor" text in both
 * lists, so entries can be matched as strings. Mount paths go through decodedPath, so paths
 * compared with them must be in that same form.
 */
#include "platform/MountTable.h"

#include "platform/LocalPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ripwell {

namespace {

const char kMountInfoPath[] = "/proc/self/mountinfo";
const char kUUIDFolder[] = "/dev/disk/by-uuid";

// Three octal digits of a byte's value ("000" to "377").
bool isOctalByte(const QByteArray &digits)
{
    return digits.size() == 3 && digits.at(0) >= '0' && digits.at(0) <= '3' && digits.at(1) >= '0'
        && digits.at(1) <= '7' && digits.at(2) >= '0' && digits.at(2) <= '7';
}

} // namespace

QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is 4 * 8 = 32, a space, so "/mnt/My\040Disk" reads "/mnt/My Disk". A backslash
        // without three valid digits after it is kept as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size() && isOctalByte(field.mid(i + 1, 3))) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
            continue;
        }
        out.append(field.at(i));
    }
    return decodedPath(out);
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    // The root needs its own case: adding a slash to it would give "//", which ordinary paths do
    // not start with.
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    // The added slash keeps "/media/ab" from counting as below "/media/a".
    return path == folder || path.startsWith(folder + u'/');
}

std::optional<MountTable::Mount> MountTable::mountHolding(const QString &path) const
{
    std::optional<Mount> best;
    // Later mounts hide earlier ones at the same point: the last of the longest wins.
    for (const Mount &mount : mounts)
        if (isAtOrBelow(path, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = mount;
    return best;
}

std::optional<QString> MountTable::uuidOfDevice(const QString &device) const
{
    // The map is keyed by UUID, so this searches the values and returns the first match met.
    for (auto it = deviceOfUUID.cbegin(); it != deviceOfUUID.cend(); ++it)
        if (it.value() == device)
            return it.key();
    return std::nullopt;
}

QList<MountTable::Mount> MountTable::parseMountInfo(const QByteArray &text)
{
    QList<Mount> result;
    for (const QByteArray &line : text.split('\n')) {
        // Spaces inside a field are escaped, so a plain split is exact; unescaping has to wait
        // until afterwards.
        const QList<QByteArray> fields = line.split(' ');
        // id, parent, major:minor, root, mount point, options, then optional fields up to "-".
        if (fields.size() < 7 || !fields.at(2).contains(':'))
            continue;
        Mount mount{QString::fromLatin1(fields.at(2)),
                    QDir::cleanPath(unescapeMountField(fields.at(3))),
                    QDir::cleanPath(unescapeMountField(fields.at(4))),
                    {},
                    {}};
        // Some kernel file systems give a root such as "net:[...]", which is no path.
        if (!mount.root.startsWith(u'/') || !mount.mountPoint.startsWith(u'/'))
            continue;
        // After the optional fields: "-", the type, the source.
        const qsizetype separator = fields.indexOf("-", 6);
        // With one optional field such as "shared:1" the "-" is at 7, the type at 8 and the source
        // at 9. Without them the mount is still kept, with both left empty.
        if (separator > 0 && separator + 2 < fields.size()) {
            mount.type = unescapeMountField(fields.at(separator + 1));
            mount.source = unescapeMountField(fields.at(separator + 2));
        }
        result.append(mount);
    }
    return result;
}

MountTable MountTable::current()
{
    MountTable table;
    QFile info(QString::fromLatin1(kMountInfoPath));
    if (info.open(QIODevice::ReadOnly))
        table.mounts = parseMountInfo(info.readAll());
    // QDir::System is needed because the links lead to device nodes, which are not regular files.
    QDirIterator links(QString::fromLatin1(kUUIDFolder), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        struct stat st { };
        // stat follows the link to the node, and st_rdev is the device the node stands for, such
        // as "8:1". Dangling links are skipped.
        if (::stat(encodedPath(link).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        table.deviceOfUUID.insert(links.fileName(),
                                  QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    }
    return table;
}

} // namespace ripwell
