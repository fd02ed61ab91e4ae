#pragma once

#include "engine/backgroundthread.h"

class MailSenderWorker;

// Sending: the sender, its SMTP jobs and their clients run here with direct calls only.
class BackgroundSmtpTasksThread : public BackgroundThread
{
    Q_OBJECT

public:
    explicit BackgroundSmtpTasksThread(QObject* parent = nullptr);

private:
    MailSenderWorker* m_mailSender = nullptr;
};
