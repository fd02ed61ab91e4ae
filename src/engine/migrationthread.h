#pragma once

#include <QThread>

// Runs the data migration in a thread of its own at every start; the engine
// starts once this thread has finished.
class MigrationThread : public QThread
{
    Q_OBJECT

public:
    explicit MigrationThread(QObject* parent = nullptr);

signals:
    void migrationStarted();
    void migrationFinished();
    // Relayed from MigrationWorker.
    void rekeyPostponed(const QString& cause);
    void dataLocked();
    void updateProgress(int step, int steps);

protected:
    void run() override;
};
