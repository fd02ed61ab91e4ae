/*
 * Registers the mail sender, which run() later creates on this thread.
 */
#include "engine/backgroundsmtptasksthread.h"

#include "engine/mailsenderworker.h"

BackgroundSmtpTasksThread::BackgroundSmtpTasksThread(QObject* parent)
    : BackgroundThread(parent)
{
    addWorker(&m_mailSender);
}
