// Filling the compose window: the senders, a new message's recipients and subject, and a
// stored message reopened, answered or forwarded.
#include "ui/compose/sendmailform.h"

#include "engine/manager.h"
#include "secure/networkaccessmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "share/tools/recipientreader.h"
#include "ui/common/common.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/plaintexthtml.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWebPage>
#include <QWebView>

#include <algorithm>

static Log::Logger l("SendMailForm");

namespace {
// The id of the signature block the editor inserts.
const char kSignatureId[] = "brevant-signature";
// The box the quoted message is in: its style reaches nothing outside it, in the editor and in the
// letter stored and sent.
const char kQuoteBoxId[] = "quoted-message";

// The HTML of a stored message, its plain text made HTML when it has none.
QString bodyHtml(const Email& email)
{
    if (!email.emailHtml().isEmpty()) {
        return email.emailHtml();
    }
    return plainTextHtml(email.emailText());
}

// The source's header words in the quote: words, shown as outside words are (OutsideText), so
// that none turns the client's words or the user's own letter round.
QString quotedHeaderWords(const QString& words, int maxLength = OutsideText::kMaxLineLength)
{
    return HtmlSanitizer::escape(OutsideText::shown(words, maxLength));
}

// The subject of an answer: the prefix in front, unless the subject already begins with one
// of the same kind ("Re: x" answered again stays "Re: x", in whatever case it was written).
QString answerSubject(SendMailForm::MessageType type, const QString& subject)
{
    static const QRegularExpression reply(QStringLiteral("^\\s*re\\s*:"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression forward(
        QStringLiteral("^\\s*fwd?\\s*:"), QRegularExpression::CaseInsensitiveOption);
    const bool forwarding = type == SendMailForm::Forward;
    if ((forwarding ? forward : reply).match(subject).hasMatch()) {
        return subject;
    }
    return (forwarding ? QStringLiteral("FWD: ") : QStringLiteral("RE: ")) + subject;
}

} // namespace

void SendMailForm::fillProfiles(int profileId)
{
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "fillProfiles(): Can't retrieve active profiles list from db";
    }
    m_ui->comboBoxFrom->clear();
    // The first account added becomes the sender: a window opened for no account in particular
    // (the address book, a mail link, nothing selected) has one as any other.
    for (const Profile& profile : profiles) {
        m_ui->comboBoxFrom->addItem(profile.email(), profile.id());
    }
    const int preferred = profileId > 0 ? m_ui->comboBoxFrom->findData(profileId) : -1;
    if (preferred >= 0) {
        m_ui->comboBoxFrom->setCurrentIndex(preferred);
    }
}

bool SendMailForm::accountToWriteFrom(QWidget* parent)
{
    bool ok = false;
    const bool none = Manager::instance()->activeProfilesList(&ok).isEmpty();
    if (!ok || !none) {
        // Unreadable, the window opens all the same: a draft of it still finds its account then.
        return true;
    }
    DialogSeam::messageBox(parent, QMessageBox::Information, QCoreApplication::applicationName(), noAccountText(),
        QMessageBox::Ok, QMessageBox::Ok);
    return false;
}

QString SendMailForm::noAccountText()
{
    return tr("There is no account to write from. Please add an account first.");
}

bool SendMailForm::selectAccount(int profileId)
{
    fillProfiles(0);
    const int index = m_ui->comboBoxFrom->findData(profileId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_ui->comboBoxFrom->setCurrentIndex(index >= 0 ? index : (m_ui->comboBoxFrom->count() > 0 ? 0 : -1));
    return index >= 0;
}

void SendMailForm::setBody(const QString& html, const Email& from)
{
    // Remote images of a stored message load only as its own setting and the application's allow.
    bool ok = false;
    const bool allowedForAll = Manager::instance()->applicationSettings(&ok).isRemoteContentAllowed();
    if (auto* access = qobject_cast<NetworkAccessManager*>(m_editor->webView()->page()->networkAccessManager())) {
        access->setBlockState(from.isRemoteContentBlocked() && !(ok && allowedForAll));
    }
    m_editor->setHtml(html, QUrl::fromLocalFile(filesDirPath()));
    m_store->setQuotedSources(m_editor->inlineImages());
}

void SendMailForm::listStoredAttachments(int emailId)
{
    m_oldAttachments = Manager::instance()->attachmentsList(emailId, Attachment::Regular);
    QStringList missing;
    for (const Attachment& attachment : qAsConst(m_oldAttachments)) {
        if (!addStoredAttachmentToTree(attachment)) {
            missing << attachment.name();
        }
    }
    m_store->setOldAttachments(m_oldAttachments);
    tellMissingAttachments(emailId, missing);
}

void SendMailForm::setMessage(int emailId)
{
    m_newMessage = false;
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || !email.isValid()) {
        l.error(this) << "Can't retrieve email with id:" << emailId;
        return;
    }
    m_email = email;
    m_store->setLoaded(email, email.type() == Drafts || email.type() == Outbox, false);
    selectAccount(email.profileId());
    setImportanceButtons(email.importance());
    QString to;
    QString cc;
    QString bcc;
    // As typed: display names and entries still without an address too.
    Receivers::lines(Manager::instance()->addressesList(emailId), &to, &cc, &bcc);
    m_ui->lineEditTo->setText(to);
    m_ui->lineEditCc->setText(cc);
    m_ui->lineEditBcc->setText(bcc);
    m_ui->lineEditSubject->setText(email.subject());
    // A stored draft or Outbox message may come from an imported mailbox: its HTML goes in as
    // received HTML does, but on a page of its own, without a box; a quote in it keeps the box it
    // was stored with. The editor still finds the message's own signature block by its id.
    QString html = HtmlSanitizer::sanitize(bodyHtml(email));
    html.replace(QStringLiteral("id=\"%1%2\"").arg(QLatin1String(HtmlSanitizer::kIdPrefix), QLatin1String(kSignatureId)),
        QStringLiteral("id=\"%1\"").arg(QLatin1String(kSignatureId)));
    setBody(html, email);
    listStoredAttachments(emailId);
    lockLoadedMessage();
    setWindowModified(false);
    activateButton();
}

void SendMailForm::setMessage(int emailId, SendMailForm::MessageType type)
{
    m_messageType = type;
    m_newMessage = true;
    bool ok = false;
    const Email source = Manager::instance()->email(emailId, &ok);
    if (!ok || !source.isValid()) {
        l.error(this) << "Can't retrieve email with id:" << emailId;
        return;
    }
    m_email = source;
    m_store->setLoaded(source, false, type == Reply || type == ReplyAll);
    const QString own = selectAccount(source.profileId()) ? m_ui->comboBoxFrom->currentText() : QString();
    if (type == Reply || type == ReplyAll || type == Forward) {
        m_ui->lineEditSubject->setText(answerSubject(type, source.subject()));
    }
    const QList<Address> addresses = Manager::instance()->addressesList(emailId);
    if (type == Reply) {
        m_ui->lineEditTo->setText(source.fromAddress());
    } else if (type == ReplyAll) {
        // Addresses compared as read: a received row holds its whole entry, and a name may look
        // like an address.
        QList<Address> rows = addresses;
        const QString sender = RecipientReader::readStored(source.fromAddress()).address;
        for (int i = 0; i < rows.size() && rows.size() > 1;) {
            if (rows.at(i).type() == Address::To && !sender.isEmpty()
                && RecipientReader::readStored(rows.at(i).address()).address == sender) {
                rows.removeAt(i);
            } else {
                ++i;
            }
        }
        QString to;
        QString cc;
        QString bcc;
        convertAddressesListToStrings(rows, &to, &cc, &bcc, own);
        const QList<RecipientReader::Entry> toEntries = RecipientReader::read(to);
        const bool senderInTo = std::any_of(toEntries.cbegin(), toEntries.cend(),
            [&sender](const RecipientReader::Entry& entry) { return !sender.isEmpty() && entry.address == sender; });
        if (to.isEmpty()) {
            to = source.fromAddress();
        } else if (!senderInTo) {
            to = source.fromAddress() + QStringLiteral(", ") + to;
        }
        m_ui->lineEditTo->setText(to);
        m_ui->lineEditCc->setText(cc);
        m_ui->lineEditBcc->setText(bcc);
    } else if (type == Forward) {
        listStoredAttachments(emailId);
    }
    QString allTo;
    QString unusedCc;
    QString unusedBcc;
    convertAddressesListToStrings(addresses, &allTo, &unusedCc, &unusedBcc, QString());
    const bool sent = source.sendingDate().isValid();
    const QString header = QStringLiteral("<br><b>From: </b>") + quotedHeaderWords(source.fromAddress())
        + QStringLiteral("<br>") + (sent ? QStringLiteral("<b>Sent: </b>") : QStringLiteral("<b>Received: </b>"))
        + (sent ? source.sendingDate() : source.receivedDate()).toLocalTime().toString(Qt::TextDate)
        + QStringLiteral("<br><b>To: </b>") + quotedHeaderWords(allTo, OutsideText::kMaxScreenLength)
        + QStringLiteral("<br><b>Subject: </b>") + quotedHeaderWords(source.subject()) + QStringLiteral("<br><br>");
    const Profile profile = Manager::instance()->profile(source.profileId(), &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve profile with id:" << source.profileId();
        return;
    }
    // The quoted message is received text: it goes in sanitised, so nothing of it runs in the editor,
    // and in a box of its own, so that its style stays in the quote.
    QString body = QStringLiteral("<br><hr width=\"100%\" size=\"1\" />")
        + QStringLiteral("<blockquote style=\"border-left: 1px #ccc solid; padding: 10px; \">") + header
        + HtmlSanitizer::sanitizeInBox(bodyHtml(source), QLatin1String(kQuoteBoxId)) + QStringLiteral("</blockquote>")
        + QStringLiteral("<br><hr width=\"100%\" size=\"1\" />");
    if (profile.signatureIdRepliesForwards() > 0) {
        body += signatureHtml(profile.signatureIdRepliesForwards());
    }
    setBody(body, source);
    lockLoadedMessage();
    setWindowModified(false);
    m_ui->saveToDraftButton->setEnabled(false);
    activateButton();
    m_editor->setFocus();
    if (type == Forward) {
        m_ui->lineEditTo->setFocus();
    }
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

void SendMailForm::setMailLink(const MailLink& link)
{
    m_ui->lineEditTo->setText(link.to);
    m_ui->lineEditCc->setText(link.cc);
    m_ui->lineEditBcc->setText(link.bcc);
    if (!link.body.isEmpty()) {
        // Words of a message's link: text, never markup.
        m_editor->setHtml(plainTextHtml(link.body), QUrl::fromLocalFile(filesDirPath()));
        processSenderChanged(m_ui->comboBoxFrom->currentIndex());
    }
    if (!link.subject.isEmpty()) {
        setSubject(link.subject);
    }
}

int SendMailForm::getEmailId() const
{
    return m_email.id();
}

void SendMailForm::setMessageIdRelatedValues(Email* email)
{
    m_store->setMessageIdRelatedValues(email);
}
