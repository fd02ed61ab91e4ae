/*
 * Fetches new mail for the accounts over POP3 and passes each message through parsing to the
 * store. updateMailbox() starts at most one job per account; processNewMessage() gives each
 * fetched file to a parser, mimeParserFinished() hands the result to m_store, and messageStored()
 * counts the answers. A fetch is over only when its session has ended and no handed-over message
 * is pending, whichever comes last, and endFetchWhenStored() then clears the account's state and
 * reports the end. The maps keyed by profile id hold that state, and an entry in m_jobs keeps a
 * second fetch from starting.
 */
#include "engine/mailreceiverworker.h"

#include "database/dbmanager.h"
#include "engine/accountkeys.h"
#include "engine/accountremovals.h"
#include "engine/progressreport.h"
#include "mime/mimeparser.h"
#include "protocols/pop3protocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>

#include <climits>

namespace {
Log::Logger l("MailReceiverWorker");

const int kDefaultIntervalSeconds = 300;

void publishIncoming(int profileId, int emailId, Progress::State state)
{
    ProgressReport::publish(profileId, emailId, state, Progress::Incoming);
}
} // namespace

MailReceiverWorker::MailReceiverWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager(nullptr))
{
    // Qt has to know the type by name before a queued signal can carry it.
    qRegisterMetaType<MimeMessage>("MimeMessage");
    connect(&m_inboxTimer, &QTimer::timeout, this, &MailReceiverWorker::onTimerEvent);
    connect(&m_store, &ReceivedMessageStore::done, this, &MailReceiverWorker::messageStored);
}

MailReceiverWorker::~MailReceiverWorker()
{
    stop();
    // What is being stored is finished; what still waits is dropped, to be fetched again.
    m_store.stop();
    // Gives back the workStarted() of each fetch that did not reach its normal end.
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        AccountRemovals::workEnded(it.key(), this);
    }
    // The thread is ending: what still runs has no one left to report to.
    for (const QList<MimeParser*>& parsers : qAsConst(m_parsers)) {
        qDeleteAll(parsers);
    }
    qDeleteAll(m_jobs);
    delete m_db;
}

int MailReceiverWorker::timerInterval()
{
    bool ok = false;
    const int seconds = m_db->applicationSettings(&ok).checkInboxTime();
    // A zero or negative interval would poll without pause.
    if (!ok || seconds <= 0) {
        return kDefaultIntervalSeconds * 1000;
    }
    // Limits the seconds before multiplying so that the int cannot overflow: 60 gives 60000, and
    // anything above 2147483 gives 2147483000.
    return qMin(seconds, INT_MAX / 1000) * 1000;
}

void MailReceiverWorker::start()
{
    // Starting a running timer restarts it with the new interval, so a repeated start() does not
    // add a second timer, though it would subscribe again.
    m_inboxTimer.start(timerInterval());
    EventBus* bus = EventBus::instance();
    m_subscriptions << bus->subscribe<MessageReceivedEvent>(this, SLOT(onMessageReceived(EventPtr)))
                    << bus->subscribe<SettingsChangedEvent>(this, SLOT(onSettingsChanged(EventPtr)))
                    << bus->subscribe<StopMessageReceivedEvent>(this, SLOT(onStopMessageReceived(EventPtr)));
}

void MailReceiverWorker::stop()
{
    m_inboxTimer.stop();
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        if (subscription) {
            subscription->unsubscribe();
        }
    }
    m_subscriptions.clear();
}

void MailReceiverWorker::onTimerEvent()
{
    updateMailboxesByTimer();
}

void MailReceiverWorker::onMessageReceived(EventPtr event)
{
    const auto received = qSharedPointerObjectCast<MessageReceivedEvent>(event);
    if (received) {
        updateMailbox(received->profileId());
    }
}

void MailReceiverWorker::onSettingsChanged(EventPtr event)
{
    if (qSharedPointerObjectCast<SettingsChangedEvent>(event)) {
        // The restart also begins the waiting time anew, whichever setting was changed.
        m_inboxTimer.start(timerInterval());
    }
}

void MailReceiverWorker::onStopMessageReceived(EventPtr event)
{
    const auto stopEvent = qSharedPointerObjectCast<StopMessageReceivedEvent>(event);
    if (!stopEvent) {
        return;
    }
    const int profileId = stopEvent->profileId();
    Pop3ProtocolManager* job = m_jobs.value(profileId);
    if (!job) {
        return;
    }
    // take() removes the parsers from the map as well, so neither a later stop nor the destructor
    // meets them again.
    const QList<MimeParser*> parsers = m_parsers.take(profileId);
    for (MimeParser* parser : parsers) {
        parser->stopParsing();
        // deleteLater() leaves the parser alive until the event loop runs; without the disconnect,
        // a finish report in between would still hand its message to the store.
        disconnect(parser, &MimeParser::finished, this, &MailReceiverWorker::mimeParserFinished);
        parser->deleteLater();
    }
    // The fetch ends, with its finished report, when the job has disconnected.
    job->stopParsing();
}

void MailReceiverWorker::updateMailboxesByTimer()
{
    bool ok = false;
    const QList<Profile> profiles = m_db->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "Cannot get profile";
        return;
    }
    for (const Profile& profile : profiles) {
        // The result is ignored: an account that cannot be fetched does not keep the others from
        // their turn.
        updateMailbox(profile.id());
    }
}

bool MailReceiverWorker::updateMailbox(int profileId)
{
    // True means that a fetch was started or is already running. An account also counts as running
    // while its session is over but messages still wait for the store.
    if (m_jobs.contains(profileId)) {
        return true;
    }
    bool ok = false;
    const ConnectionSettings settings = m_db->connectionSettings(profileId, ConnectionSettings::Incoming, &ok);
    if (!ok) {
        l.error(this) << "Cannot read the incoming settings of profile" << profileId;
        return false;
    }
    // The job gets these ids to tell new messages from known ones. A failed read must end here,
    // since an empty list would make every message on the server look new.
    const QStringList known = m_db->uuidsList(profileId, &ok);
    if (!ok) {
        l.error(this) << "Cannot read the known message ids of profile" << profileId;
        return false;
    }
    if (settings.protocol() != ConnectionSettings::Pop3) {
        return false;
    }
    // Asked last of the checks, because from here on each successful call needs exactly one
    // workEnded(), from endFetchWhenStored() or the destructor.
    if (!AccountRemovals::workStarted(profileId, this)) {
        return false;
    }
    auto* job = new Pop3ProtocolManager(profileId, nullptr);
    job->setHost(settings.host());
    job->setPort(settings.port());
    job->setLogin(settings.username());
    job->setPassword(settings.password());
    job->setConnectionType(static_cast<ProtocolManager::ConnectionType>(settings.type()));
    job->setUuidsList(known);
    job->setCommand(Pop3ProtocolManager::FetchNew);
    connect(job, &Pop3ProtocolManager::messageReceived, this, &MailReceiverWorker::processNewMessage);
    connect(job, &Pop3ProtocolManager::uidsListedForSeveral, this, &MailReceiverWorker::processListedForSeveral);
    connect(job, &ProtocolManager::disconnected, this, &MailReceiverWorker::cleanupInProgress);
    connect(job, &ProtocolManager::authError, this, &MailReceiverWorker::processAuthError);
    connect(job, &ProtocolManager::error, this, &MailReceiverWorker::cleanupInProgress);
    // Reported after the last early return, so a fetch that is refused does not announce a start
    // that has no end.
    publishIncoming(profileId, 0, Progress::ProgressStarted);
    // Entered before start(), so that a signal the job sends from inside it already finds its
    // entry.
    m_jobs.insert(profileId, job);
    job->start();
    return true;
}

void MailReceiverWorker::processNewMessage(QString uuid, QString filePath)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    const int profileId = job->profileId();
    if (AccountRemovals::isRemoving(profileId)) {
        // Nothing more of the account is wanted: the fetch ends here (not from inside the job's report).
        QFile::remove(filePath);
        QTimer::singleShot(0, job, [job] { job->stopParsing(); });
        return;
    }
    bool ok = false;
    // ok tells only that the read worked; an account that does not exist is seen by isValid(), so
    // both are checked.
    const Profile profile = fetchProfile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "Cannot retrieve profile from db: " << profileId;
        return;
    }
    MimeDecryptor decryptor;
    // Other accounts keep the decryptor without private keys, and no key store is read for them.
    if (profile.isProAccount() || profile.isHipaaAccount()) {
        const KeyStore keyStore = keyStoreFor(profileId, job->login(), job->password(), &ok);
        if (!ok) {
            // Not stored: the next fetch retrieves the message again.
            return;
        }
        AccountKeys::addPrivateKeys(&decryptor, keyStore);
    }
    auto* parser = MimeParser::forReceivedFile(uuid, filePath, &decryptor, profile.email(), profileId);
    connect(parser, &MimeParser::finished, this, &MailReceiverWorker::mimeParserFinished);
    // Recorded before parsing starts: if the parser finished inside parseMime(), a later entry
    // would stay in the list and point to a deleted object.
    m_parsers[profileId].append(parser);
    parser->parseMime();
}

void MailReceiverWorker::processListedForSeveral(const QStringList& uids)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    // The rows stored already are marked now; those of this fetch's messages as they are stored.
    const int profileId = job->profileId();
    // Ids are added to those of earlier reports in the same fetch and kept until it ends, because
    // messages still being parsed are checked against them.
    m_listedForSeveral[profileId] += QSet<QString>(uids.cbegin(), uids.cend());
    if (!m_db->setListedForSeveral(profileId, uids)) {
        l.error(this) << "Cannot mark the server ids listed for several messages of profile" << profileId;
    }
}

void MailReceiverWorker::processAuthError(int profileId)
{
    AuthErrorEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void MailReceiverWorker::mimeParserFinished()
{
    auto* parser = qobject_cast<MimeParser*>(sender());
    if (!parser) {
        return;
    }
    ReceivedMessage received;
    received.message = parser->mimeMessage();
    received.messageFiles = parser->messageFilePaths();
    received.failed = parser->isReadFailed();
    const int profileId = received.message.profileId();
    // value() gives an empty set for an account without such a report, so the flag is then false
    // and no entry is made.
    received.listedForSeveral = m_listedForSeveral.value(profileId).contains(received.message.uuid());
    if (received.failed) {
        l.error(this) << "Cannot read the received message" << received.message.uuid();
    }
    auto it = m_parsers.find(profileId);
    if (it != m_parsers.end()) {
        it->removeAll(parser);
        if (it->isEmpty()) {
            m_parsers.erase(it);
        }
    }
    parser->deleteLater();
    // The account's address is looked up only for a message that could not be decrypted. If that
    // read fails, the message is handed over as failed.
    if (received.message.isDecryptFailed()) {
        bool ok = false;
        received.accountEmail = fetchProfile(profileId, &ok).email();
        if (!ok) {
            l.error(this) << "Cannot retrieve profile from db: " << profileId;
            received.failed = true;
        }
    }
    // Counted before the hand-over, so the store's answer finds an entry to count down. Failed
    // messages are counted as well, so the store has to answer once for each message it gets; a
    // missing answer would keep the account in m_jobs and block further fetches.
    ++m_pendingStores[profileId];
    // Waits while the store is behind by its bound of messages.
    m_store.hand(received);
}

void MailReceiverWorker::messageStored(int profileId)
{
    auto it = m_pendingStores.find(profileId);
    // With two messages handed over, the first answer lowers the count from 2 to 1 and the second
    // to 0, which removes the entry and lets the fetch end. An answer for an account without an
    // entry is ignored.
    if (it != m_pendingStores.end() && --it.value() <= 0) {
        m_pendingStores.erase(it);
        endFetchWhenStored(profileId);
    }
}

void MailReceiverWorker::cleanupInProgress()
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    const int profileId = job->profileId();
    // One failed retrieval is reported while the session goes on; its end follows.
    if (!job->isSessionEnded()) {
        if (!job->errorMessage().isEmpty() && m_jobs.value(profileId) == job) {
            // A later failure replaces an earlier one, so the end report can name only the last.
            m_retrievalFailures.insert(profileId, job->errorMessage());
        }
        return;
    }
    // This job is not, or no longer, the account's current one, for example when a second closing
    // signal comes after the fetch has ended. The account's state then belongs to no one or to a
    // newer job and must not be touched.
    if (m_jobs.value(profileId) != job) {
        job->deleteLater();
        return;
    }
    endFetchWhenStored(profileId);
}

void MailReceiverWorker::endFetchWhenStored(int profileId)
{
    // The entry stays until then: a new fetch would not know the server ids still to be stored.
    Pop3ProtocolManager* job = m_jobs.value(profileId);
    // Called both when the session ends and when the last pending message is stored; the call that
    // comes first returns here and the other one finishes the fetch.
    if (!job || !job->isSessionEnded() || m_pendingStores.contains(profileId)) {
        return;
    }
    // The account is freed before the end is reported, so whoever reacts to the report can start a
    // new fetch.
    m_jobs.remove(profileId);
    AccountRemovals::workEnded(profileId, this);
    // Only schedules the deletion, so the job's error text can still be read below.
    job->deleteLater();
    m_fetchProfiles.remove(profileId);
    m_listedForSeveral.remove(profileId);
    // The session's own error comes first; the noted retrieval failure is used when the session
    // ended without one. take() also clears it for the next fetch.
    const QString failure = m_retrievalFailures.take(profileId);
    ProgressReport::publishEnd(
        profileId, Progress::Incoming, job->errorMessage().isEmpty() ? failure : job->errorMessage());
}

KeyStore MailReceiverWorker::keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok)
{
    return AccountKeys::keyStoreFor(profileId, login, password, ok);
}

Profile MailReceiverWorker::fetchProfile(int profileId, bool* ok)
{
    const auto kept = m_fetchProfiles.constFind(profileId);
    if (kept != m_fetchProfiles.cend()) {
        setOk(ok, true);
        return kept.value();
    }
    bool read = false;
    const Profile profile = m_db->profile(profileId, &read);
    // Kept only while a job is listed, because the end of the fetch is what drops the entry. A
    // copy kept outside a fetch could outlive a change to the account.
    if (read && profile.isValid() && m_jobs.contains(profileId)) {
        m_fetchProfiles.insert(profileId, profile);
    }
    setOk(ok, read);
    return profile;
}
