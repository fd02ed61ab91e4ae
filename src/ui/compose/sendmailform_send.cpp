// Sending: the recipients' public keys looked up and the split messages stored.
#include "ui/compose/sendmailform.h"

#include "database/dbmanager.h"
#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "ui/common/backgroundcall.h"
#include "ui/compose/publickeylookup.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>

// Takes a click on Send from its checks to stored and queued messages. A sender that is neither
// Pro nor HIPAA goes straight to sendMail(); otherwise the recipients are classified in the
// background, their public keys are requested, and the answer comes back through signals to
// receivePublicKeyFinished(). That method stores at once when all or none of the keys came, and
// passes on the addresses without one when only some did. The steps share m_receivers,
// m_publicKeys and m_memberKinds, filled afresh for each click, while m_sendRound tells a current
// background answer from one given up.
static Log::Logger l("SendMailForm");

namespace {

// Kept beside the profile id, which fillProfiles() stores in the same combo item under
// Qt::UserRole.
const int kHipaaRole = Qt::UserRole + 1;

// A question with our own labels on Yes and No; true for Yes.
bool askYesNo(const QString& text, const QString& yes, const QString& no)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
        QMessageBox::Yes | QMessageBox::No);
    // Only the labels change: the box still answers with the standard button, so the comparison
    // below holds whatever the wording or language.
    box.button(QMessageBox::Yes)->setText(yes);
    box.button(QMessageBox::No)->setText(no);
    return DialogSeam::exec(&box) == QMessageBox::Yes;
}

} // namespace

bool SendMailForm::checkForEmptyBody()
{
    // Spaces and line breaks alone count as empty, since simplified() reduces them to nothing.
    if (!m_editor->toPlainText().simplified().isEmpty()) {
        return true;
    }
    return DialogSeam::messageBox(this, QMessageBox::Question, tr("Empty message"),
               tr("You are going to send message with empty body.\nSend anyway?"),
               QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void SendMailForm::onSendBtnClicked()
{
    // A click while the registry is still asked (Ctrl+Return behind the busy dialog) waits for it.
    if (m_classifying || (m_keyLookup && m_keyLookup->isRunning())) {
        return;
    }
    // The sender's account removed while the letter was written: the list shows those there are now.
    if (!senderIsStored()) {
        // The refreshed list may now show another sender, so the click ends here and the user sees
        // who would send before trying again.
        fillProfiles(0);
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            m_ui->comboBoxFrom->count() > 0 ? senderGoneText() : noAccountText(), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Only what is sent must be addresses (a draft keeps anything typed): the refusal names the entry.
    const QString notAnAddress = firstRecipientNotAnAddress();
    if (!notAnAddress.isEmpty()) {
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            ComposeStore::notAnAddressText(notAnAddress), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (!checkForEmptyBody()) {
        return;
    }
    // What an earlier click left behind must go before any path below: receivePublicKeyFinished()
    // compares the sizes of these containers, and processReceivers() reads the member kinds.
    m_receivers.clear();
    m_publicKeys.clear();
    m_memberKinds.clear();
    bool ok = false;
    const Profile sender = Manager::instance()->profileByEmail(m_ui->comboBoxFrom->currentText(), &ok);
    // A profile that could not be read does not take this short way; it goes through the lookup
    // and is read again in receivePublicKeyFinished().
    if (ok && !sender.isProAccount() && !sender.isHipaaAccount()) {
        sendMail();
        return;
    }
    // The number this click's background answer must still match. If click 1 is abandoned the
    // counter becomes 2 and the next click gets 3, so a late answer to 1 is dropped.
    const int round = ++m_sendRound;
    QProgressDialog* busy
        = showBusyDialog(this, tr("Please wait until public keys are retrieved..."), [this] { abandonKeyLookup(); });
    connect(this, &SendMailForm::receivedKeysFinished, busy, [busy] { closeBusyDialog(busy); });
    const bool hipaa = ok && sender.isHipaaAccount();
    // The address of an entry is the one in its angle brackets, whatever its name holds.
    QStringList addresses;
    for (const QLineEdit* line : { m_ui->lineEditTo, m_ui->lineEditCc, m_ui->lineEditBcc }) {
        for (const RecipientReader::Entry& entry : RecipientReader::read(line->text())) {
            if (entry.isAddress()) {
                addresses << entry.address;
            }
        }
    }
    // Which recipients are members may take the registry's whole time-out to learn: it is
    // asked off the window's thread, which goes on painting behind the busy dialog.
    m_classifying = true;
    runInBackground(
        this, [addresses] { return memberKinds(addresses); },
        [this, addresses, hipaa, round](const QHash<QString, MemberKind>& kinds) {
            // Returns before m_classifying is touched, because by now the flag may belong to a
            // newer click.
            if (round != m_sendRound) {
                return;
            }
            m_classifying = false;
            m_memberKinds = kinds;
            for (const QString& address : addresses) {
                // For a HIPAA sender only members are asked for keys. Repeated addresses are
                // skipped because the number of keys is later compared with the number of
                // receivers: a in To and again in Cc counts once.
                if ((hipaa && !kinds.value(address).member) || m_receivers.contains(address)) {
                    continue;
                }
                m_receivers << address;
            }
            requestReceiversPublicKeys();
        });
}

// The message stays in the window, unsent; Send starts afresh.
void SendMailForm::abandonKeyLookup()
{
    ++m_sendRound;
    // Reset here because the outdated background answer returns without doing it; left set, it
    // would make onSendBtnClicked() ignore every later click.
    m_classifying = false;
    if (m_keyLookup) {
        m_keyLookup->abort();
    }
}

void SendMailForm::requestReceiversPublicKeys()
{
    // Created and connected once, then reused by later clicks; connecting again each time would
    // run the handlers several times for one reply.
    if (!m_keyLookup) {
        m_keyLookup = new PublicKeyLookup(this);
        connect(m_keyLookup, &PublicKeyLookup::finished, this, &SendMailForm::handleRegistryReply);
        connect(m_keyLookup, &PublicKeyLookup::failed, this, &SendMailForm::handleFailedLookup);
    }
    m_keyLookup->requestReceiversPublicKeys(m_receivers, m_memberKinds);
}

void SendMailForm::handleRegistryReply()
{
    m_publicKeys = m_keyLookup->publicKeys();
    // Closes the busy dialog before the sending goes on, as that may open a question of its own.
    emit receivedKeysFinished();
    emit receiversPublicKeys();
}

void SendMailForm::handleFailedLookup()
{
    // Without keys receivePublicKeyFinished() sees the "none" case, so agreeing to send
    // unencrypted does not lead to a second question about single recipients.
    m_publicKeys.clear();
    emit receivedKeysFinished();
    if (DialogSeam::messageBox(this, QMessageBox::Question, QCoreApplication::applicationName(),
            tr("Can't retrieve public keys! Do You want to send not encrypted email?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    emit receiversPublicKeys();
}

QStringList SendMailForm::receiversWithoutKey() const
{
    QStringList failed;
    for (const QString& address : m_receivers) {
        if (!m_publicKeys.contains(address)) {
            failed << address;
        }
    }
    return failed;
}

void SendMailForm::receivePublicKeyFinished()
{
    bool ok = false;
    const Profile sender = Manager::instance()->profileByEmail(m_ui->comboBoxFrom->currentText(), &ok);
    // With 3 receivers, 0 or 3 keys go straight on, while 2 keys leave one address to ask the user
    // about. No receivers at all, as for a HIPAA sender writing to non-members only, also counts
    // as none.
    const bool allOrNone = m_publicKeys.isEmpty() || m_publicKeys.size() == m_receivers.size();
    if (ok && (sender.isProAccount() || sender.isHipaaAccount())) {
        // Remembered on the sender's item for saveVozivUziMail(), which reads it back to split the
        // recipients.
        m_ui->comboBoxFrom->setItemData(m_ui->comboBoxFrom->currentIndex(), sender.isHipaaAccount(), kHipaaRole);
        if (allOrNone) {
            saveVozivUziMail(QStringList());
            return;
        }
        // Worked out before m_receivers is cleared, since it is built from that list. The keys
        // stay, because saveVozivUziMail() still needs them if the user agrees to send.
        const QStringList failed = receiversWithoutKey();
        m_receivers.clear();
        emit failedVozivUziReceivers(failed);
        return;
    }
    if (allOrNone) {
        sendMail();
        return;
    }
    const QStringList failed = receiversWithoutKey();
    m_receivers.clear();
    m_publicKeys.clear();
    emit failedReceivers(failed);
}

void SendMailForm::processFailedVozivUziReceivers(const QStringList& failed)
{
    if (askYesNo(tr("Some of the recipients don't have public key. Would you like to send them unencrypted email "
                    "or edit list of the recipients? "),
            tr("Send them unencrypted email"), tr("Edit list of the recipients"))) {
        saveVozivUziMail(failed);
    } else {
        highlightAddresses(failed);
    }
    // Comes after the save, which takes its own copy of the keys; when the user chooses to edit
    // the list instead, this is what drops them.
    m_publicKeys.clear();
}

void SendMailForm::processFailedReceivers(const QStringList& failed)
{
    m_publicKeys.clear();
    if (askYesNo(tr("Not all of these recipients can send encrypted email. Do You want to send not encrypted email "
                    "or edit recipient list?"),
            tr("Send not encrypted email"), tr("Edit recipient list"))) {
        sendMail();
    } else {
        highlightAddresses(failed);
    }
}

void SendMailForm::saveVozivUziMail(const QStringList& failed)
{
    if (m_storing) {
        return;
    }
    const int profileId = m_ui->comboBoxFrom->currentData(Qt::UserRole).toInt();
    const bool hipaa = m_ui->comboBoxFrom->currentData(kHipaaRole).toBool();
    const QList<Receivers::Group> groups = processReceivers(failed).split(hipaa);
    for (const Receivers::Group& group : groups) {
        l.debug(this) << group.logText;
    }
    // Content, keys and ids are copied before the job is handed over, so the job itself reads
    // neither the widgets nor m_email.
    const ComposeStore::Content content = composedContent();
    const QList<QByteArray> keys = m_publicKeys.values();
    m_publicKeys.clear();
    const int draftId = m_email.id();
    const int draftProfileId = m_email.profileId();
    // Shared pointers, because the storing job fills these values and the completion handler, a
    // separate lambda with its own captures, reads them.
    auto stored = std::make_shared<QList<int>>();
    auto draftRemoved = std::make_shared<bool>(false);
    // Paired with the scope guard in the job, which lets the copies go on every way out, failure
    // included.
    holdAttachedCopies(content, true);
    handStore(
        [groups, content, keys, draftId, stored, draftRemoved](DbManager& db, ComposeStore& store) {
            const auto letGo = qScopeGuard([&content] { holdAttachedCopies(content, false); });
            // Every message of the click is stored before any is queued: when one cannot be
            // stored, those stored before it are taken back and nothing goes out.
            for (const Receivers::Group& group : groups) {
                const int id = store.createMessage(db, content, group.receivers);
                if (id > 0) {
                    *stored << id;
                }
                // The id is already in the list when its keys are stored, so a message whose keys
                // fail is taken back too: with 7 stored and the keys of 8 failing, both 7 and 8
                // are discarded.
                if (id <= 0 || (group.withKeys && !storePublicKeys(db, keys, id))) {
                    for (int taken : qAsConst(*stored)) {
                        store.discard(db, taken);
                    }
                    stored->clear();
                    return false;
                }
            }
            // The draft it was written from goes: not one deleted or sent meanwhile, nor one the
            // sender has.
            *draftRemoved = store.holdsReopened() && store.reopenedStillStored(db)
                && db.setCompletelyRemoveEmail(draftId);
            return true;
        },
        [this, profileId, draftProfileId, stored, draftRemoved](bool success) {
            // The window stays open with its text and its modified mark, so closing it still
            // offers to save a draft.
            if (!success) {
                DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
                    tr("The message could not be stored, so nothing was sent."), m_store->failure(), QMessageBox::Ok,
                    QMessageBox::Ok);
                return;
            }
            // Uses the draft's own account, which may differ from the sender now chosen in the
            // list.
            if (*draftRemoved) {
                Manager::instance()->cleanRemovedEmails(draftProfileId);
            }
            for (int id : qAsConst(*stored)) {
                Manager::instance()->sendMessage(profileId, id);
            }
            // Must come before close(): closeEvent() would otherwise ask whether to save the
            // message just sent as a draft.
            setWindowModified(false);
            m_ui->saveToDraftButton->setEnabled(false);
            emit messageSent();
            close();
        });
}
