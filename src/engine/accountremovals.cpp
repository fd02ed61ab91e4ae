#include "engine/accountremovals.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

namespace {
struct State
{
    QMutex mutex;
    QWaitCondition fetchEnded;
    QSet<int> removing;
    QHash<int, int> fetches;
};

State& state()
{
    static State instance;
    return instance;
}
} // namespace

void AccountRemovals::begin(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    all.removing.insert(profileId);
    while (all.fetches.contains(profileId)) {
        all.fetchEnded.wait(&all.mutex);
    }
}

void AccountRemovals::end(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    all.removing.remove(profileId);
}

bool AccountRemovals::isRemoving(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    return all.removing.contains(profileId);
}

bool AccountRemovals::fetchStarted(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    if (all.removing.contains(profileId)) {
        return false;
    }
    ++all.fetches[profileId];
    return true;
}

void AccountRemovals::fetchEnded(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    const auto it = all.fetches.find(profileId);
    if (it == all.fetches.end()) {
        return;
    }
    if (--it.value() <= 0) {
        all.fetches.erase(it);
        all.fetchEnded.wakeAll();
    }
}
