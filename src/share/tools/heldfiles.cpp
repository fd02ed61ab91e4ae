#include "share/tools/heldfiles.h"

#include "share/tools/log/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

static Log::Logger l("HeldFiles");

namespace {
struct Holds
{
    QMutex mutex;
    // How many holders each file has, and the held files removed meanwhile.
    QHash<QString, int> counts;
    QSet<QString> removed;
};

Holds& holds()
{
    static Holds instance;
    return instance;
}

bool removeNow(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    if (!QFile::remove(path)) {
        l.error(nullptr) << "Cannot remove stored file" << path;
        return false;
    }
    return true;
}
} // namespace

void HeldFiles::hold(const QString& path)
{
    QMutexLocker locker(&holds().mutex);
    ++holds().counts[path];
}

void HeldFiles::release(const QString& path)
{
    Holds& all = holds();
    QMutexLocker locker(&all.mutex);
    const auto it = all.counts.find(path);
    if (it == all.counts.end() || --it.value() > 0) {
        return;
    }
    all.counts.erase(it);
    if (all.removed.remove(path)) {
        removeNow(path);
    }
}

bool HeldFiles::remove(const QString& path)
{
    Holds& all = holds();
    // Under the lock: a hold taken at the same time either keeps the file or comes after it went.
    QMutexLocker locker(&all.mutex);
    if (all.counts.contains(path)) {
        all.removed.insert(path);
        return true;
    }
    return removeNow(path);
}

bool HeldFiles::removeUnlessHeld(const QString& path)
{
    Holds& all = holds();
    QMutexLocker locker(&all.mutex);
    return all.counts.contains(path) || removeNow(path);
}
