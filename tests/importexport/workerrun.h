#pragma once

#include "trywait.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>

namespace ImportExportTest {

// What a worker reported, received on the test's thread in emission order.
struct WorkerRun
{
    QStringList errors;
    QStringList progress;
    QStringList events; // other reports, as the test's `watch` records them
    bool finished = false;
    bool success = false;
    int finishedCount = 0;
};

// Runs a worker as the wizards do: moved to a thread of its own, started by the thread's
// started(), deleted when the thread ends. Waits for its end signal (`finished`), then
// then quits the thread and waits for it.
template<typename Worker>
void connectProgress(Worker* worker, void (Worker::*signal)(QString), QObject* context, WorkerRun* result)
{
    QObject::connect(worker, signal, context, [result](const QString& text) { result->progress << text; });
}

template<typename Worker>
void connectProgress(Worker* worker, void (Worker::*signal)(int, int), QObject* context, WorkerRun* result)
{
    QObject::connect(worker, signal, context,
        [result](int done, int total) { result->progress << QStringLiteral("%1 of %2").arg(done).arg(total); });
}

template<typename Worker, typename Finished, typename Progress>
WorkerRun runInThread(Worker* worker, Finished finished, Progress progress,
    const std::function<void(Worker*, QObject*, WorkerRun*)>& watch = {},
    const std::function<void(Worker*)>& whileRunning = {}, int timeoutMs = 60000)
{
    WorkerRun result;
    QObject context;
    QThread thread;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, &Worker::startProcessing);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &Worker::error, &context, [&result](const QString& text) { result.errors << text; });
    connectProgress(worker, progress, &context, &result);
    QObject::connect(worker, finished, &context, [&result](bool success) {
        result.finished = true;
        result.success = success;
        ++result.finishedCount;
    });
    if (watch) {
        watch(worker, &context, &result);
    }
    thread.start();
    if (whileRunning) {
        whileRunning(worker);
    }
    (void)TryWait::until([&result] { return result.finished; }, timeoutMs);
    thread.quit();
    thread.wait();
    // Reports queued before the end still arrive.
    QCoreApplication::sendPostedEvents(&context);
    return result;
}

} // namespace ImportExportTest
