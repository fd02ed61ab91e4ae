#pragma once

#include <QMessageBox>
#include <QThread>
#include <QWizard>

#include <functional>

// The common ground of the data import and export wizards: the Cancel button and the
// window's close button ask the stop question (the last page closes without one), and
// the worker runs in a thread that is the wizard's child. Going away, the wizard asks the
// worker to stop, quits the thread and waits for it: 1000 ms, then as long as it takes
// (a worker stops between items and is never terminated, so no record or file is left
// half written and the data store's lock is never left held).
class WorkerWizard : public QWizard
{
    Q_OBJECT
public:
    static constexpr int kLastPageId = 5;

    WorkerWizard(const QString& stopTitle, const QString& stopText, const QString& threadName, QWidget* parent);
    ~WorkerWizard() override;

public slots:
    void confirmCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    QMessageBox::StandardButton showStopDialog();
    bool confirmClose();
    bool isWorkerThreadStarted() const { return m_thread != nullptr; }

    // Runs the worker (made without parent) in a thread of the wizard's own: started by the
    // thread's started(), deleted when the thread finishes.
    template<typename Worker> void startWorkerThread(Worker* worker)
    {
        worker->moveToThread(startThread());
        connect(m_thread, &QThread::started, worker, &Worker::startProcessing);
        connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
        m_requestStop = [worker] { worker->requestStop(); };
        runThread();
    }
    void stopWorkerThread();

private:
    QThread* startThread();
    void runThread();

    QString m_stopTitle;
    QString m_stopText;
    QString m_threadName;
    QThread* m_thread = nullptr;
    std::function<void()> m_requestStop;
};
