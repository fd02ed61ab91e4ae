#pragma once

#include <QMutex>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <functional>

// The engine's account removals, one after another on a thread of their own, which the facade
// starts and joins. A removal is recorded in the database before its work starts, so stop()
// may cut the one under way at its next step and leave those still waiting: the next start
// finishes them. Created and driven on the facade's thread.
class AccountRemovalThread : public QThread
{
    Q_OBJECT

public:
    // Removes one account on this thread: true once it is gone; returns early, with the removal
    // recorded, when the thread is asked to stop.
    using Removal = std::function<bool(int profileId)>;
    // Records a removal that waits, at a stop.
    using Record = std::function<void(int profileId)>;

    AccountRemovalThread(Removal removal, Record record, QObject* parent = nullptr);
    ~AccountRemovalThread() override;

    // Queued behind the removals asked before; the thread starts with the first.
    void remove(int profileId);
    // Cuts the removal under way at its next step and waits for the thread; what waits is
    // recorded for the next start. No removal is taken afterwards.
    void stop();

signals:
    // A removal ran to its end, uncut: `removed` tells whether the account is gone.
    void removalEnded(int profileId, bool removed);

protected:
    void run() override;

private:
    Removal m_removal;
    Record m_record;
    QMutex m_lock;
    QWaitCondition m_asked;
    QQueue<int> m_waiting;
    bool m_stopped = false;
};
