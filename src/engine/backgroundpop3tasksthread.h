#pragma once

#include "engine/backgroundthread.h"

class MailReceiverWorker;

// Receiving: a slow POP3 session delays neither sending nor maintenance.
class BackgroundPop3TasksThread : public BackgroundThread
{
    Q_OBJECT

public:
    explicit BackgroundPop3TasksThread(QObject* parent = nullptr);

private:
    MailReceiverWorker* m_mailReceiver = nullptr;
};
