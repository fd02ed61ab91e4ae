#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

// Copies the write-ahead log into the file when writers ask (UpkeepRequests::CopyLog), on a thread
// and a connection of its own: a copy syncs the log and the file, which under load takes hundreds
// of milliseconds, and neither the writers nor the index's upkeep wait for it.
class LogCopier : public QThread
{
    Q_OBJECT

public:
    explicit LogCopier(QObject* parent = nullptr);
    ~LogCopier() override;

    // Ends the thread after the copy under way; asks that come later fall to the writers.
    void stop();

protected:
    void run() override;

private:
    QMutex m_lock;
    QWaitCondition m_asked;
    bool m_wanted = false;
    bool m_stopping = false;
};
