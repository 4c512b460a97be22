/*
 * Builds a FileError, with its displayable message, from an errno value and a path, and tells
 * permission failures from all others.
 */
#include "engine/Error.h"

#include <cerrno>
#include <cstring>

namespace ripwell {

FileError FileError::fromErrno(int errnoValue, const QString &path)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    return FileError(errnoValue, path, QStringLiteral("“%1” couldn’t be opened: %2").arg(path, reason));
}

bool FileError::isPermissionDenied() const noexcept
{
    return m_errno == EACCES || m_errno == EPERM;
}

} // namespace ripwell
