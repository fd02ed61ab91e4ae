#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

class QProgressDialog;
class QThreadPool;
class QWidget;

// A window-modal busy dialog over `parent`, titled with the application's name and wide enough
// for it, shown at once. With `onCancel` it has a Cancel button (Escape and closing do the same),
// which closes it, deletes it later and runs `onCancel`: for work that can be abandoned. Without,
// it has neither Cancel nor close button.
QProgressDialog* showBusyDialog(
    QWidget* parent, const QString& label, const std::function<void()>& onCancel = std::function<void()>());

// Closes a busy dialog whose work ended (closing it by hand would count as the user's Cancel) and
// deletes it later; nothing for null.
void closeBusyDialog(QProgressDialog* busy);

// Frees the calling pooled thread's OpenSSL state now; left to the thread's exit handlers, it can
// outlive the end of the process and be reported as leaked. A later call on the thread makes it anew.
void releaseThreadCryptoState();

// The threads of the calls below: a pool of their own, not Qt's global one, which the application
// waits for only once main's objects are gone (a call could then use a singleton already gone).
QThreadPool* backgroundCallPool();

// Waits for every call below under way. Once the application quits each ends at once: their
// registry exchanges end, and no new one is asked. The client's run joins them as its event
// loop ends, before its window goes.
void joinBackgroundCalls();

// Runs `work` (a call that may wait on the network) on a pooled thread, so that the window's
// event loop goes on painting and running timers, and hands its result to `done` on the
// thread of `context` afterwards. Nothing is handed over once `context` is gone. The watcher
// returned (a child of `context`, gone after `done`) can wait for the work.
template<typename Work, typename Done>
QFutureWatcher<decltype(std::declval<Work&>()())>* runInBackground(QObject* context, Work work, Done done)
{
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(backgroundCallPool(), [work = std::move(work)]() mutable {
        Result result = work();
        releaseThreadCryptoState();
        return result;
    }));
    return watcher;
}
