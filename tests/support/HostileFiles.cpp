#include "support/HostileFiles.h"

#include "support/ByteFields.h"

namespace ripwell::testsupport {

QByteArray deeplyNestedMP4(int levels)
{
    QByteArray bytes = be32(20) + "ftypM4A " + be32(0) + "M4A ";
    bytes.reserve(bytes.size() + qsizetype(levels) * 8 + 16);
    bytes += be32(quint32(8 * (levels + 1))) + "moov";
    for (int level = 0; level < levels; ++level)
        bytes += be32(quint32(8 * (levels - level))) + "trak";
    return bytes + be32(8) + "mdat";
}

QString hostileFixturePath(const QString &name)
{
    return QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/hostile/") + name;
}

} // namespace ripwell::testsupport
