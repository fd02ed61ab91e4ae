#pragma once

#include "dbtestutils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <ctime>
#include <functional>

#include <sys/resource.h>

// Timing for the on-demand benchmarks: our figure beside the same statement in the sqlcipher shell.
namespace BenchTiming {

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
    for (const QString& line : DbTest::runCli(DbTest::databasePath(), key, script)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (line.startsWith(QLatin1String("Run Time: real ")) && parts.size() >= 8) {
            walls << parts.at(3).toDouble() * 1000;
            cpus << (parts.at(5).toDouble() + parts.at(7).toDouble()) * 1000;
        }
    }
    return { median(walls), median(cpus) };
}

} // namespace BenchTiming
