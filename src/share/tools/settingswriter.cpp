#include "share/tools/settingswriter.h"

#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

static Log::Logger l("SettingsWriter");

namespace {
struct Change
{
    QVariant value;
    // When it was handed: a later change of the same key replaces it.
    quint64 order = 0;
};

struct Writer
{
    QMutex mutex;
    // Wakes the thread when files wait, and the flushes when a save ended.
    QWaitCondition handed;
    QWaitCondition saved;
    // The changes not yet in their files, by file and key, and the files to save, in the order handed.
    QHash<QString, QHash<QString, Change>> waiting;
    // Every value of each file handed so far, as it will be once saved: its readers never open the
    // file while this thread saves it (QSettings holds the file's lock for a whole save, syncs
    // included, and a read of the same file waits for it).
    QHash<QString, QHash<QString, QVariant>> held;
    QStringList files;
    quint64 handedSoFar = 0;
    int holds = 0;
    bool saving = false;
    bool stopping = false;
    std::unique_ptr<QThread> thread;
};

Writer& writer()
{
    static Writer instance;
    return instance;
}

QHash<QString, QVariant> valuesOf(const QString& path)
{
    QHash<QString, QVariant> values;
    const QSettings file(path, IniSettings::format());
    for (const QString& key : file.allKeys()) {
        values.insert(key, file.value(key));
    }
    return values;
}

bool save(const QString& path, const QHash<QString, Change>& changes)
{
    QList<QPair<quint64, QString>> ordered;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        ordered << qMakePair(it.value().order, it.key());
    }
    std::sort(ordered.begin(), ordered.end());
    QSettings file(path, IniSettings::format());
    for (const auto& change : qAsConst(ordered)) {
        file.setValue(change.second, changes.value(change.second).value);
    }
    file.sync();
    if (file.status() != QSettings::NoError) {
        l.error(nullptr) << "bool save(const QString &, const QHash<QString, Change> &)"
                         << "the settings could not be saved in" << path << file.status();
        return false;
    }
    return true;
}

void run()
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    for (;;) {
        while (w.files.isEmpty() && !w.stopping) {
            w.handed.wait(&w.mutex);
        }
        if (w.files.isEmpty()) {
            break;
        }
        const QString path = w.files.takeFirst();
        const QHash<QString, Change> changes = w.waiting.value(path);
        w.saving = true;
        locker.unlock();
        const bool saved = save(path, changes);
        locker.relock();
        w.saving = false;
        // What failed stays readable here for the rest of the run, and is saved again with the
        // file's next change.
        QHash<QString, Change>& left = w.waiting[path];
        for (auto it = changes.cbegin(); saved && it != changes.cend(); ++it) {
            if (left.value(it.key()).order == it.value().order) {
                left.remove(it.key());
            }
        }
        if (left.isEmpty()) {
            w.waiting.remove(path);
        }
        w.saved.wakeAll();
    }
}
} // namespace

SettingsWriter::SettingsWriter()
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    if (++w.holds > 1) {
        return;
    }
    w.stopping = false;
    w.thread.reset(QThread::create(&run));
    w.thread->setObjectName(QStringLiteral("SettingsWriter"));
    w.thread->start();
}

SettingsWriter::~SettingsWriter()
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    if (--w.holds > 0) {
        return;
    }
    w.stopping = true;
    w.handed.wakeAll();
    locker.unlock();
    w.thread->wait();
    locker.relock();
    w.thread.reset();
    // Without a writer every file is saved by whoever changes it, and read from the file alone.
    for (auto it = w.waiting.cbegin(); it != w.waiting.cend(); ++it) {
        l.error(nullptr) << "SettingsWriter::~SettingsWriter()" << it.value().size() << "changes of" << it.key()
                         << "were not saved";
    }
    w.waiting.clear();
    w.held.clear();
    w.saved.wakeAll();
}

bool SettingsWriter::hand(const QString& path, const Changes& changes)
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    if (w.holds == 0 || w.stopping) {
        return false;
    }
    // Read before its first change is handed: the thread is not saving it yet.
    if (!w.held.contains(path)) {
        w.held.insert(path, valuesOf(path));
    }
    QHash<QString, QVariant>& values = w.held[path];
    QHash<QString, Change>& file = w.waiting[path];
    for (const auto& change : changes) {
        values.insert(change.first, change.second);
        file.insert(change.first, Change { change.second, ++w.handedSoFar });
    }
    if (!w.files.contains(path)) {
        w.files << path;
    }
    w.handed.wakeAll();
    return true;
}

bool SettingsWriter::held(const QString& path, const QString& key, QVariant* value)
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    const auto file = w.held.constFind(path);
    if (file == w.held.cend()) {
        return false;
    }
    *value = file->value(key);
    return true;
}

void SettingsWriter::flush()
{
    Writer& w = writer();
    QMutexLocker locker(&w.mutex);
    while (w.thread && (!w.files.isEmpty() || w.saving)) {
        w.saved.wait(&w.mutex);
    }
}
