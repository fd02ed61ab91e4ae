/*
 * Retries the decryption of an account's kept messages when a bus event asks for it. A run goes
 * through the failed rows one at a time: MimeManager decrypts the kept file, its fileDecrypted
 * signal leads to a MimeParser, and the parser's finished signal leads to the database update and
 * a result event. The managers and parsers are locals on the stack; m_managers and m_parsers only
 * point at them, keyed by server id, so that the slots and the stop requests can find them. Each
 * entry therefore has to be gone before its object is destroyed.
 */
#include "engine/messagedecryptorworker.h"

#include "database/dbmanager.h"
#include "database/email.h"
#include "database/uuid.h"
#include "engine/accountkeys.h"
#include "engine/accountremovals.h"
#include "engine/receivedmessagerows.h"
#include "mime/mimemanager.h"
#include "mime/mimeparser.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

namespace {
Log::Logger l("MessageDecryptorWorker");

const char kProfileIdProperty[] = "profile_id";
const char kEmailProperty[] = "email";

int profileIdOf(const QObject* object)
{
    return object->property(kProfileIdProperty).toInt();
}

// Removes the entry under `key` when it still holds `value`.
template<typename T> void unregister(QHash<QString, T*>* registry, const QString& key, T* value)
{
    auto it = registry->find(key);
    if (it != registry->end() && it.value() == value) {
        registry->erase(it);
    }
}
} // namespace

MessageDecryptorWorker::MessageDecryptorWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager(nullptr))
{ }

MessageDecryptorWorker::~MessageDecryptorWorker()
{
    // Unsubscribes before the database object is deleted, since the event handlers work through
    // m_db.
    stop();
    delete m_db;
}

void MessageDecryptorWorker::start()
{
    EventBus* bus = EventBus::instance();
    m_subscriptions << bus->subscribe<MessageDecryptedEvent>(this, SLOT(onMessageDecrypted(EventPtr)))
                    << bus->subscribe<StopMessageDecryptedEvent>(this, SLOT(onStopMessageDecrypted(EventPtr)));
}

void MessageDecryptorWorker::stop()
{
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        if (subscription) {
            subscription->unsubscribe();
        }
    }
    // Emptied so that a second stop(), such as the destructor's after an explicit one, has nothing
    // left to unsubscribe.
    m_subscriptions.clear();
}

void MessageDecryptorWorker::onMessageDecrypted(EventPtr event)
{
    const auto decryptEvent = qSharedPointerObjectCast<MessageDecryptedEvent>(event);
    if (decryptEvent) {
        retryDecryptMessages(decryptEvent->profileId());
    }
}

void MessageDecryptorWorker::onStopMessageDecrypted(EventPtr event)
{
    const auto stopEvent = qSharedPointerObjectCast<StopMessageDecryptedEvent>(event);
    if (!stopEvent) {
        return;
    }
    // An id below 1 names no account and stops the work of all of them: 0 stops everything, 3 only
    // what belongs to profile 3.
    if (stopEvent->profileId() < 1) {
        stopDecryptMessages();
    } else {
        stopDecryptMessagesFor(stopEvent->profileId());
    }
}

void MessageDecryptorWorker::retryDecryptMessages(int profileId)
{
    // A stop covers the work under way when it came, never a run that starts later.
    m_stop = false;
    // retryMessages() has several early returns; the end of the run is reported after each of
    // them, so a listener isn't left waiting.
    retryMessages(profileId);
    decryptFinished(profileId);
}

void MessageDecryptorWorker::retryMessages(int profileId)
{
    // Rows and e-mails nothing refers to are cleared first, so the list read next doesn't contain
    // them. If the clearing fails, the run ends here.
    if (!removeDecryptFailedAndNotReferencedMessages(profileId)) {
        return;
    }
    bool ok = false;
    QList<Uuid> rows = m_db->decryptFailedUuidsList(profileId, &ok);
    if (!ok) {
        return;
    }
    for (auto it = rows.begin(); it != rows.end();) {
        // No e-mail belongs to this row any more, so there is no placeholder to overwrite; the row
        // is dropped from the run and its file forgotten.
        if (it->emailId() == 0) {
            forgetKeptFile(*it);
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    // Checked after the filtering, so that the settings and keys aren't read when nothing is left
    // to decrypt.
    if (rows.isEmpty()) {
        return;
    }
    const Profile profile = m_db->profile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "Cannot retrieve profile from db: " << profileId;
        return;
    }
    const ConnectionSettings settings = m_db->connectionSettings(profileId, ConnectionSettings::Incoming, &ok);
    if (!ok) {
        l.error(this) << "Cannot read the incoming settings of profile" << profileId;
        return;
    }
    // The keys are loaded once per run and then added to a fresh decryptor for each message.
    const KeyStore keyStore = keyStoreFor(profileId, settings.username(), settings.password(), &ok);
    if (!ok) {
        return;
    }
    for (const Uuid& row : rows) {
        // Each message's decryption and store is work on the account: its removal waits for the
        // one under way, and none starts once it is asked.
        if (!AccountRemovals::workStarted(profileId, this)) {
            return;
        }
        // Runs on every way out of this iteration, including the continue below, and pairs with
        // workStarted(). Being declared before the decryptor and the manager, it is destroyed
        // after them, so the work is reported ended only when both are gone.
        const QScopeGuard ended([this, profileId] { AccountRemovals::workEnded(profileId, this); });
        MimeDecryptor decryptor;
        AccountKeys::addPrivateKeys(&decryptor, keyStore);
        MimeManager manager;
        connect(&manager, &MimeManager::fileDecrypted, this, &MessageDecryptorWorker::onDecryptFinished);
        // fileDecrypted carries just the id and the path; the slot reads the account and its
        // address back from these properties.
        manager.setProperty(kProfileIdProperty, profileId);
        manager.setProperty(kEmailProperty, profile.email());
        const QString serverId = row.uuid();
        // Registered before decryptMime(), because onDecryptFinished() looks the manager up by
        // this id.
        m_managers.insert(serverId, &manager);

        const QString path = ReceivedMessageRows::keptFilePath(profileId, row.mimeFile());
        // The row isn't changed, so it stays marked as failed and is tried again at the next run.
        if (path.isEmpty()) {
            l.error(this) << "Cannot find plain file " << row.mimeFile();
            unregister(&m_managers, serverId, &manager);
            continue;
        }
        // The outcome arrives through fileDecrypted before the call returns.
        bool decrypted = true;
        manager.decryptMime(serverId, path, &decryptor, &decrypted);
        unregister(&m_managers, serverId, &manager);
    }
}

void MessageDecryptorWorker::forgetKeptFile(Uuid row)
{
    // Removed for good by the user and cleaned away: its kept file is of no use, and would be
    // decrypted again at every run.
    const QString path = ReceivedMessageRows::keptFilePath(row.profileId(), row.mimeFile());
    row.setDecryptFailed(false);
    row.setMimeFile(QStringLiteral(""));
    // The row is saved before the file is removed: if saving fails, both stay as they were and a
    // later run can try again.
    if (!m_db->editUuid(row)) {
        l.error(this) << "Cannot clear the kept file of a removed message" << row.uuid();
        return;
    }
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

void MessageDecryptorWorker::stopDecryptMessagesFor(int profileId)
{
    m_stop = true;
    for (auto it = m_parsers.begin(); it != m_parsers.end();) {
        // Only entries tagged with this account are told to stop and erased; erase() returns the
        // next valid iterator, so the loop goes on from there.
        if (profileIdOf(it.value()) == profileId) {
            it.value()->stopParsing();
            it = m_parsers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_managers.begin(); it != m_managers.end();) {
        if (profileIdOf(it.value()) == profileId) {
            it.value()->stopRequested();
            it = m_managers.erase(it);
        } else {
            ++it;
        }
    }
}

void MessageDecryptorWorker::stopDecryptMessages()
{
    m_stop = true;
    for (MimeParser* parser : qAsConst(m_parsers)) {
        parser->stopParsing();
    }
    m_parsers.clear();
    for (MimeManager* manager : qAsConst(m_managers)) {
        manager->stopRequested();
    }
    m_managers.clear();
}

bool MessageDecryptorWorker::removeDecryptFailedAndNotReferencedMessages(int profileId)
{
    // The second removal runs only if the first one succeeded.
    return m_db->removeDecryptFailedNotReferencedEmails(profileId)
        && m_db->removeDecryptFailedAndNotReferencedUuids(profileId);
}

void MessageDecryptorWorker::decryptFinished(int profileId)
{
    publishResult(profileId, 0);
}

KeyStore MessageDecryptorWorker::keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok)
{
    return AccountKeys::keyStoreFor(profileId, login, password, ok);
}

void MessageDecryptorWorker::onDecryptFinished(QString uuid, QString path)
{
    // Finds nothing once a stop has taken the entry out; the result is then logged and dropped.
    MimeManager* manager = m_managers.value(uuid);
    if (!manager) {
        l.error(this) << "MimeManager is null. UUID: " << uuid;
        return;
    }
    const int profileId = profileIdOf(manager);
    const QString email = manager->property(kEmailProperty).toString();
    // Everything needed from the manager is copied out here, before its entry goes and the parser
    // takes over.
    const MimeTree tree = manager->tree();
    m_managers.remove(uuid);
    if (path.isEmpty()) {
        // Still not decryptable: the placeholder and its kept file wait for the next run.
        return;
    }
    if (m_stop) {
        return;
    }
    MimeParser parser;
    parser.setProperty(kProfileIdProperty, profileId);
    connect(&parser, &MimeParser::finished, this, &MessageDecryptorWorker::onMimeParserFinished);
    parser.setProfileEmail(email);
    parser.setUuid(uuid);
    parser.setDecryptedMimeFilePath(path);
    parser.setTree(tree);
    // Registered before parseMime(), for onMimeParserFinished() to find it by id.
    m_parsers.insert(uuid, &parser);
    parser.parseMime();
    // Does nothing when the slot has already removed the entry; otherwise it keeps the hash from
    // pointing at a destroyed local.
    unregister(&m_parsers, uuid, &parser);
    // Gone with the kept file once the message is stored; of no use when it was not.
    QFile::remove(path);
}

void MessageDecryptorWorker::onMimeParserFinished(QString uuid)
{
    MimeParser* parser = m_parsers.value(uuid);
    if (!parser) {
        l.error(this) << "MimeParser is null. UUID: " << uuid;
        return;
    }
    MimeMessage message = parser->mimeMessage();
    // Set before the message is stored, because editMessageAfterDecryption() looks the row up by
    // account and server id together.
    message.setProfileId(profileIdOf(parser));
    // The conditions are tested left to right, so the database is touched only for a message that
    // was both read and decrypted.
    if (parser->isReadFailed() || message.isDecryptFailed() || !editMessageAfterDecryption(message)) {
        // The placeholder and its kept file wait for the next run.
        ReceivedMessageRows::removeAttachmentFiles(message);
    } else {
        parser->removeMessageFiles();
    }
    m_parsers.remove(uuid);
}

bool MessageDecryptorWorker::editMessageAfterDecryption(const MimeMessage& message)
{
    bool ok = false;
    // Server ids repeat across accounts: the row is the message's account's.
    Uuid row = m_db->uuid(message.profileId(), message.uuid(), &ok);
    if (!ok || !row.isValid()) {
        l.error(this) << "Cannot retrieve uuid from db with uuid: " << message.uuid();
        return false;
    }
    // The same content, protection and ids as a message decrypted on arrival; type, flags
    // and folder keep what the user may have set on the placeholder meanwhile.
    row.setDecryptFailed(false);
    row.setMimeFile(QStringLiteral(""));
    row.setDownloadDate(QDateTime::currentDateTimeUtc());
    Email email;
    // Fills in the e-mail whose ids are published below; on failure no result event goes out for
    // this message.
    if (!ReceivedMessageRows::update(m_db, message, row, &email)) {
        l.error(this) << "Cannot store the decrypted message" << row.emailId();
        return false;
    }
    publishResult(email.profileId(), email.id());
    return true;
}

// Serves both kinds of report: a message's own e-mail id when it was stored, or 0 when the
// account's run has ended.
void MessageDecryptorWorker::publishResult(int profileId, int emailId)
{
    MessageDecryptedResultEvent event;
    event.setProfileId(profileId);
    event.setEmailId(emailId);
    EventBus::instance()->publish(event);
}
