#include "ui/compose/composestore.h"

#include "database/address.h"
#include "database/dbmanager.h"
#include "engine/manager.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "share/tools/recipientreader.h"
#include "ui/common/common.h"
#include "ui/compose/addressfieldchecker.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

static Log::Logger l("ComposeStore");

namespace {

// The file a body's image source names: a path under the stored-file tree for a relative source,
// the local file of a file URL; empty for remote and inline data sources.
QString imagePath(const QString& source)
{
    const QUrl url(source);
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    if (!url.scheme().isEmpty() && url.scheme().size() > 1) {
        return QString();
    }
    return filesDirPath() + source;
}

} // namespace

ComposeStore::~ComposeStore()
{
    m_heldImages.clear();
    m_heldAttachments.clear();
    holdFiles();
}

void ComposeStore::holdFiles()
{
    const QSet<QString> wanted = m_heldImages + m_heldAttachments;
    for (const QString& file : wanted - m_held) {
        HeldFiles::hold(file);
    }
    for (const QString& file : m_held - wanted) {
        HeldFiles::release(file);
    }
    m_held = wanted;
}

void ComposeStore::removeReplacedFiles()
{
    const QSet<QString> replaced(m_replacedFiles.cbegin(), m_replacedFiles.cend());
    m_heldImages -= replaced;
    m_heldAttachments -= replaced;
    holdFiles();
    for (const QString& file : replaced) {
        HeldFiles::remove(file);
    }
}

void ComposeStore::setOldAttachments(const QList<Attachment>& attachments)
{
    m_oldAttachments = attachments;
    m_heldAttachments.clear();
    for (const Attachment& attachment : attachments) {
        const QString file = getAttachmentAbsolutePath(attachment.relativeFilePath());
        if (!file.isEmpty()) {
            m_heldAttachments.insert(file);
        }
    }
    holdFiles();
}

void ComposeStore::setLoaded(const Email& email, bool reopened, bool answer)
{
    m_loaded = email;
    m_reopened = reopened;
    m_answer = answer;
}

void ComposeStore::setQuotedSources(const QStringList& sources)
{
    m_quotedSources.clear();
    m_heldImages.clear();
    for (const QString& source : sources) {
        const QString path = imagePath(source);
        m_quotedSources.insert(path);
        if (!storedFileRelativePath(path).isEmpty()) {
            m_heldImages.insert(path);
        }
    }
    holdFiles();
}

bool ComposeStore::reopenedStillStored(DbManager& db, bool* readable)
{
    bool ok = false;
    const Email stored = db.email(m_loaded.id(), &ok);
    setOk(readable, ok);
    if (!ok) {
        return false;
    }
    if (!stored.isValid() || stored.isCompletelyRemoved() || (stored.type() != Drafts && stored.type() != Outbox)) {
        l.info(nullptr) << "Message" << m_loaded.id() << "was deleted or sent while it was edited";
        return false;
    }
    // A lock that cannot be asked for fails the save: stored anew it would be a second copy.
    const bool locked = lockLoaded(db, &ok);
    setOk(readable, ok);
    if (!locked && ok) {
        l.info(nullptr) << "Message" << m_loaded.id() << "is being sent";
    }
    return locked;
}

void ComposeStore::setMessageIdRelatedValues(Email* email) const
{
    setMessageIdRelatedValues(email, holdsReopened());
}

void ComposeStore::setMessageIdRelatedValues(Email* email, bool keepsId) const
{
    const bool reopened = holdsReopened();
    email->setMessageId(keepsId && !m_loaded.messageId().isEmpty() ? m_loaded.messageId() : generateMessageId());
    if (reopened) {
        email->setInReplyTo(m_loaded.inReplyTo());
        email->setReferences(m_loaded.references());
        return;
    }
    if (m_answer && !m_loaded.messageId().isEmpty()) {
        email->setInReplyTo({ m_loaded.messageId() });
        QStringList references = !m_loaded.references().isEmpty() ? m_loaded.references() : m_loaded.inReplyTo();
        references << m_loaded.messageId();
        email->setReferences(references);
    }
}

Email ComposeStore::buildEmail(const Content& content, EmailType type, bool keepsId) const
{
    Email email;
    email.setProfileId(content.profileId);
    email.setFromAddress(content.from);
    email.setSubject(content.subject);
    email.setEmailText(content.plainText);
    email.setSendingDate(QDateTime::currentDateTimeUtc());
    email.setType(type);
    // The user's own letter is never unread, kept or to be sent: an answer stands for the
    // conversation it answers in the Inbox's grouped list, and unread it would count there.
    email.setRead(true);
    email.setImportance(content.importance);
    setMessageIdRelatedValues(&email, keepsId);
    return email;
}

int ComposeStore::saveMail(
    DbManager& db, const Content& content, EmailType type, const Receivers::Entries& receivers, const Step& alsoStore)
{
    // A reopened message deleted, sent or being sent meanwhile is stored anew: saved in place it
    // would stay deleted (its files gone) or rewrite what went out.
    bool inPlace = false;
    if (holdsReopened()) {
        bool readable = false;
        inPlace = reopenedStillStored(db, &readable);
        if (!readable) {
            m_failure.clear();
            return 0;
        }
    }
    const int id = store(db, content, type, receivers, inPlace, inPlace, alsoStore);
    if (id > 0) {
        // The window closes once its message is stored: it copies from none of those files again.
        m_heldImages.clear();
        m_heldAttachments.clear();
        holdFiles();
    }
    return id;
}

int ComposeStore::createMessage(DbManager& db, const Content& content, const Receivers::Entries& receivers)
{
    return store(db, content, Outbox, receivers, false, holdsReopened(), Step());
}

int ComposeStore::store(DbManager& db, const Content& content, EmailType type, const Receivers::Entries& receivers,
    bool inPlace, bool keepsId, const Step& alsoStore)
{
    forgetAttempt();
    m_failure.clear();
    m_unread.clear();
    m_account = content.from;
    // A draft keeps whatever was typed; a message to be sent goes only to addresses.
    if (type != Drafts) {
        for (const Receivers::Entry& entry : receivers) {
            if (!AddressFieldChecker::isValidEntry(entry.text)) {
                l.info(nullptr) << "Not stored for sending: a recipient is no address";
                m_failure = notAnAddressText(entry.text);
                return 0;
            }
        }
    }
    Email email = buildEmail(content, type, keepsId);
    // Files first, outside the transaction, so the database is not held while they are encrypted.
    email.setEmailHtml(processInlineAttachments(db, content.html, content.imageSources));
    if (!m_failure.isEmpty() || !copyAttachmentFiles(type, content.attachments, inPlace)) {
        takeBackAttempt();
        return 0;
    }
    if (inPlace) {
        email.setId(m_loaded.id());
        // The row stays locked while any window holds it (MessageLock); the holders unlock it.
        email.setLocked(true);
    } else {
        const QString sender = RecipientReader::readStored(content.from).address;
        email.setSpam(!sender.isEmpty() && db.containsSpamAddress(sender));
    }
    // The row and all its parts in one transaction: a failure leaves the stored message as it was.
    const QList<Attachment> oldAttachments = m_oldAttachments;
    bool stored = db.beginTransaction();
    if (stored) {
        stored = (inPlace ? db.editEmail(email) && db.removeAddressByEmailId(email.id()) : db.addEmail(&email))
            && saveParts(db, email.id(), content, type, receivers, inPlace)
            && (!alsoStore || alsoStore(db, email.id()));
        if (stored) {
            stored = db.commitTransaction();
        } else {
            db.rollbackTransaction();
        }
    }
    if (!stored) {
        l.error(nullptr)
            << "int ComposeStore::store(const Content &, EmailType, const Entries &, bool, bool, const Step &)"
            << "message not stored";
        m_oldAttachments = oldAttachments;
        takeBackAttempt();
        return 0;
    }
    // Only now do the files of the replaced parts go, once no other window still copies from them.
    removeReplacedFiles();
    m_filesOf.insert(email.id(), m_addedFiles);
    forgetAttempt();
    return email.id();
}

bool ComposeStore::saveParts(DbManager& db, int emailId, const Content& content, EmailType type,
    const Receivers::Entries& receivers, bool inPlace)
{
    QList<Attachment> previousInline;
    if (inPlace) {
        bool listed = false;
        previousInline = db.attachmentsList(emailId, Attachment::Inline, &listed);
        if (!listed) {
            return false;
        }
    }
    if (!saveAddresses(db, emailId, receivers) || !saveInlineAttachments(db, emailId)
        || !saveAttachmentsDb(db, emailId, type, content.attachments, inPlace)) {
        return false;
    }
    // The body's images were copied anew: the rows of the previous copies go (their files after commit).
    for (const Attachment& old : previousInline) {
        if (!db.removeAttachmentById(old.id())) {
            return false;
        }
        m_replacedFiles << getAttachmentAbsolutePath(old.relativeFilePath());
    }
    return true;
}

bool ComposeStore::discard(DbManager& db, int emailId)
{
    Email email;
    email.setId(emailId);
    const bool removed = db.removeEmails({ email });
    if (removed) {
        for (const QString& file : m_filesOf.take(emailId)) {
            QFile::remove(file);
        }
    }
    return removed;
}

void ComposeStore::forgetAttempt()
{
    m_copies.clear();
    m_addedFiles.clear();
    m_replacedFiles.clear();
}

void ComposeStore::takeBackAttempt()
{
    for (const QString& file : qAsConst(m_addedFiles)) {
        QFile::remove(file);
    }
    forgetAttempt();
}

bool ComposeStore::keepsStoredFile(EmailType type, const Item& item, bool inPlace)
{
    return inPlace && type == Drafts && item.stored;
}

bool ComposeStore::copyAttachmentFiles(EmailType type, const QList<Item>& items, bool inPlace)
{
    for (const Item& item : items) {
        if (keepsStoredFile(type, item, inPlace)) {
            continue;
        }
        const Attachment copy(0, getRelativePathByUuid(createUuid()), item.name, Attachment::Regular, true);
        const QFileInfo source(item.path);
        if (!source.isFile() || !source.isReadable()) {
            l.error(nullptr) << "Attachment file gone or unreadable:" << item.path;
            if (type != Drafts) {
                m_failure = QCoreApplication::translate("ComposeStore",
                    "The message was not sent: the attachment \"%1\" could not be read. Remove it or attach its "
                    "file again, then send again.")
                                .arg(OutsideText::shown(item.name));
                return false;
            }
            // A draft keeps everything else, and the attachment's row without its file: the window
            // that opens the draft again names what is missing.
            m_unread << item.name;
            m_copies << copy;
            continue;
        }
        if (!QDir().mkpath(getDirByRelativePath(copy.relativeFilePath()))) {
            l.error(nullptr) << "mkpath failed";
            return false;
        }
        const QString destination = getAttachmentAbsolutePath(copy.relativeFilePath());
        bool copied = false;
        Manager::copyFiles(item.path, destination, &copied);
        m_addedFiles << destination;
        if (!copied) {
            // A message that silently lost an attachment is not stored.
            l.error(nullptr) << "Cannot copy file from" << item.path << " to" << destination;
            m_failure = QCoreApplication::translate("ComposeStore",
                "The message of %1 could not be stored: the attachment \"%2\" could not be copied into the "
                "local data folder. Nothing was changed. Check that the file can be read and that the disk has "
                "free space, then try again.")
                            .arg(m_account, OutsideText::shown(item.name));
            return false;
        }
        m_copies << copy;
    }
    return true;
}

bool ComposeStore::addAddress(DbManager& db, const QString& entry, int emailId, Address::AddressType type)
{
    Address address = Receivers::row(entry, emailId, type);
    return db.addAddress(&address);
}

QString ComposeStore::notAnAddressText(const QString& entry)
{
    return QCoreApplication::translate("ComposeStore",
        "The message was not sent: the recipient \"%1\" is not an e-mail address. Correct or remove it, then "
        "send again.")
        .arg(OutsideText::shown(entry));
}

bool ComposeStore::saveAddresses(DbManager& db, int emailId, const Receivers::Entries& receivers)
{
    for (const Receivers::Entry& entry : receivers) {
        if (!addAddress(db, entry.text, emailId, entry.type)) {
            l.error(nullptr) << "bool ComposeStore::saveAddresses(int, const Entries &) address not stored";
            return false;
        }
    }
    return true;
}

bool ComposeStore::saveAttachmentsDb(DbManager& db, int emailId, EmailType type, const QList<Item>& items, bool inPlace)
{
    int next = 0;
    for (const Item& item : items) {
        if (keepsStoredFile(type, item, inPlace)) {
            deleteFromOldAttachmentsListByPath(item.path);
            continue;
        }
        if (next >= m_copies.size()) {
            l.error(nullptr) << "No stored copy of attachment" << item.name;
            return false;
        }
        Attachment attachment = m_copies.at(next++);
        attachment.setEmailId(emailId);
        if (!db.addAttachment(&attachment)) {
            l.error(nullptr) << "Can't add attachment to DB";
            return false;
        }
    }
    if (!inPlace) {
        return true;
    }
    // The stored attachments no longer listed go: their rows now, their files after commit.
    for (const Attachment& old : qAsConst(m_oldAttachments)) {
        if (!db.removeAttachmentById(old.id())) {
            l.error(nullptr) << "Can't Delete attachment from DB:" << old.relativeFilePath();
            return false;
        }
        m_replacedFiles << getAttachmentAbsolutePath(old.relativeFilePath());
    }
    m_oldAttachments.clear();
    return true;
}

bool ComposeStore::saveInlineAttachments(DbManager& db, int emailId)
{
    for (Attachment& attachment : m_inlineAttachments) {
        attachment.setEmailId(emailId);
        if (!db.addAttachment(&attachment)) {
            l.error(nullptr) << "Can't add inline attachment to database " << attachment.relativeFilePath();
            return false;
        }
    }
    return true;
}

QString ComposeStore::relativeAttachmentPath(QString path) const
{
    const QString relative = path.remove(filesDirPath());
    for (const Attachment& attachment : m_inlineAttachments) {
        if (attachment.relativeFilePath() == relative) {
            return relative;
        }
    }
    return QString();
}

QHash<QString, QString> ComposeStore::collectInlineAttachments(DbManager& db, const QStringList& sources)
{
    m_inlineAttachments.clear();
    QHash<QString, QString> map;
    for (const QString& source : sources) {
        const QString path = imagePath(source);
        if (path.isEmpty()) {
            continue;
        }
        // A stored file of ours, or an image put into the body in this window; never another
        // local file that a quoted or reopened body names.
        if (storedFileRelativePath(path).isEmpty() && m_quotedSources.contains(path)) {
            l.warn(nullptr) << "Image source not attached:" << source;
            continue;
        }
        const QString known = relativeAttachmentPath(path);
        if (!known.isEmpty()) {
            map.insert(path, known);
            continue;
        }
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        QString name = path.mid((slash >= 0 ? slash : path.lastIndexOf(QLatin1Char('\\'))) + 1);
        if (!name.contains(QLatin1Char('.'))) {
            const QString stored = db.attachmentFileNameByRelativePath(name);
            if (!stored.isEmpty()) {
                name = stored;
            }
        }
        bool ok = false;
        const QString copy = Manager::copyFiles(path, &ok);
        if (!ok) {
            l.error(nullptr) << "Can't save inline attachment to data dir";
            QFile::remove(copy);
            // A source that is not there has nothing to lose and keeps its place in the body; an
            // image that is there but could not be copied (a full disk) fails the store, or a
            // message saved again in place would drop its copy of it.
            if (QFileInfo(path).isFile()) {
                m_failure = QCoreApplication::translate("ComposeStore",
                    "The message of %1 could not be stored: the image \"%2\" could not be copied into the "
                    "local data folder. Nothing was changed. Check that the disk has free space, then try again.")
                                .arg(m_account, OutsideText::shown(name));
                return map;
            }
            continue;
        }
        m_addedFiles << copy;
        const QString relative = storedFileRelativePath(copy);
        m_inlineAttachments << Attachment(0, relative, name, Attachment::Inline, true);
        map.insert(path, relative);
    }
    return map;
}

QString ComposeStore::processInlineAttachments(DbManager& db, const QString& html, const QStringList& sources)
{
    const QHash<QString, QString> images = collectInlineAttachments(db, sources);
    QString result = html;
    const QString pattern = QStringLiteral("src=\"%1\"");
    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        const QString& path = it.key();
        const QString replacement = pattern.arg(it.value());
        const QString plain = pattern.arg(path);
        result.replace(plain, replacement);
        result.replace(pattern.arg(QUrl::fromLocalFile(path).toString()), replacement);
        result.replace(QStringLiteral("src=\"file:///%1\"").arg(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'))),
            replacement);
        result.replace(QString(plain).remove(filesDirPath()), replacement);
    }
    return result;
}

QString ComposeStore::getDirByRelativePath(const QString& relativePath)
{
    return QFileInfo(getAttachmentAbsolutePath(relativePath)).path();
}

void ComposeStore::deleteFromOldAttachmentsListByPath(const QString& path)
{
    const QString relative = getRelativePathByUuid(QFileInfo(path).fileName());
    for (int i = 0; i < m_oldAttachments.size(); ++i) {
        if (m_oldAttachments.at(i).relativeFilePath() == relative) {
            m_oldAttachments.removeAt(i);
            return;
        }
    }
}
