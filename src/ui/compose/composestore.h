#pragma once

#include "database/attachment.h"
#include "database/email.h"
#include "ui/compose/messagelock.h"
#include "ui/compose/receivers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DbManager;

// Turns what the compose window holds into stored rows: the message, its address rows, its file
// attachments and the images of its body as encrypted copies under the stored-file tree. A store
// that fails half-way takes back what it added, so a retry neither duplicates rows nor leaves a
// half message behind; a reopened draft or outbox message is updated in place while it is still
// that message, and stored anew (with copies of its files) once it was deleted or sent meanwhile.
// A store runs on the thread of the connection it is given (the window hands it to the store
// writer); nothing else uses the object meanwhile.
class ComposeStore
{
public:
    ComposeStore() = default;
    ~ComposeStore();
    ComposeStore(const ComposeStore&) = delete;
    ComposeStore& operator=(const ComposeStore&) = delete;

    // One row of the attachments pane.
    struct Item
    {
        QString name;
        QString path;
        bool stored = false;
        int id = 0;
    };

    // What the window holds when a message is stored.
    struct Content
    {
        int profileId = 0;
        QString from;
        QString subject;
        QString html;
        QString plainText;
        QStringList imageSources;
        MessageImportance importance = NormalImportance;
        QList<Item> attachments;
    };

    // The stored message the window was filled from: a reopened draft or outbox message, or the
    // source of an answer (`answer` true for Reply and Reply All) or forward.
    void setLoaded(const Email& email, bool reopened, bool answer);
    void setOldAttachments(const QList<Attachment>& attachments);
    QList<Attachment> oldAttachments() const { return m_oldAttachments; }
    // Image sources of the body as the window set it from a stored message: apart from stored
    // files, none of them is ever copied (a quoted message names what it likes).
    void setQuotedSources(const QStringList& sources);
    bool holdsReopened() const { return m_reopened && m_loaded.id() >= 1; }
    // Locks the loaded message for this window (see MessageLock) on `db`; true when the window holds it.
    bool lockLoaded(DbManager& db, bool* ok = nullptr) { return m_lock.take(db, m_loaded.id(), ok); }
    void unlockLoaded(DbManager& db) { m_lock.release(db); }
    bool holdsLock() const { return m_lock.holds(); }
    // Whether the reopened message is still the draft or Outbox message the window was filled from
    // (not deleted, sent or being sent meanwhile), with this window holding its lock (taken now if
    // it is free): only then is it stored again in place. False also when it cannot be read or
    // locked (`readable` false then).
    bool reopenedStillStored(DbManager& db, bool* readable = nullptr);

    // Message-ID, In-Reply-To and References of a message about to be stored.
    void setMessageIdRelatedValues(Email* email) const;

    // A further step of a store, run in its transaction with the stored row's id.
    using Step = std::function<bool(DbManager& db, int emailId)>;

    // Stores the window's message as a draft or outbox message: in place for a reopened message
    // that is still stored (reopenedStillStored()), else as a new row with copies of every file it
    // lists; `alsoStore`, when given, in the same transaction. The id, 0 when nothing
    // was stored (then nothing of it is left, and a message stored in place is as it was).
    int saveMail(DbManager& db, const Content& content, EmailType type, const Receivers::Entries& receivers,
        const Step& alsoStore = Step());
    // One new outbox message of a split send, to `receivers` only; 0 when it was not stored.
    int createMessage(DbManager& db, const Content& content, const Receivers::Entries& receivers);
    // Takes back a message this store added: its row with everything hanging on it and its files.
    bool discard(DbManager& db, int emailId);
    // Why the last store failed, for the user, when a file of it could not be copied or a recipient
    // of a message to be sent is no address; else empty (the database refused it).
    QString failure() const { return m_failure; }
    // The attachments the last draft stored without their files, which could not be read (gone
    // since they were attached); their rows are kept.
    QStringList unreadAttachments() const { return m_unread; }

    // The recipients' rows in the order typed; an entry that is no address goes in as typed
    // (Receivers::row()), which only a draft may hold: the store of a message to be sent refuses it.
    bool saveAddresses(DbManager& db, int emailId, const Receivers::Entries& receivers);
    // The rows of the listed attachments, for the copies copyAttachmentFiles() made.
    bool saveAttachmentsDb(DbManager& db, int emailId, EmailType type, const QList<Item>& items, bool inPlace);
    bool saveInlineAttachments(DbManager& db, int emailId);
    QHash<QString, QString> collectInlineAttachments(DbManager& db, const QStringList& sources);
    QString processInlineAttachments(DbManager& db, const QString& html, const QStringList& sources);
    QString relativeAttachmentPath(QString path) const;
    static QString getDirByRelativePath(const QString& relativePath);
    void deleteFromOldAttachmentsListByPath(const QString& path);
    // Stores one entry as its row (Receivers::row()); false when the row was refused.
    static bool addAddress(DbManager& db, const QString& entry, int emailId, Address::AddressType type);
    // Why a message to be sent is not stored: one of its recipients is no address.
    static QString notAnAddressText(const QString& entry);

private:
    // `keepsId`: the loaded message's Message-ID is kept (never for a message stored anew in place
    // of one sent meanwhile, which must not go out under that one's id).
    Email buildEmail(const Content& content, EmailType type, bool keepsId) const;
    void setMessageIdRelatedValues(Email* email, bool keepsId) const;
    int store(DbManager& db, const Content& content, EmailType type, const Receivers::Entries& receivers,
        bool inPlace, bool keepsId, const Step& alsoStore);
    bool saveParts(DbManager& db, int emailId, const Content& content, EmailType type,
        const Receivers::Entries& receivers, bool inPlace);
    // A stored attachment an in-place draft store keeps as it is (no new copy).
    static bool keepsStoredFile(EmailType type, const Item& item, bool inPlace);
    // Encrypted copies of the listed files, made before the transaction; their rows follow in it.
    bool copyAttachmentFiles(EmailType type, const QList<Item>& items, bool inPlace);
    void forgetAttempt();
    void takeBackAttempt();
    // The stored files this store may still copy from: those its body was filled with and the
    // attachments listed from a stored message. While any store holds a file, a save of another
    // one that replaces it leaves it in place; the last store to let go removes it.
    void holdFiles();
    void removeReplacedFiles();

    Email m_loaded;
    MessageLock m_lock;
    bool m_reopened = false;
    bool m_answer = false;
    QList<Attachment> m_oldAttachments;
    QList<Attachment> m_inlineAttachments;
    QSet<QString> m_quotedSources;
    // What the current store added, taken back when it fails, and the files of the parts it
    // replaced, removed once it committed.
    QList<Attachment> m_copies;
    QStringList m_addedFiles;
    QStringList m_replacedFiles;
    // The files each stored message got, for discard().
    QHash<int, QStringList> m_filesOf;
    QString m_failure;
    QStringList m_unread;
    QString m_account;
    QSet<QString> m_heldImages;
    QSet<QString> m_heldAttachments;
    QSet<QString> m_held;
};
