// The compose window's recipients: the address lines checked, grouped and marked.
#include "ui/compose/sendmailform.h"

#include "engine/manager.h"
#include "ui/compose/addressfieldchecker.h"
#include "ui/compose/composestore.h"
#include "ui/compose/ui_sendmailform.h"

#include <QLineEdit>

bool SendMailForm::verifyEmails(QLineEdit* line)
{
    return AddressFieldChecker::verifyEmails(line);
}

void SendMailForm::highlightAddresses(const QStringList& addresses)
{
    AddressFieldChecker::highlightAddresses({ m_ui->lineEditTo, m_ui->lineEditCc, m_ui->lineEditBcc }, addresses);
}

bool SendMailForm::addAddress(const QString& entry, int emailId, Address::AddressType type)
{
    return ComposeStore::addAddress(Manager::instance()->connection(), entry, emailId, type);
}

Receivers SendMailForm::processReceivers(const QStringList& failed) const
{
    // The members as the registry told them for this click (the lines are locked meanwhile).
    return Receivers::group(m_ui->lineEditTo->text(), m_ui->lineEditCc->text(), m_ui->lineEditBcc->text(), failed,
        [this](const QString& address) { return m_memberKinds.value(address).member; });
}

QString SendMailForm::firstRecipientNotAnAddress() const
{
    for (const QLineEdit* line : { m_ui->lineEditTo, m_ui->lineEditCc, m_ui->lineEditBcc }) {
        const QString entry = AddressFieldChecker::firstInvalidEntry(line->text());
        if (!entry.isEmpty()) {
            return entry;
        }
    }
    return QString();
}

Receivers::Entries SendMailForm::allReceivers() const
{
    // Every entry once, whoever it belongs to: nothing to ask the registry.
    return Receivers::group(m_ui->lineEditTo->text(), m_ui->lineEditCc->text(), m_ui->lineEditBcc->text(),
        QStringList(), [](const QString&) { return false; })
        .getAllReceivers();
}
