// Sending: the recipients' public keys looked up and the split messages stored.
#include "ui/compose/sendmailform.h"

void SendMailForm::onSendBtnClicked()
{
}

void SendMailForm::handleRegistryReply()
{
}

void SendMailForm::receivePublicKeyFinished()
{
}

void SendMailForm::processFailedReceivers(const QStringList& failed)
{
    Q_UNUSED(failed)
}

void SendMailForm::processFailedVozivUziReceivers(const QStringList& failed)
{
    Q_UNUSED(failed)
}

void SendMailForm::saveVozivUziMail(const QStringList& failed)
{
    Q_UNUSED(failed)
}
