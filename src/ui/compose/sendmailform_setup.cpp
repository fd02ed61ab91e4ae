// Filling the compose window: the senders, a new message's recipients and subject, and a
// stored message reopened, answered or forwarded.
#include "ui/compose/sendmailform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

static Log::Logger l("SendMailForm");

void SendMailForm::fillProfiles(int profileId)
{
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "fillProfiles(): Can't retrieve active profiles list from db";
    }
    m_ui->comboBoxFrom->clear();
    for (const Profile& profile : profiles) {
        m_ui->comboBoxFrom->addItem(profile.email(), profile.id());
    }
    if (profileId <= 0) {
        m_ui->comboBoxFrom->setCurrentIndex(-1);
        return;
    }
    m_ui->comboBoxFrom->setCurrentIndex(m_ui->comboBoxFrom->findData(profileId));
}

void SendMailForm::setMessage(int emailId)
{
    Q_UNUSED(emailId)
    m_newMessage = false;
}

void SendMailForm::setMessage(int emailId, SendMailForm::MessageType type)
{
    Q_UNUSED(emailId)
    m_messageType = type;
}

void SendMailForm::setToAddress(const QString& addresses)
{
    m_ui->lineEditTo->setText(addresses);
}

void SendMailForm::setSubject(const QString& subject)
{
    m_ui->lineEditSubject->setText(subject);
    m_editor->setFocus();
}

void SendMailForm::setAddressesFromBook(const QString& addresses)
{
    setToAddress(addresses);
    m_ui->lineEditSubject->setFocus();
}

int SendMailForm::getEmailId() const
{
    return m_email.id();
}

bool SendMailForm::setEmailLockState(int emailId, bool locked)
{
    if (locked) {
        m_emailLocked = true;
    }
    bool ok = false;
    Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || !email.isValid()) {
        return false;
    }
    email.setLocked(locked);
    return Manager::instance()->editEmail(email);
}
