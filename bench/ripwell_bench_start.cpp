// Start and rescan benchmark, timed from outside the measured process.
//
//   ripwell-bench-start --work DIR --library DIR [--runs N] [--only program,model,rescan]
//                       [--program PATH] [--until checked|idle] [--busy]
//
// Sets up a desktop session of its own in the work folder (home, settings, caches; the music
// folder's "CD Rips" is a link to the library, and the settings show all music in it), makes the
// stored index warm with one scan, then runs each measured command N times (default 20) and
// prints the minimum, median, 90th percentile and maximum of each figure, with the CPUs it was
// given (run it under `taskset -c …`):
//
//   program   the application itself, from the moment it is started until its main window is
//             drawn, until it is idle (window drawn, library shown, the first screen's covers
//             drawn, nothing left queued but what waits for this moment: the check of the
//             library folder and the covers decoded ahead), and until that work is done too.
//             The program writes those moments ("shown", "idle", "checked") to a descriptor it
//             is handed in RIPWELL_IDLE_REPORT_FD; the times are this program's own clock when
//             it reads them. Processor time and peak memory are the kernel's accounting of the
//             process, read when it is idle and when it is stopped, once all is done. Needs an
//             X server: without DISPLAY an Xvfb is started, and without a session bus a
//             dbus-daemon.
//   model     `ripwell-bench-scan --start`: the library model alone, in a process of its own
//   rescan    `ripwell-bench-scan --library`: a rescan of the unchanged library; with --busy each
//             run is paired with one beside a busy loop on the same CPUs, and the ratio printed
//
// The library is built with `ripwell-bench-scan --build DIR` (2,000 albums, 22,000 tracks).

#include "BenchArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The figures of one finished (or stopped) process.
struct Run {
    double wall = 0;                  // from the start until it ended or was stopped
    double processor = 0;             // user and system time, all its threads
    double peakMiB = 0;               // the most resident memory it held
    std::map<std::string, double> at; // moments it reported, seconds after its start
    double processorAtIdle = NAN;     // processor time when it reported itself idle
    double peakMiBAtIdle = NAN;       // peak memory then
    QByteArray output;                // what it printed
    bool ok = false;
};

using Environment = std::vector<std::string>;

Environment currentEnvironment()
{
    Environment env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

void setVariable(Environment &env, const std::string &name, const std::string &value)
{
    const std::string prefix = name + "=";
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string &e) { return e.rfind(prefix, 0) == 0; }),
              env.end());
    env.push_back(prefix + value);
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> list;
    for (std::string &s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// Starts `args` with `env`; its output goes to `outputFd` (or nowhere), and `reportFd` becomes its
// descriptor 3 when given.
pid_t spawn(std::vector<std::string> args, Environment env, int outputFd, int reportFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (reportFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void account(Run &run, const rusage &usage)
{
    run.processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMiB = usage.ru_maxrss / 1024.0;
}

// Runs a command to its end, keeping what it prints.
Run runToEnd(const std::vector<std::string> &args, const Environment &env)
{
    Run run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    const double start = now();
    const pid_t pid = spawn(args, env, out[1]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    run.wall = now() - start;
    account(run, usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The processor time (user and system, all threads) and the peak resident memory of a running
// process, as the kernel shows them now.
std::pair<double, double> processorAndPeak(pid_t pid)
{
    double processor = NAN;
    double peak = NAN;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The fields after the command's name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            processor = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return {processor, peak};
}

// Runs the application until it reports `last` (or `limit` seconds pass), then stops it. The
// processor time and peak memory at the moment it reports itself idle are kept apart.
Run runUntilIdle(const std::vector<std::string> &args, Environment env, double limit, const char *last = "idle")
{
    Run run;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return run;
    setVariable(env, "RIPWELL_IDLE_REPORT_FD", "3");
    const double start = now();
    const pid_t pid = spawn(args, env, -1, report[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return run;
    }
    QByteArray pending;
    while (!run.at.count(last)) {
        const double left = start + limit - now();
        if (left <= 0)
            break;
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, int(left * 1000) + 1) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        const double when = now() - start;
        if (n <= 0)
            break; // the program ended
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const std::string line = pending.left(end).toStdString();
            run.at[line] = when;
            pending.remove(0, end + 1);
            if (line == "idle")
                std::tie(run.processorAtIdle, run.peakMiBAtIdle) = processorAndPeak(pid);
        }
    }
    run.wall = now() - start;
    ::kill(pid, SIGKILL);
    ::close(report[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    account(run, usage);
    run.ok = run.at.count(last) > 0;
    return run;
}

// A process that only spins, on the CPUs this one may use.
pid_t startBusyLoop()
{
    const pid_t pid = fork();
    if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;)
            spin = spin + 1;
    }
    return pid;
}

void stopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

struct Summary {
    double min = 0, median = 0, p90 = 0, max = 0;
};

Summary summarize(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // The nearest rank: the smallest value at or above which 90 % of the runs lie.
    s.p90 = values[size_t(std::ceil(0.9 * double(n))) - 1];
    return s;
}

void printRow(const char *what, const char *unit, const std::vector<double> &values, int decimals = 3)
{
    if (values.empty()) {
        std::printf("  %-34s none\n", what);
        return;
    }
    const Summary s = summarize(values);
    std::printf("  %-34s min %.*f  median %.*f  p90 %.*f  max %.*f %s\n", what, decimals, s.min, decimals, s.median,
                decimals, s.p90, decimals, s.max, unit);
}

// The number after `label` in a command's output ("idle after 0.312 s").
std::optional<double> figureAfter(const QByteArray &output, const QString &pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromUtf8(output));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble();
}

QString cpuList()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("?");
    QStringList cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus << QString::number(cpu);
    return QStringLiteral("%1 (%2)").arg(cpus.size()).arg(cpus.join(QLatin1Char(',')));
}

// A desktop session of the benchmark's own: folders, settings, and an X server and session bus
// when the environment has none.
class Session {
public:
    bool setUp(const QString &work, const QString &library)
    {
        m_work = QFileInfo(work).absoluteFilePath();
        for (const char *folder : {"home", "config/ripwell", "data", "cache", "runtime", "music"})
            QDir().mkpath(m_work + QLatin1Char('/') + QLatin1String(folder));
        QFile::setPermissions(m_work + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_root = m_work + QStringLiteral("/music/CD Rips");
        const QString target = QFileInfo(library).absoluteFilePath();
        if (QFileInfo(m_root).symLinkTarget() != target) {
            QFile::remove(m_root);
            if (!QFile::link(target, m_root))
                return false;
        }
        QFile dirs(m_work + QStringLiteral("/config/user-dirs.dirs"));
        if (!dirs.open(QIODevice::WriteOnly))
            return false;
        dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(m_work) + "/music\"\n");
        dirs.close();
        QFile settings(m_work + QStringLiteral("/config/ripwell/ripwell.json"));
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write("{\n    \"libraryShowsOtherMusic\": true\n}\n");
        settings.close();

        m_env = currentEnvironment();
        const std::string w = QFile::encodeName(m_work).toStdString();
        setVariable(m_env, "HOME", w + "/home");
        setVariable(m_env, "XDG_CONFIG_HOME", w + "/config");
        setVariable(m_env, "XDG_DATA_HOME", w + "/data");
        setVariable(m_env, "XDG_CACHE_HOME", w + "/cache");
        setVariable(m_env, "XDG_RUNTIME_DIR", w + "/runtime");
        setVariable(m_env, "LANG", "C.UTF-8");
        setVariable(m_env, "LC_ALL", "C.UTF-8");
        setVariable(m_env, "QT_QPA_PLATFORM", "xcb");
        return true;
    }

    // An X server and a session bus for the application, unless the environment has them.
    bool startDesktop()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return false;
            m_xserver = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"}, m_env, -1,
                              fds[1]);
            ::close(fds[1]);
            const QByteArray number = readLine(fds[0]);
            ::close(fds[0]);
            if (m_xserver < 0 || number.isEmpty())
                return false;
            setVariable(m_env, "DISPLAY", ":" + number.toStdString());
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return false;
            m_bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, m_env, -1, fds[1]);
            ::close(fds[1]);
            const QByteArray address = readLine(fds[0]);
            ::close(fds[0]);
            if (m_bus < 0 || address.isEmpty())
                return false;
            setVariable(m_env, "DBUS_SESSION_BUS_ADDRESS", address.toStdString());
        }
        return true;
    }

    ~Session()
    {
        stopProcess(m_bus);
        stopProcess(m_xserver);
    }

    const Environment &environment() const { return m_env; }
    std::string root() const { return QFile::encodeName(m_root).toStdString(); }

private:
    static QByteArray readLine(int fd)
    {
        QByteArray line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
            line.append(c);
        return line.trimmed();
    }

    QString m_work;
    QString m_root;
    Environment m_env;
    pid_t m_xserver = -1;
    pid_t m_bus = -1;
};

} // namespace

int main(int argc, char *argv[])
{
    using ripwell::bench::argument;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const char *usage = "usage: ripwell-bench-start --work DIR --library DIR [--runs N] "
                        "[--only program,model,rescan] [--program PATH] [--until checked|idle] [--busy]\n";
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("%s", usage);
        return 0;
    }
    const QString work = argument(args, QStringLiteral("--work"));
    const QString library = argument(args, QStringLiteral("--library"));
    if (work.isEmpty() || library.isEmpty() || !QFileInfo(library).isDir()) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const int runs = std::clamp(argument(args, QStringLiteral("--runs"), QStringLiteral("20")).toInt(), 1, 1000);
    const QStringList only = argument(args, QStringLiteral("--only"), QStringLiteral("program,model,rescan"))
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString here = QCoreApplication::applicationDirPath();
    const std::string scanBench = QFile::encodeName(here + QStringLiteral("/ripwell-bench-scan")).toStdString();
    const std::string program =
        QFile::encodeName(argument(args, QStringLiteral("--program"), here + QStringLiteral("/../ripwell")))
            .toStdString();
    const bool busy = args.contains(QStringLiteral("--busy"));
    // The program is stopped once it says this: "checked" (its library folder checked after the
    // first screen) or "idle" (for a program that says nothing after that).
    const std::string last = argument(args, QStringLiteral("--until"), QStringLiteral("checked")).toStdString();

    Session session;
    if (!session.setUp(work, library)) {
        std::fprintf(stderr, "could not set up the session in %s\n", qPrintable(work));
        return 1;
    }
    const std::string root = session.root();
    std::printf("CPUs: %s; %d runs each; library %s\n", qPrintable(cpuList()), runs, root.c_str());
    std::fflush(stdout);

    // The stored index and the thumbnails are made once, by a scan like the application's.
    const Run warm = runToEnd({scanBench, "--library", root, "--everything"}, session.environment());
    if (!warm.ok) {
        std::fprintf(stderr, "the warming scan failed:\n%s", warm.output.constData());
        return 1;
    }
    const QList<QByteArray> warmLines = warm.output.trimmed().split('\n');
    std::printf("warming scan: %s\n", warmLines.last().constData());

    if (only.contains(QStringLiteral("program"))) {
        if (!session.startDesktop()) {
            std::fprintf(stderr, "could not start an X server or a session bus\n");
            return 1;
        }
        runUntilIdle({program}, session.environment(), 30, last.c_str()); // a warm-up
        std::vector<double> shown, idle, checked, processorIdle, processor, peakIdle, peak;
        int failed = 0;
        for (int i = 0; i < runs; ++i) {
            const Run r = runUntilIdle({program}, session.environment(), 30, last.c_str());
            if (!r.ok || !r.at.count("idle")) {
                ++failed;
                continue;
            }
            shown.push_back(r.at.count("shown") ? r.at.at("shown") : NAN);
            idle.push_back(r.at.at("idle"));
            if (r.at.count("checked"))
                checked.push_back(r.at.at("checked"));
            processorIdle.push_back(r.processorAtIdle);
            processor.push_back(r.processor);
            peakIdle.push_back(r.peakMiBAtIdle);
            peak.push_back(r.peakMiB);
        }
        std::printf("program (%s), from its start, measured outside it%s:\n", program.c_str(),
                    failed ? qPrintable(QStringLiteral(" (%1 runs never went idle or checked)").arg(failed)) : "");
        printRow("main window drawn", "s", shown);
        printRow("idle (first screen done)", "s", idle);
        printRow("all done (folder checked)", "s", checked);
        printRow("processor time until idle", "s", processorIdle);
        printRow("processor time until stopped", "s", processor);
        printRow("peak memory until idle", "MiB", peakIdle, 1);
        printRow("peak memory until stopped", "MiB", peak, 1);
        std::fflush(stdout);
    }

    if (only.contains(QStringLiteral("model"))) {
        const std::vector<std::string> command{scanBench, "--start", root, "--everything"};
        runToEnd(command, session.environment());
        std::vector<double> idle, shown, wall, processor, peak;
        for (int i = 0; i < runs; ++i) {
            const Run r = runToEnd(command, session.environment());
            const auto albumsShown = figureAfter(r.output, QStringLiteral("albums shown after ([0-9.]+) s"));
            const auto idleAfter = figureAfter(r.output, QStringLiteral("idle after ([0-9.]+) s"));
            if (!r.ok || !idleAfter)
                continue;
            shown.push_back(albumsShown.value_or(NAN));
            idle.push_back(*idleAfter);
            wall.push_back(r.wall);
            processor.push_back(r.processor);
            peak.push_back(r.peakMiB);
        }
        std::printf("library model (ripwell-bench-scan --start), %zu good runs:\n", idle.size());
        printRow("albums shown (its own clock)", "s", shown);
        printRow("idle (its own clock)", "s", idle);
        printRow("whole process", "s", wall);
        printRow("processor time", "s", processor);
        printRow("peak memory", "MiB", peak, 1);
        std::fflush(stdout);
    }

    if (only.contains(QStringLiteral("rescan"))) {
        const std::vector<std::string> command{scanBench, "--library", root, "--everything"};
        runToEnd(command, session.environment());
        std::vector<double> alone, beside, ratio, wall, processor, peak;
        const QString pattern = QStringLiteral("on [0-9]+ CPUs?: ([0-9.]+) s");
        for (int i = 0; i < runs; ++i) {
            const Run r = runToEnd(command, session.environment());
            const auto scanned = figureAfter(r.output, pattern);
            if (!r.ok || !scanned)
                continue;
            alone.push_back(*scanned);
            wall.push_back(r.wall);
            processor.push_back(r.processor);
            peak.push_back(r.peakMiB);
            if (!busy)
                continue;
            const pid_t loop = startBusyLoop();
            const Run b = runToEnd(command, session.environment());
            stopProcess(loop);
            if (const auto s = figureAfter(b.output, pattern); b.ok && s) {
                beside.push_back(*s);
                ratio.push_back(*s / *scanned);
            }
        }
        std::printf("rescan (ripwell-bench-scan --library), %zu good runs:\n", alone.size());
        printRow("scan (its own clock)", "s", alone);
        printRow("whole process", "s", wall);
        printRow("processor time, whole process", "s", processor);
        printRow("peak memory", "MiB", peak, 1);
        if (busy) {
            printRow("scan beside a busy loop", "s", beside);
            printRow("beside a busy loop / alone, paired", "×", ratio, 2);
        }
        std::fflush(stdout);
    }
    return 0;
}
