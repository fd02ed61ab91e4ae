/*
 * Shows the invitation as it will be mailed and drives its sending from inside a wizard page. The
 * address list arrives through processInviteEmails(), and the inviter's name is read from the
 * wizard field "from". The first Finish does not close the wizard: validatePage() starts the
 * InvitesSender and refuses, and progress, failures and completion then come back as signals. Only
 * onAllSent() sets m_invitesSent and accepts the wizard, while a refused retry leads through
 * error(), which cancels the sender and leaves the page open.
 */
#include "ui/contactsimport/templatewizardpage.h"

#include "contactsimport/invitessender.h"
#include "share/registry/registryreply.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWizard>

namespace {
Log::Logger l("TemplateWizardPage");

const char kEmailTemplate[]
    = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /><title></title></head><body>"
      "Hello, <br/><br/>"
      "<strong>%1</strong> has invited you to join them in using BrevantMail's free secure email service so that "
      "all of your communications are private.    <br/><br/>"
      "Privacy is an essential element of human liberty.  Help <strong>%2</strong> stop the snoops, spies and "
      "data miners and take back your privacy.  <br/><br/>"
      "<p><a href=\"https://www.brevant.example/\">More Info</a></p>"
      "<p><a href=\"https://www.brevant.example/quick-start\">Sign-Up Now</a></p>"
      "The BrevantMail Team <br/><br/>"
      "Like us on <a href=\"https://www.facebook.com/BrevantMail\">Facebook</a><br/>"
      "Follow us on <a href=\"https://twitter.com/BrevantMail\">Twitter</a><br/>"
      "</body></html>";

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    DialogSeam::messageBox(parent, icon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

TemplateWizardPage::TemplateWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_emailTextBrowser(new QTextBrowser(this))
    , m_sender(new InvitesSender(this))
{
    setObjectName(QStringLiteral("templateWizardPage"));
    setTitle(tr("Invite Your Contacts"));
    setSubTitle(tr("The following is the email invite that will be sent"));
    m_emailTextBrowser->setObjectName(QStringLiteral("emailTextBrowser"));
    m_emailTextBrowser->setReadOnly(true);
    m_emailTextBrowser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_emailTextBrowser);
    connect(m_sender, &InvitesSender::progressChanged, this, &TemplateWizardPage::onProgressChanged);
    connect(m_sender, &InvitesSender::allSent, this, &TemplateWizardPage::onAllSent);
    connect(m_sender, &InvitesSender::batchFailed, this, &TemplateWizardPage::askUserAboutError);
}

// The first placeholder takes the whole name and the second the part before the first blank:
// "First Last" gives "First Last" and "First". A name without a blank is used whole in both
// places, and one that starts with a blank gives an empty second part.
QString TemplateWizardPage::invitationHtml(const QString& senderName)
{
    const int blank = senderName.indexOf(QLatin1Char(' '));
    const QString firstWord = blank < 0 ? senderName : senderName.left(blank);
    // One pass: a placeholder typed in the name stays as typed. The name shows as written: the
    // preview reads no markup of it (a link, an image or a local file it names).
    return QString::fromUtf8(kEmailTemplate).arg(senderName.toHtmlEscaped(), firstWord.toHtmlEscaped());
}

// QWizard calls this when the page is entered by Next, so the preview follows a name changed on an
// earlier page.
void TemplateWizardPage::initializePage()
{
    m_emailTextBrowser->setHtml(invitationHtml(field(QStringLiteral("from")).toString()));
}

// Replaces the earlier list rather than adding to it; sendInvites() reads it when Finish is
// pressed, so it has to be set before then.
void TemplateWizardPage::processInviteEmails(QStringList emails)
{
    m_emails = emails;
}

// Returning false keeps the wizard open while the sending runs on through signals. The true branch
// is reached once onAllSent() has set the flag.
bool TemplateWizardPage::validatePage()
{
    if (m_invitesSent) {
        return true;
    }
    sendInvites();
    return false;
}

void TemplateWizardPage::sendInvites()
{
    if (!m_sender->send(field(QStringLiteral("from")).toString(), m_emails)) {
        showBox(this, QMessageBox::Warning,
            tr("Invitations can be sent only to valid email addresses. Please, go back and untick the others."));
        return;
    }
    // The dialog is made once and reused by a later attempt; after error() the pointer is null and
    // a new one is made.
    if (!m_progressDialog) {
        m_progressDialog = new QProgressDialog(this);
        connect(m_progressDialog, &QProgressDialog::canceled, this, &TemplateWizardPage::invitesCanceled);
    }
    m_progressDialog->setLabelText(tr("Sending invites, please wait a few seconds..."));
    m_progressDialog->setMaximum(m_sender->total());
    m_progressDialog->setValue(0);
    m_progressDialog->setModal(true);
    m_progressDialog->show();
}

void TemplateWizardPage::onProgressChanged(int done, int)
{
    if (m_progressDialog) {
        // The dialog is modal, so setValue() also processes pending events, and other slots of
        // this page may run inside this call.
        m_progressDialog->setValue(done);
    }
}

void TemplateWizardPage::onAllSent()
{
    if (m_progressDialog) {
        m_progressDialog->close();
    }
    showBox(this, QMessageBox::Information, tr("On all checked emails have been successfully sent invites"));
    // Must precede accept(): QWizard validates the current page again while accepting, and with
    // the flag still false validatePage() would start a second sending.
    m_invitesSent = true;
    wizard()->accept();
}

void TemplateWizardPage::askUserAboutError(BrevantMail::RegistryReply* reply, const QString& errorText)
{
    if (m_progressDialog) {
        // Hidden, not closed: closing a QProgressDialog emits canceled, which would cancel the
        // whole sending before the user has answered.
        m_progressDialog->hide();
    }
    // Another failure may be answered while this question is open: the reply is only compared, never used,
    // once that answer gave everything up.
    const QPointer<BrevantMail::RegistryReply> failed = reply;
    const QMessageBox::StandardButton answer = DialogSeam::messageBoxWithDetails(nullptr, QMessageBox::Question,
        QString(), tr("Invite failed"), tr("Invite wasn't sent. Do you want to repeat?"),
        tr("Error text: ") + errorText, QMessageBox::Retry | QMessageBox::Cancel);
    // Any answer but Retry, closing the question included, gives up the whole sending and not just
    // this batch.
    if (answer != QMessageBox::Retry) {
        error();
        return;
    }
    // The reply was destroyed while the question was open, so nothing is left to retry.
    if (!failed) {
        return;
    }
    m_sender->retry(failed);
    if (m_progressDialog && m_sender->outstanding() > 0) {
        m_progressDialog->show();
    }
}

void TemplateWizardPage::error()
{
    l.warn(this) << "Invitations given up";
    if (m_progressDialog) {
        m_progressDialog->close();
        m_progressDialog->deleteLater();
        // Cleared at once, since deleteLater() destroys the dialog only when control is back in
        // the event loop; until then the other slots must not find it.
        m_progressDialog = nullptr;
    }
    invitesCanceled();
    showBox(this, QMessageBox::Warning, tr("An error occurred, please try again later"));
}

void TemplateWizardPage::invitesCanceled()
{
    m_sender->cancel();
}
