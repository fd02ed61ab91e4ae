// Storing the compose window's message as a draft or an outbox message.
#include "ui/compose/sendmailform.h"

bool SendMailForm::saveMail(EmailType type, QString* why)
{
    Q_UNUSED(type)
    Q_UNUSED(why)
    return false;
}

void SendMailForm::sendMail()
{
    saveMail(Outbox);
}

void SendMailForm::saveToDraft()
{
    if (saveMail(Drafts)) {
        close();
    }
}
