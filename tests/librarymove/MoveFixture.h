#pragma once

// Small library trees for the move's tests: files with known content, and the whole tree of a
// folder read back as relative path → bytes.

#include "librarymove/LibraryMove.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <optional>
#include <functional>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movefixture {

inline void put(const QString &root, const QString &relative, const QByteArray &content)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    ripwell::testsupport::writeFileBytes(path, content);
}

// Content of a given size that differs with the seed.
inline QByteArray bytes(qint64 size, char seed = 'a')
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7 + i / 251) % 23);
    return data;
}

// Every regular file and link below `root`, hidden ones included: relative path → content
// (a link reads as "-> target").
inline QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        files.insert(relative,
                     info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                                      : ripwell::testsupport::readFileBytes(path));
    }
    return files;
}

// Every folder below `root`, relative.
inline QStringList folders(const QString &root)
{
    QStringList list;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        list.append(QDir(root).relativeFilePath(it.next()));
    list.sort();
    return list;
}

// Names of temporary files of the move anywhere below `root`.
inline QStringList temporaries(const QString &root)
{
    QStringList found;
    for (const QString &relative : tree(root).keys())
        if (ripwell::LibraryMove::isTemporaryName(QFileInfo(relative).fileName()))
            found.append(relative);
    return found;
}

// The bytes of the regular file at `relative` below `root`, reached without passing a symbolic
// link below `root`; nothing when there is no such file. What a link leads to is not a file of
// that folder.
inline std::optional<QByteArray> ownFile(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &component : relative.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + component;
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return std::nullopt;
    }
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return ripwell::testsupport::readFileBytes(path);
}

// The exit code of `work` run in a child process with mount points of its own, where folders
// can be mounted without touching the system's; -1 when this system has no such namespaces
// (or `work` returns 125 to say it could not mount), 254 when the child crashed.
inline int inPrivateMounts(const std::function<int()> &work)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (uid == 0) {
            if (::unshare(CLONE_NEWNS) != 0)
                ::_exit(125);
        } else {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit(125);
            const auto writeFile = [](const char *file, const QByteArray &text) {
                const int fd = ::open(file, O_WRONLY);
                const bool done = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
                if (fd >= 0)
                    ::close(fd);
                return done;
            };
            writeFile("/proc/self/setgroups", "deny");
            if (!writeFile("/proc/self/uid_map", QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1")
                || !writeFile("/proc/self/gid_map", QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1"))
                ::_exit(125);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status))
        return 254; // the work crashed: no outcome any test expects
    if (WEXITSTATUS(status) == 125)
        return -1;
    return WEXITSTATUS(status);
}

// While it lives, this thread obeys a file's permission bits even where it runs as root: the
// capabilities that let root read and enter any folder are dropped from its effective set, and
// given back at the end. Permission rows then test the same thing for root as for a user.
class PermissionBitsApply {
public:
    PermissionBitsApply()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PermissionBitsApply()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionBitsApply(const PermissionBitsApply &) = delete;
    PermissionBitsApply &operator=(const PermissionBitsApply &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

inline QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace movefixture
