// The compose window's signature menu: the stored signatures put into the body as its
// signature block, and the sender's new-message signature when the sender changes.
#include "ui/compose/sendmailform.h"
#include "ui/signatures/managesignaturesdialog.h"
#include "share/tools/controls/dialogseam.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QMenu>

static Log::Logger l("SendMailForm");

namespace {

const char kSignatureBlock[] = "<br><div class=sig>--<br>%1</div><br>";

} // namespace

void SendMailForm::initSignaturesMenu()
{
    m_signaturesMenu = new QMenu(m_ui->signatureButton);
    m_ui->signatureButton->setMenu(m_signaturesMenu);
    connect(m_signaturesMenu, &QMenu::aboutToShow, this, &SendMailForm::createSignaturesMenu);
    connect(m_signaturesMenu, &QMenu::triggered, this, &SendMailForm::processSignatureMenuAction);
}

void SendMailForm::showSignaturesMenu()
{
    m_signaturesMenu->exec(m_ui->signatureButton->mapToGlobal(QPoint(0, m_ui->signatureButton->height())));
}

void SendMailForm::createSignaturesMenu()
{
    m_signaturesMenu->clear();
    bool ok = false;
    const QList<Signature> signatures = Manager::instance()->signaturesList(&ok);
    for (const Signature& signature : signatures) {
        m_signaturesMenu->addAction(signature.name())->setData(signature.id());
    }
    m_signaturesMenu->addSeparator();
    m_signaturesMenu->addAction(tr("Signatures..."))->setData(0);
}

void SendMailForm::processSignatureMenuAction(QAction* action)
{
    if (!action) {
        return;
    }
    const int id = action->data().toInt();
    if (id > 0) {
        insertSignature(id);
    } else if (id == 0) {
        showSignatureManager();
    }
}

void SendMailForm::insertSignature(int signatureId)
{
    bool ok = false;
    const Signature signature = Manager::instance()->signature(signatureId, &ok);
    // A signature deleted meanwhile reads as an empty record: the body keeps its block then.
    if (!ok || !signature.isValid()) {
        l.error(this) << "Can't retrieve Profile with id =" << signatureId << "from db";
        return;
    }
    m_editor->appendSignature(signature.html());
}

void SendMailForm::removeSignature()
{
    m_editor->removeSignature();
}

QString SendMailForm::signatureHtml(int signatureId)
{
    bool ok = false;
    const Signature signature = Manager::instance()->signature(signatureId, &ok);
    if (!ok || !signature.isValid()) {
        l.error(this) << "Can't retrieve Profile with id =" << signatureId << "from db";
        return QString();
    }
    return QString::fromLatin1(kSignatureBlock).arg(signature.html());
}

void SendMailForm::showSignatureManager()
{
    // The menu reads the list afresh when it next opens; the body stays as it is.
    ManageSignaturesDialog dialog(this);
    dialog.setDefaultProfile(m_ui->comboBoxFrom->currentData(Qt::UserRole).toInt());
    DialogSeam::exec(&dialog);
}

void SendMailForm::processSenderChanged(int senderIndex)
{
    // The list emptied before it is filled anew: no sender to take a signature from.
    if (senderIndex < 0) {
        return;
    }
    const int profileId = m_ui->comboBoxFrom->itemData(senderIndex, Qt::UserRole).toInt();
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok) {
        l.error(this) << "Cannot retrieve profile with id: " << profileId;
        return;
    }
    if (profile.signatureIdNewMessages() < 1) {
        removeSignature();
    } else {
        insertSignature(profile.signatureIdNewMessages());
    }
}
