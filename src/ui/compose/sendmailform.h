#pragma once

#include "accounttypeutils.h"
#include "database/address.h"
#include "database/attachment.h"
#include "database/email.h"
#include "database/emailenums.h"
#include "ui/common/maillink.h"
#include "ui/compose/attachedcopies.h"
#include "ui/compose/composestore.h"
#include "ui/compose/receivers.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DbManager;
class QAction;
class QLineEdit;
class QMenu;
class QStandardItemModel;
class PublicKeyLookup;
class WysiwygEditor;
namespace Ui {
class SendMailForm;
}

// Item data of the attachment rows besides AttachmentIdRole (ui/common/common.h): the file's
// path, whether the row is an attachment already stored with the loaded message, and the name
// the message gives it (the row shows it as outside words are shown).
const int AttachmentPathRole = Qt::UserRole + 16;
const int AttachmentStoredRole = Qt::UserRole + 17;
const int AttachmentNameRole = Qt::UserRole + 18;
// The window's own copy of a newly attached file (AttachedCopies), which the letter is stored from.
const int AttachmentCopyRole = Qt::UserRole + 19;

extern const char kSettingsKeyComposeGeometry[];

// The compose window: one top-level window per message being written, owned by the widget
// that opened it. Its code is split by concern: the frame (buttons, change tracking,
// importance, geometry, closing, drops) in sendmailform_frame.cpp, the attachments pane in
// sendmailform_attachments.cpp, the signature menu in sendmailform_signatures.cpp, filling
// the window in sendmailform_setup.cpp, recipients and address checks in
// sendmailform_recipients.cpp, storing in sendmailform_store.cpp and sending in
// sendmailform_send.cpp.
class SendMailForm : public QWidget
{
    Q_OBJECT

public:
    enum MessageType : int { Reply = 0, ReplyAll = 1, Forward = 2, NewMessage = 3 };

    explicit SendMailForm(QWidget* parent);
    ~SendMailForm() override;

    // ---- Filling the window
    // The active accounts' addresses as senders (item data: account id). The first is the sender
    // unless the profile id names another of them; the sender's signature for new messages goes
    // into the text.
    void fillProfiles(int profileId);
    // Whether an account exists to write a new letter from; when none does, the user is told so
    // (before anything is written) and the opener opens no window.
    static bool accountToWriteFrom(QWidget* parent);
    static QString noAccountText();
    // Send refused: the account in From was removed while the letter was written.
    static QString senderGoneText();
    void setMessage(int emailId);
    void setMessage(int emailId, SendMailForm::MessageType type);
    void setToAddress(const QString& addresses);
    void setSubject(const QString& subject);
    // Recipients chosen in the address book; the subject is next to fill.
    void setAddressesFromBook(const QString& addresses);
    // What a mail link holds: its recipients, its text above the sender's signature and, when it
    // has one, its subject.
    void setMailLink(const MailLink& link);
    int getEmailId() const;
    // Message-ID, In-Reply-To and References of a message about to be stored.
    void setMessageIdRelatedValues(Email* email);

    // ---- Frame
    // Send and Save as draft enabled from the fields (after the window was filled).
    void activateButton();
    void setImportanceButtons(MessageImportance importance);
    MessageImportance getImportanceFromButtons() const;
    // At an end of the process that nobody can answer (a logout, a shutdown): what the window
    // holds unsaved is handed to the store writer as a draft without a question (which stores it
    // before the process ends), and the window lets go of the stored message it was filled from.
    void keepUnsavedForEnd();
    // Whether the window's letter is being stored: the window takes no input meanwhile, and a
    // close asked meanwhile waits for the store (the window stays when the letter was refused).
    bool isStoring() const { return m_storing; }

    // ---- Recipients
    bool verifyEmails(QLineEdit* line);
    // Marks the addresses red in the To, Cc and Bcc lines.
    void highlightAddresses(const QStringList& addresses);
    static bool addAddress(const QString& entry, int emailId, Address::AddressType type);
    // The entries of the three lines grouped; `failed` holds bare addresses without key.
    Receivers processReceivers(const QStringList& failed) const;
    // The entries of the three lines, with their kinds of line, in the order typed.
    Receivers::Entries allReceivers() const;
    // The first entry of To, Cc and Bcc that is no address (as the lines colour it); empty when none.
    QString firstRecipientNotAnAddress() const;

    // ---- Storing and sending
    // Runs once a store of the window's letter has ended, on the window's thread: stored, or
    // refused with the user's words for why.
    using StoreEnded = std::function<void(bool stored, const QString& why)>;
    // True when the message may be sent (a body, or the user said so).
    bool checkForEmptyBody();
    void requestReceiversPublicKeys();
    // The busy dialog's Cancel: the recipients' answers are no longer waited for.
    void abandonKeyLookup();

    // ---- Attachments pane
    // A row of the pane. A new file (not stored) is read into a copy of the window's own first;
    // false, and no row, when it cannot be read.
    bool addAttachmentToTree(const QString& name, const QString& path, bool isStored, int attachmentId);
    // Rows for files the user chose or dropped; the user is told of those that cannot be read.
    void attachFiles(const QStringList& paths);
    // A row for an attachment of the stored message the window is filled from; false, and no row,
    // when its file is gone.
    bool addStoredAttachmentToTree(const Attachment& attachment);
    void deleteAttachmentFromTree(const QModelIndex& index);
    static QString getFileNameFromPath(const QString& path);
    // The context menu of the pane for a row (none for empty space); the caller runs it and
    // hands the chosen entry to processAttachmentsMenuAction.
    QMenu* createAttachmentsMenu(const QModelIndex& index);
    void processAttachmentsMenuAction(QAction* action, const QModelIndex& index);

    // ---- Signature menu
    void insertSignature(int signatureId);
    void removeSignature();
    QString signatureHtml(int signatureId);
    QMenu* signaturesMenu() const { return m_signaturesMenu; }

signals:
    // A store of the letter ended (see isStoring()).
    void storeEnded(bool stored);
    void draftSaved();
    void messageSent();
    void closeRequested();
    void mailtoRequested(const QString& toAddress, QString subject);
    void receiversPublicKeys();
    void failedReceivers(const QStringList& addresses);
    void failedVozivUziReceivers(const QStringList& addresses);
    void receivedKeysFinished();

public slots:
    // Stores the message as a draft or outbox message, off the window's thread (the store
    // writer's, behind the changes asked before); `ended` runs once it is stored or refused. A
    // refusal names what went wrong: any part of the message not stored, an attachment whose file
    // could not be copied included. An outbox message is queued for sending once stored.
    void saveMail(EmailType type, const StoreEnded& ended);
    void sendMail();
    void saveToDraft();
    void saveVozivUziMail(const QStringList& failed);
    void addAttachmentsToTree();
    void contextMenuOfAttachmentsTree(const QPoint& pos);
    void openAttachmentWithDefaultProgram(const QModelIndex& index);
    void showHideAttachmentsTree();
    void onSendBtnClicked();
    void showSignatureManager();
    void createSignaturesMenu();
    void showSignaturesMenu();
    void processSignatureMenuAction(QAction* action);
    void processSenderChanged(int senderIndex);
    void onMessageChanged();
    void handleRegistryReply();
    void receivePublicKeyFinished();
    void processFailedReceivers(const QStringList& failed);
    void processFailedVozivUziReceivers(const QStringList& failed);
    void onWysiwygBacktabPressed();
    void slotImportanceHighClicked(bool checked);
    void slotImportanceLowClicked(bool checked);

private slots:
    void handleFailedLookup();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // ---- Frame
    void restoreStateOfUi();
    void saveStateOfUi();
    void setFontSizeForButtons();
    void setToolTipsForHotkeys();
    void connections();
    // ---- Attachments pane
    void initAttachmentsTree();
    // ---- Signature menu
    void initSignaturesMenu();
    // ---- Address completion
    void loadCompleters();
    // ---- Filling, storing and sending
    bool selectAccount(int profileId);
    void setBody(const QString& html, const Email& from);
    void listStoredAttachments(int emailId);
    ComposeStore::Content composedContent() const;
    // Whether the From line names a stored account.
    bool senderIsStored() const;
    // The account the letter is stored under: the From line's while it is stored; a draft, kept
    // whatever that line holds, goes to the first account otherwise. False, with the words for
    // the user, when there is none.
    bool storingAccount(EmailType type, ComposeStore::Content* content, QString* why) const;
    // The window's copies of the files the letter lists stay while a store copies from them,
    // though the window (whose copies they are) goes meanwhile.
    static void holdAttachedCopies(const ComposeStore::Content& content, bool hold);
    // A store of the letter handed to the store writer: the window waits disabled until `ended`.
    void handStore(std::function<bool(DbManager& db, ComposeStore& store)> store,
        std::function<void(bool stored)> ended);
    // The lock on the message the window was filled from, taken and let go by the store writer in
    // the order of the window's stores; a reopened message's buttons follow the answer.
    void lockLoadedMessage();
    void unlockLoadedMessage();
    // The names of attachments quoted for a sentence, comma-separated.
    static QString attachmentNames(const QStringList& names);
    // After a draft was saved: the attachments whose files could not be read, named to the user.
    void tellUnreadAttachments();
    // The stored attachments whose files are gone, named to the user once the window shows.
    void tellMissingAttachments(int emailId, const QStringList& names);
    static bool storePublicKeys(DbManager& db, const QList<QByteArray>& keys, int emailId);
    QStringList receiversWithoutKey() const;

    Ui::SendMailForm* m_ui;
    WysiwygEditor* m_editor;
    Email m_email;
    QList<Attachment> m_oldAttachments;
    QList<Attachment> m_inlineAttachments;
    QStandardItemModel* m_attachmentsModel = nullptr;
    QStringList m_receivers;
    bool m_newMessage = true;
    MessageType m_messageType = NewMessage;
    QMenu* m_signaturesMenu = nullptr;
    QHash<QString, QByteArray> m_publicKeys;
    // ---- Storing and sending: the key lookups of a send and the rows written
    PublicKeyLookup* m_keyLookup = nullptr;
    // What the registry said of the click's recipients, asked off the window's thread.
    QHash<QString, MemberKind> m_memberKinds;
    bool m_classifying = false;
    // Counts the sends and their abandonments: an answer for an earlier one is dropped.
    int m_sendRound = 0;
    // Shared with a store under way, which may end after the window.
    std::shared_ptr<ComposeStore> m_store = std::make_shared<ComposeStore>();
    bool m_storing = false;
    bool m_closeWhenStored = false;
    AttachedCopies m_attachedCopies;
};
