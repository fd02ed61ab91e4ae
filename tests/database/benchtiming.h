#pragma once

#include "dbtestutils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Timing for the on-demand benchmarks: our figure beside the same statement in the sqlcipher shell.
namespace BenchTiming {

// Runs the stock sqlcipher shell on a file as DbTest::runCli does (the key, when given, first), but
// started without copying this process: after a fork every page of a bench's large heap is shared
// with the child until written, and the bench's own threads then fault each page they write in
// again (over a thousand in the first folder click after a statement beside the window), a cost the
// client, which starts no process, never pays. Its output and its errors come as they are written.
inline QStringList runShell(const QString& path, const QString& key, const QString& script, int timeoutMs = 60000)
{
    const QByteArray input = DbTest::cliInput(key, script);
    int in[2] = { -1, -1 };
    int out[2] = { -1, -1 };
    if (pipe2(in, O_CLOEXEC) != 0) {
        return {};
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    QByteArray program("sqlcipher");
    QByteArray batch("-batch");
    QByteArray file = QFile::encodeName(path);
    char* argv[] = { program.data(), batch.data(), file.data(), nullptr };
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    // A shell that ends before it read everything closes the pipe: the write fails, no signal.
    std::signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    QByteArray output;
    qint64 written = 0;
    bool feeding = true;
    bool reading = true;
    QElapsedTimer timer;
    timer.start();
    while (reading && timer.elapsed() < timeoutMs) {
        pollfd fds[2] = { { out[0], POLLIN, 0 }, { in[1], POLLOUT, 0 } };
        if (poll(fds, feeding ? 2 : 1, 100) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            char buffer[65536];
            const ssize_t got = read(out[0], buffer, sizeof(buffer));
            if (got > 0) {
                output.append(buffer, int(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                reading = false;
            }
        }
        if (feeding && fds[1].revents != 0) {
            const ssize_t put = write(in[1], input.constData() + written, size_t(input.size() - written));
            if (put > 0) {
                written += put;
            }
            if (written == input.size() || (put < 0 && errno != EINTR && errno != EAGAIN)) {
                close(in[1]);
                feeding = false;
            }
        }
    }
    if (feeding) {
        close(in[1]);
    }
    close(out[0]);
    if (reading) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const int kRuns = 5;

// Median wall-clock and CPU milliseconds of a few runs; the CPU time is the
// figure to trust on a machine shared with other work.
struct Times
{
    double wall;
    double cpu;
};

inline double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// CPU milliseconds of the ended child processes, such as the shell's runs.
inline double childCpuNow()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The load averages of the last one, five and fifteen minutes.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

inline double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

inline Times timeIt(const std::function<int()>& run, int* rows, double (*cpuClock)() = cpuNow)
{
    QList<double> walls;
    QList<double> cpus;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        const double cpu = cpuClock();
        timer.start();
        *rows = run();
        walls << timer.nsecsElapsed() / 1e6;
        cpus << cpuClock() - cpu;
    }
    return { median(walls), median(cpus) };
}

// The statement with its bound values written in, for the shell.
inline QString inlined(QString statement, const QVariantMap& binds)
{
    QStringList names = binds.keys();
    // Longer names first, so that no name is taken for the start of another.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : names) {
        const QVariant value = binds.value(name);
        const QString text = value.type() == QVariant::String
            ? QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'')
            : value.toString();
        statement.replace(name, text);
    }
    return statement;
}

// Median times of the statement run a few times in one sqlcipher shell,
// after one run that warms its page cache; the key opens an encrypted file.
// The setup statements run first, untimed.
inline Times shellTime(const QString& statement, const QString& key = QString(), const QString& setup = QString())
{
    QString script = QStringLiteral(".output /dev/null\n") + setup;
    for (int i = 0; i <= kRuns; ++i) {
        script += (i == 1 ? QStringLiteral(".timer on\n") : QString()) + statement + QStringLiteral(";\n");
    }
    // "Run Time: real R user U sys S", in seconds.
    QList<double> walls;
    QList<double> cpus;
    for (const QString& line : runShell(DbTest::databasePath(), key, script)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (line.startsWith(QLatin1String("Run Time: real ")) && parts.size() >= 8) {
            walls << parts.at(3).toDouble() * 1000;
            cpus << (parts.at(5).toDouble() + parts.at(7).toDouble()) * 1000;
        }
    }
    return { median(walls), median(cpus) };
}

} // namespace BenchTiming
