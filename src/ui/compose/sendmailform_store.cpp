// Storing the compose window's message as a draft or an outbox message.
#include "ui/compose/sendmailform.h"

#include "database/dbmanager.h"
#include "database/publickey.h"
#include "engine/manager.h"
#include "engine/storewriter.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/common.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItemModel>

#include <utility>

static Log::Logger l("SendMailForm");

// Copies everything to be written out of the widgets at once, so the write job needs nothing from
// the window. With no sender chosen, currentData is empty and profileId comes out as 0, a case
// storingAccount settles.
ComposeStore::Content SendMailForm::composedContent() const
{
    ComposeStore::Content content;
    content.profileId = m_ui->comboBoxFrom->currentData(Qt::UserRole).toInt();
    content.from = m_ui->comboBoxFrom->currentText();
    content.subject = m_ui->lineEditSubject->text();
    content.html = m_editor->toHtml();
    content.plainText = m_editor->toPlainText();
    content.imageSources = m_editor->inlineImages();
    content.importance = getImportanceFromButtons();
    // The model may be null, which counts as no attachments: the test comes first in the
    // condition, so rowCount is not reached then.
    for (int row = 0; m_attachmentsModel && row < m_attachmentsModel->rowCount(); ++row) {
        const QStandardItem* item = m_attachmentsModel->item(row, 0);
        if (item) {
            // A new file is stored from the window's own copy of it, whatever became of the original.
            const QString copy = item->data(AttachmentCopyRole).toString();
            content.attachments << ComposeStore::Item { item->data(AttachmentNameRole).toString(),
                copy.isEmpty() ? item->data(AttachmentPathRole).toString() : copy,
                item->data(AttachmentStoredRole).toBool(), item->data(AttachmentIdRole).toInt() };
        }
    }
    return content;
}

// Runs in the write job, through the step made in saveMail. The first key that cannot be stored
// ends it with false; an empty list gives true.
bool SendMailForm::storePublicKeys(DbManager& db, const QList<QByteArray>& keys, int emailId)
{
    for (const QByteArray& pem : keys) {
        PublicKey key(emailId, pem);
        if (!db.addPublicKey(&key)) {
            l.error(nullptr) << "Can't store a public key of message" << emailId;
            return false;
        }
    }
    return true;
}

bool SendMailForm::senderIsStored() const
{
    const int profileId = m_ui->comboBoxFrom->currentData(Qt::UserRole).toInt();
    bool ok = false;
    // An id of 0, as from an empty combo box, is not looked up. ok is read last, after profile()
    // has had the chance to set it.
    return profileId > 0 && Manager::instance()->profile(profileId, &ok).isValid() && ok;
}

// Settles the account the message is written under. The content changes only in the fallback for
// drafts, where profileId and from are replaced together; on false it is left alone and why, if
// given, gets the text for the user.
bool SendMailForm::storingAccount(EmailType type, ComposeStore::Content* content, QString* why) const
{
    if (senderIsStored()) {
        return true;
    }
    if (type != Drafts) {
        if (why) {
            *why = senderGoneText();
        }
        return false;
    }
    // A draft is kept whatever its From line holds (no account there, or one removed meanwhile).
    QList<Profile> accounts = Manager::instance()->activeProfilesList();
    // Active accounts go first. With none active but 4 and 7 stored in that order, the draft goes
    // under 4.
    if (accounts.isEmpty()) {
        accounts = Manager::instance()->profilesList();
    }
    if (accounts.isEmpty()) {
        if (why) {
            *why = noAccountText();
        }
        return false;
    }
    l.info(this) << "No stored account in From: the draft is kept under account" << accounts.first().id();
    content->profileId = accounts.first().id();
    content->from = accounts.first().email();
    return true;
}

QString SendMailForm::senderGoneText()
{
    return tr("The account in From no longer exists. Please check the sender and send the message again.");
}

// Calls come in pairs over the same content: saveMail holds the files before the write is queued,
// and the job releases them afterwards. Items already stored are passed over both times, so the
// pairs match.
void SendMailForm::holdAttachedCopies(const ComposeStore::Content& content, bool hold)
{
    for (const ComposeStore::Item& item : content.attachments) {
        if (!item.stored) {
            if (hold) {
                HeldFiles::hold(item.path);
            } else {
                HeldFiles::release(item.path);
            }
        }
    }
}

// Runs store in the writer's job, then ended with its result. In between m_storing is set and the
// window disabled, so saveMail starts no second write. store must not touch the window, which may
// be gone by then.
void SendMailForm::handStore(
    std::function<bool(DbManager& db, ComposeStore& store)> store, std::function<void(bool stored)> ended)
{
    // The letter as it is now is stored: nothing of it changes meanwhile.
    m_storing = true;
    setEnabled(false);
    const std::shared_ptr<ComposeStore> held = m_store;
    // The store's last hold goes on this thread: a window gone meanwhile drops its answer here.
    Manager::instance()->storeWriter()->write(
        [held, store = std::move(store)](DbManager& db) {
            StoreWriter::Outcome outcome;
            outcome.ok = store(db, *held);
            return outcome;
        },
        [form = QPointer<SendMailForm>(this), held, ended = std::move(ended)](const StoreWriter::Outcome& outcome) {
            if (!form) {
                return;
            }
            form->m_storing = false;
            form->setEnabled(true);
            // Read and cleared before ended runs: a request to close counts for this write alone,
            // and after a failed one the window stays open.
            const bool closing = std::exchange(form->m_closeWhenStored, false);
            ended(outcome.ok);
            // ended may have closed the window already, as sendMail and saveToDraft do, or the
            // window may have been destroyed during it, so both are tested again.
            if (form && outcome.ok && closing && form->isVisible()) {
                form->close();
            }
            if (form) {
                emit form->storeEnded(outcome.ok);
            }
        });
}

// Has the store lock the loaded message in the writer's job. The answer ignores the outcome:
// activateButton runs either way, provided the window still exists and is neither new, storing nor
// edited.
void SendMailForm::lockLoadedMessage()
{
    const std::shared_ptr<ComposeStore> store = m_store;
    Manager::instance()->storeWriter()->write(
        [store](DbManager& db) {
            StoreWriter::Outcome outcome;
            outcome.ok = store->lockLoaded(db);
            return outcome;
        },
        [form = QPointer<SendMailForm>(this), store](const StoreWriter::Outcome&) {
            // Edited since, the window's change tracking has set the buttons.
            if (form && !form->m_newMessage && !form->m_storing && !form->isWindowModified()) {
                form->activateButton();
            }
        });
}

void SendMailForm::unlockLoadedMessage()
{
    const std::shared_ptr<ComposeStore> store = m_store;
    // The empty answer still captures the store, so the job does not drop the last reference when
    // the window is gone.
    Manager::instance()->storeWriter()->write(
        [store](DbManager& db) {
            store->unlockLoaded(db);
            return StoreWriter::Outcome();
        },
        [store](const StoreWriter::Outcome&) {});
}

// The common path of sending and of saving a draft. ended is called from the answer, or at once
// when no account can be used; a call during a running write is dropped without calling it.
void SendMailForm::saveMail(EmailType type, const StoreEnded& ended)
{
    if (m_storing) {
        return;
    }
    ComposeStore::Content content = composedContent();
    QString why;
    if (!storingAccount(type, &content, &why)) {
        ended(false, why);
        return;
    }
    const Receivers::Entries receivers = allReceivers();
    // Without its keys a message meant for them would go out readable: they are stored in the
    // message's own transaction, so without them nothing is stored (a reopened message stays as it was).
    ComposeStore::Step keys;
    if (type != Drafts) {
        keys = [pems = m_publicKeys.values()](DbManager& db, int emailId) { return storePublicKeys(db, pems, emailId); };
    }
    m_publicKeys.clear();
    // Shared by the two callbacks: the job writes the message's id and the answer reads it. 0
    // means not stored.
    auto id = std::make_shared<int>(0);
    holdAttachedCopies(content, true);
    handStore(
        [content, type, receivers, keys, id](DbManager& db, ComposeStore& store) {
            *id = store.saveMail(db, content, type, receivers, keys);
            // Released whether or not the message was stored, as the job is done with the files
            // either way.
            holdAttachedCopies(content, false);
            return *id > 0;
        },
        [this, type, id, ended, profileId = content.profileId](bool stored) {
            if (!stored) {
                ended(false, m_store->failure().isEmpty() ? tr("The message could not be stored.") : m_store->failure());
                return;
            }
            unlockLoadedMessage();
            m_oldAttachments = m_store->oldAttachments();
            // Cleared before ended, which closes the window, so that closing meets an unmodified
            // one.
            setWindowModified(false);
            m_ui->saveToDraftButton->setEnabled(false);
            if (type == Drafts) {
                emit draftSaved();
            } else {
                // The account is the one the message was stored under, captured from the content
                // rather than read from the combo box again.
                Manager::instance()->sendMessage(profileId, *id);
                emit messageSent();
            }
            ended(true, QString());
        });
}

// On failure the window stays open behind the warning, with the message still in it.
void SendMailForm::sendMail()
{
    saveMail(Outbox, [this](bool stored, const QString& why) {
        if (stored) {
            close();
            return;
        }
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(), why,
            QMessageBox::Ok, QMessageBox::Ok);
    });
}

// Names a.txt and b.txt give "a.txt", "b.txt", with the quotes; an empty list gives an empty
// string.
QString SendMailForm::attachmentNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names) {
        quoted << QStringLiteral("\"%1\"").arg(OutsideText::shown(name));
    }
    return quoted.join(QStringLiteral(", "));
}

void SendMailForm::tellUnreadAttachments()
{
    const QStringList unread = m_store->unreadAttachments();
    if (unread.isEmpty()) {
        return;
    }
    DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
        tr("The draft was saved without the file of %1: it could no longer be read.").arg(attachmentNames(unread)),
        QMessageBox::Ok, QMessageBox::Ok);
}

void SendMailForm::saveToDraft()
{
    saveMail(Drafts, [this](bool stored, const QString& why) {
        if (stored) {
            // Told before close(), while the window is still there as the box's parent.
            tellUnreadAttachments();
            close();
            return;
        }
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(), why,
            QMessageBox::Ok, QMessageBox::Ok);
    });
}
