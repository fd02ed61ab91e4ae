#pragma once

#include <QMutex>
#include <QThread>

class MigrationWorker;

// Runs the data migration in a thread of its own at every start; the engine
// starts once this thread has finished.
class MigrationThread : public QThread
{
    Q_OBJECT

public:
    explicit MigrationThread(QObject* parent = nullptr);

    // Any thread: the migration stops at its next check and the thread ends, leaving what the
    // next start resumes (see MigrationWorker). Also before the thread has started.
    void requestStop();

signals:
    void migrationStarted();
    void migrationFinished();
    // Relayed from MigrationWorker.
    void rekeyPostponed(const QString& cause);
    void dataLocked();
    void updateProgress(int step, int steps);

protected:
    void run() override;

private:
    QMutex m_mutex;
    bool m_stopRequested = false;
    MigrationWorker* m_worker = nullptr;
};
