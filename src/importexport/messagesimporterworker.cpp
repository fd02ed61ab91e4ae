/*
 * Fetches mail over POP3 pass by pass and stores each message in the account's local database.
 * startProcessing() begins a pass: it holds the account, claims the mailbox, collects the ids
 * already known and starts a job. The job's signals then lead through processNewMessage(), the
 * parser and mimeParserFinished() to saveMessage(), and its disconnect leads to tryToRestart(),
 * which begins another pass or ends the import. Every end goes through finish(), which gives back
 * the account and the mailbox before it reports. Workers in different threads share only the set
 * of running mailboxes, guarded by a mutex.
 */
#include "importexport/messagesimporterworker.h"

#include "database/dbmanager.h"
#include "engine/accountremovals.h"
#include "engine/progressreport.h"
#include "engine/receivedmessagerows.h"
#include "mime/mimeparser.h"
#include "protocols/pop3protocolmanager.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"

#include <QMutex>
#include <QSet>

namespace {
Log::Logger l("MessagesImporterWorker");

// The mailboxes being imported, each with its account: two imports of one mailbox into one
// account would write the same received files and store each message twice.
QMutex runningLock;
// Guarded by runningLock. A key is the profile id and the mailbox, such as "3 user@host:110", and
// stays from claim() to release().
QSet<QString> running;
} // namespace

MessagesImporterWorker::MessagesImporterWorker(QObject* parent)
    : QObject(parent)
{
    l.debug(this) << "Create worker";
    ProtocolManager::registerMetaTypes();
}

MessagesImporterWorker::~MessagesImporterWorker()
{
    // The parsers, the job and the connection go before release(), so nothing of this import can
    // still write when the account is let go. After finish() the release does nothing more.
    for (const QList<MimeParser*>& parsers : qAsConst(m_parsers)) {
        qDeleteAll(parsers);
    }
    delete m_job.data();
    delete m_db;
    release();
}

bool MessagesImporterWorker::claim()
{
    // Each pass comes through here again; a mark already held by this worker must not count as
    // another import.
    if (m_claimed.isEmpty()) {
        const QString key = QStringLiteral("%1 %2").arg(m_settings.profileId()).arg(mailbox());
        // One lock covers both the look-up and the insert, so two workers cannot both find the key
        // absent.
        QMutexLocker lock(&runningLock);
        if (running.contains(key)) {
            return false;
        }
        running.insert(key);
        m_claimed = key;
    }
    return true;
}

bool MessagesImporterWorker::holdAccount()
{
    // Later passes keep the hold taken by the first one, so the work is reported as started only
    // once.
    if (!m_holdsAccount) {
        // Asked on the removal's asking thread, under AccountRemovals' lock: only asks.
        m_holdsAccount = AccountRemovals::workStarted(m_settings.profileId(), this, [this] {
            // Set before the stop is requested, so that finish(), reached through the queued
            // abort, reports the removal and not an ordinary end.
            m_accountRemoved = true;
            requestStop();
        });
        m_accountRemoved = !m_holdsAccount;
    }
    return m_holdsAccount;
}

// Can be called repeatedly: each half acts only while its mark is held. The profile id is read
// from the settings again here, so they must not change between holdAccount() and this call.
void MessagesImporterWorker::release()
{
    if (m_holdsAccount) {
        m_holdsAccount = false;
        AccountRemovals::workEnded(m_settings.profileId(), this);
    }
    if (!m_claimed.isEmpty()) {
        QMutexLocker lock(&runningLock);
        running.remove(m_claimed);
        m_claimed.clear();
    }
}

void MessagesImporterWorker::requestStop()
{
    l.warn(this) << "Force stop requested. Stopping worker";
    // The flag stops work that is already under way from storing or restarting. The job may be
    // touched only in the worker's own thread, so aborting it is queued there; this function
    // returns before the import has ended.
    m_stop = true;
    QMetaObject::invokeMethod(this, [this] { abortJob(); }, Qt::QueuedConnection);
}

void MessagesImporterWorker::abortJob()
{
    if (m_job) {
        // Disconnected first, so that signals the job sends while stopping cannot reach
        // tryToRestart() or onError() and begin a pass or report an error.
        QObject::disconnect(m_job, nullptr, this, nullptr);
        m_job->stopParsing();
        // Gone before the import lets go of the account: no later step of it writes there.
        delete m_job.data();
    }
    finish();
}

void MessagesImporterWorker::finish(const QString& errorText)
{
    // Several paths can lead here for one import, for example an abort after a session error; only
    // the first reports. The mark is never reset, so a worker serves one import.
    if (m_finished) {
        return;
    }
    m_finished = true;
    // Comes before the signals, so a receiver that starts the same import at once finds the
    // mailbox free, and a waiting removal is not held up by the receivers.
    release();
    if (m_accountRemoved) {
        // What failed before is of no account: the messages went with it.
        emit accountRemoved();
        emit error(tr("The account the messages were being imported into was removed, so the import stopped. "
                      "Nothing it had imported was kept."));
        emit importFinished(false);
        return;
    }
    QStringList texts;
    if (!errorText.isEmpty()) {
        texts << errorText;
    }
    if (m_failures.count() > 0) {
        texts << m_failures.text();
    }
    if (!texts.isEmpty()) {
        emit error(texts.join(QLatin1Char('\n')));
    }
    // A stop adds no text of its own: an import stopped without any failed message ends with true,
    // one with two failed messages ends with false.
    emit importFinished(texts.isEmpty());
}

void MessagesImporterWorker::startProcessing()
{
    l.debug(this) << "MessagesImporterWorker start processing";
    if (m_stop) {
        finish();
        return;
    }
    if (!holdAccount()) {
        finish();
        return;
    }
    // When the claim fails, finish() gives back the account but leaves the other import's mark
    // alone, because m_claimed is still empty.
    if (!claim()) {
        finish(tr("Messages from %1 are already being imported into this account in another window, so this "
                  "import did not start. Please wait until that import has finished, then run this one again "
                  "if anything is left.")
                   .arg(mailbox()));
        return;
    }
    if (!connectToDb()) {
        finish(QStringLiteral("Connection to DB has not been established"));
        return;
    }
    const int profileId = m_settings.profileId();
    bool ok = false;
    // Read anew in each pass, so messages stored by the pass before are known to the next one.
    const QStringList stored = m_db->uuidsList(profileId, &ok);
    if (!ok) {
        finish(QStringLiteral("Cannot read the imported message ids"));
        return;
    }
    // Only the ids of this mailbox: the account's own server numbers its messages alike.
    QStringList known = Uuid::importedIds(mailbox(), stored);
    // Adds the ids that were fetched but not stored; without them each pass would fetch those
    // messages again.
    known << m_seenUids;
    m_storedInPass = 0;

    auto* job = new Pop3ProtocolManager(profileId, nullptr);
    job->setHost(m_settings.host());
    job->setPort(m_settings.port());
    job->setLogin(m_settings.username());
    job->setPassword(m_settings.password());
    job->setConnectionType(static_cast<ProtocolManager::ConnectionType>(m_settings.type()));
    job->setUuidsList(known);
    job->setMailboxQualifier(Uuid::importedPrefix(mailbox()));
    job->setCommand(Pop3ProtocolManager::FetchNew);
    job->setTimeoutLimit(m_timeoutLimit);
    connect(job, &Pop3ProtocolManager::messageReceived, this, &MessagesImporterWorker::processNewMessage);
    connect(job, &Pop3ProtocolManager::progressChanged, this, &MessagesImporterWorker::progressChanged);
    connect(job, &ProtocolManager::connected, this, &MessagesImporterWorker::onConnectedToServer);
    connect(job, &ProtocolManager::disconnected, this, &MessagesImporterWorker::tryToRestart);
    connect(job, &ProtocolManager::authError, this, &MessagesImporterWorker::processAuthError);
    connect(job, &ProtocolManager::error, this, &MessagesImporterWorker::onError);
    // Set before start(), so that an abort finds the job. It stays here until cleanupInProgress()
    // or abortJob() lets go of it, or the destructor deletes it.
    m_job = job;
    job->start();
}

bool MessagesImporterWorker::connectToDb()
{
    if (m_db) {
        return true;
    }
    l.debug(this) << "Connecting to DB";
    // Opened by the first pass and not by the constructor, which may run in another thread; later
    // passes use the same connection.
    m_db = new DbManager(nullptr);
    l.debug(this) << "connected to DB";
    return true;
}

void MessagesImporterWorker::onConnectedToServer()
{
    addImportServerToDb();
}

void MessagesImporterWorker::addImportServerToDb()
{
    bool ok = false;
    const QList<ImportServer> servers = m_db->importServerList(&ok);
    if (!ok) {
        l.error(this) << "Can't read Import Servers list";
        return;
    }
    for (const ImportServer& server : servers) {
        // Only the host is compared, so several mailboxes on one server share an entry, and a
        // second pass finds the entry of the first. Failures here are only logged, and the import
        // goes on.
        if (server.host() == m_settings.host()) {
            l.info(this) << "The host" << m_settings.host() << "already exists in Db. Not added";
            return;
        }
    }
    ImportServer server(m_settings.host());
    if (!m_db->addImportServer(&server)) {
        l.error(this) << "Failed adding new ImportServer to Db";
    }
}

void MessagesImporterWorker::processNewMessage(const QString& uuid, const QString& filePath)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    // Noted before any check can fail, so the message is not fetched again in this run whatever
    // becomes of it.
    m_seenUids << uuid;
    if (m_stop) {
        return;
    }
    const int profileId = job->profileId();
    bool ok = false;
    const Profile profile = m_db->profile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "void MessagesImporterWorker::processNewMessage(const QString &, const QString &)"
                      << "Cannot retrieve profile from db: " << profileId;
        m_failures.notStored(uuid);
        return;
    }
    // No private keys: plain mail passes through, encrypted mail is kept as it came.
    MimeDecryptor decryptor;
    auto* parser = MimeParser::forReceivedFile(uuid, filePath, &decryptor, profile.email(), profileId);
    // Connected and listed before parsing starts, so that mimeParserFinished() is called and finds
    // the parser even if it finishes within parseMime().
    connect(parser, &MimeParser::finished, this, &MessagesImporterWorker::mimeParserFinished);
    m_parsers[profileId].append(parser);
    parser->parseMime();
}

void MessagesImporterWorker::mimeParserFinished()
{
    auto* parser = qobject_cast<MimeParser*>(sender());
    if (!parser) {
        return;
    }
    const MimeMessage message = parser->mimeMessage();
    l.debug(this) << "Profile id: " << message.profileId() << " sender email: " << message.fromAddress();
    l.debug(this) << "mime parser finished uuid: " << message.uuid();
    auto it = m_parsers.find(message.profileId());
    if (it != m_parsers.end()) {
        // Taken off the list because deleteLater() now owns the end of the parser; the destructor
        // would otherwise delete it a second time.
        it->removeAll(parser);
        if (it->isEmpty()) {
            m_parsers.erase(it);
        }
    }
    // The parser is the sender of the running signal and must outlive this slot. It is still used
    // below, as deletion waits for the event loop.
    parser->deleteLater();
    if (parser->isReadFailed()) {
        l.error(this) << "Cannot read the received file of" << message.uuid();
        m_failures.notRead(message.uuid());
    } else {
        saveMessage(message);
    }
    // Stored or not, the next pass or import retrieves the message anew.
    parser->removeMessageFiles();
}

void MessagesImporterWorker::saveMessage(const MimeMessage& message)
{
    Email email;
    email.setProfileId(message.profileId());
    ReceivedMessageRows::fillEmail(&email, message);
    email.setType(Inbox);
    // A blocked sender makes the message spam even if the message itself is not marked so.
    email.setSpam(message.isSpam() || ReceivedMessageRows::isBlockedSender(m_db, message));
    const Uuid serverId
        = ReceivedMessageRows::serverIdRow(message.profileId(), Uuid::importedId(mailbox(), message.uuid()));
    if (!ReceivedMessageRows::store(m_db, &email, message, serverId, ReceivedMessageRows::addressStrings(message))) {
        l.error(this) << "void MessagesImporterWorker::saveMessage(const MimeMessage &)"
                      << "Failed to add email to DB";
        m_failures.notStored(message.uuid());
        return;
    }
    // An earlier pass may have failed to retrieve this message; now that it is stored, it must not
    // count as missing. This needs the same id as key in onError() and here.
    m_failures.remove(message.uuid());
    ++m_storedInPass;
    ProgressReport::publish(message.profileId(), email.id(), Progress::ProgressFinished, Progress::Incoming);
}

QString MessagesImporterWorker::mailbox() const
{
    // Part of the stored message ids: with another format, ids from earlier imports would no
    // longer match and their messages would be imported twice.
    return QStringLiteral("%1@%2:%3").arg(m_settings.username(), m_settings.host()).arg(m_settings.port());
}

void MessagesImporterWorker::cleanupInProgress(Pop3ProtocolManager* job)
{
    if (job) {
        // Called from slots the job itself triggered, so it is deleted later, and the caller may
        // still read from it. m_job is cleared at once to make room for the next pass.
        job->deleteLater();
    }
    if (m_job == job) {
        m_job = nullptr;
    }
}

void MessagesImporterWorker::tryToRestart()
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    cleanupInProgress(job);
    // A pass that stored nothing new ends the import, also when the server listed
    // messages that could not be stored: they are not fetched again in this run.
    if (m_errorSeen || m_stop || m_storedInPass == 0 || !job->serverHasMessagesStill()) {
        finish();
        return;
    }
    startProcessing();
}

void MessagesImporterWorker::onError(ProtocolManager::ProtocolError errorCode)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    const QString text = job->errorMessage().isEmpty() ? ProtocolManager::errorText(errorCode) : job->errorMessage();
    // One failed retrieval while the session goes on: its end follows. The message is fetched
    // again in a next pass, if there is one.
    if (!job->isSessionEnded()) {
        l.error(this) << "retrieval failed:" << static_cast<int>(errorCode) << text;
        // The id was not added to m_seenUids, as that happens on receipt, so a next pass tries
        // again; if it is stored then, saveMessage() removes this entry.
        m_failures.add(job->failedUid(), text);
        return;
    }
    // Keeps a disconnect signal that follows the error from starting another pass.
    m_errorSeen = true;
    l.error(this) << "POP3 error:" << static_cast<int>(errorCode) << text;
    cleanupInProgress(job);
    finish(text);
}

void MessagesImporterWorker::processAuthError(int profileId)
{
    // Only logs; the import is ended by onError() or tryToRestart(), not from here.
    l.error(this) << "Authorization error. Profile id:" << profileId;
}
