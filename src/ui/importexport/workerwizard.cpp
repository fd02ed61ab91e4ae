/*
 * Guards the closing of a wizard with a question and runs its worker thread from start to stop.
 * The thread is created by startThread(), wired up by the header's template and started by
 * runThread(); stopWorkerThread() takes it down again and clears m_thread, so a second call does
 * nothing.
 */
#include "ui/importexport/workerwizard.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QAbstractButton>
#include <QCloseEvent>

namespace {
Log::Logger l("WorkerWizard");
}

WorkerWizard::WorkerWizard(
    const QString& stopTitle, const QString& stopText, const QString& threadName, QWidget* parent)
    : QWizard(parent)
    , m_stopTitle(stopTitle)
    , m_stopText(stopText)
    , m_threadName(threadName)
{
    resize(400, 300);
    // The value after the four named styles: the same plain look on every platform.
    setWizardStyle(static_cast<QWizard::WizardStyle>(4));
    QAbstractButton* cancel = button(QWizard::CancelButton);
    // QWizard connects Cancel to reject() itself; left in place, that would close the wizard
    // whatever the answer to the question.
    disconnect(cancel, SIGNAL(clicked()), this, SLOT(reject()));
    connect(cancel, &QAbstractButton::clicked, this, &WorkerWizard::confirmCancel);
}

WorkerWizard::~WorkerWizard()
{
    // Must come before the base destructors: they delete the child thread, and destroying a
    // QThread that still runs is fatal.
    stopWorkerThread();
}

QThread* WorkerWizard::startThread()
{
    m_thread = new QThread(this);
    return m_thread;
}

void WorkerWizard::runThread()
{
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    l.debug(this) << "Starting" << m_threadName;
    m_thread->start(QThread::InheritPriority);
}

void WorkerWizard::stopWorkerThread()
{
    if (!m_thread) {
        return;
    }
    if (m_requestStop) {
        // Called directly from this thread, since a queued call would wait until the worker's
        // current slot returned. It precedes quit() because quit() too takes effect only once
        // control is back in the event loop.
        m_requestStop();
        m_requestStop = nullptr;
    }
    l.debug(this) << "Stopping" << m_threadName;
    m_thread->quit();
    if (!m_thread->wait(1000)) {
        // Never terminated: the worker ends its current item and its event loop returns.
        l.debug(this) << m_threadName << "terminating";
        m_thread->wait();
        l.debug(this) << m_threadName << "terminated";
    } else {
        l.debug(this) << m_threadName << "stopped";
    }
    delete m_thread;
    m_thread = nullptr;
}

QMessageBox::StandardButton WorkerWizard::showStopDialog()
{
    return DialogSeam::messageBox(this, QMessageBox::Question, m_stopTitle, m_stopText,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
}

bool WorkerWizard::confirmClose()
{
    return showStopDialog() == QMessageBox::Yes;
}

void WorkerWizard::confirmCancel()
{
    if (confirmClose()) {
        reject();
    }
}

void WorkerWizard::closeEvent(QCloseEvent* event)
{
    if (currentId() == kLastPageId || confirmClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}
