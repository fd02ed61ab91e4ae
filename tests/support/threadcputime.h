#pragma once

#include <QtGlobal>

#include <time.h>

#include <limits>

// The CPU time of the calling thread in nanoseconds: other processes on a loaded machine do not
// add to it, so a ratio of two of them judges how a cost grows.
inline qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The least thread CPU time of `runs` calls of `work` (cache misses and page faults only add).
template<typename Work> qint64 leastCpuNs(int runs, Work&& work)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        const qint64 start = threadCpuNs();
        work();
        best = qMin(best, threadCpuNs() - start);
    }
    return best;
}
