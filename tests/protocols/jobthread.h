#pragma once

#include <QObject>
#include <QThread>

// A thread for a job, as the engine's workers run theirs: the job is made on it, calls are
// posted to it in order, and the job is deleted on it when the thread ends (at the latest
// when this goes).
class JobThread
{
public:
    JobThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~JobThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    template<typename Job> Job* make(int profileId)
    {
        Job* job = nullptr;
        QMetaObject::invokeMethod(
            &m_context,
            [this, &job, profileId] {
                job = new Job(profileId);
                QObject::connect(&m_thread, &QThread::finished, job, &QObject::deleteLater);
            },
            Qt::BlockingQueuedConnection);
        return job;
    }
    template<typename Call> void post(Call call) { QMetaObject::invokeMethod(&m_context, call, Qt::QueuedConnection); }
    bool isFinished() const { return m_thread.isFinished(); }

private:
    QThread m_thread;
    QObject m_context;
};
