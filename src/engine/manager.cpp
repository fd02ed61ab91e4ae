#include "engine/manager.h"

#include "engine/accountremovals.h"
#include "engine/accountremovalthread.h"
#include "engine/backgroundpop3tasksthread.h"
#include "engine/backgroundsmtptasksthread.h"
#include "engine/backgroundtasksthread.h"
#include "engine/callerdb.h"
#include "engine/migrationthread.h"
#include "engine/searchindexthread.h"
#include "engine/storewriter.h"
#include "engine/backgroundthread.h"
#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/messagedeletedevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/profileupdatedevent.h"
#include "share/bus/events/progressevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopconnectioncheckedevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/tools/log/logger.h"

#include <QMutex>
#include <QMutexLocker>

static Log::Logger l("Manager");

namespace {
// The pages the window's connection keeps between its reads: a search at a few hundred thousand
// messages reads some thousands of them, once for its count and again for its page.
const int kWindowPageCacheKib = 32 * 1024;
const char kAppVersion[] = "2.5.0.68be907f";
} // namespace

Manager* Manager::m_instance = nullptr;

Manager* Manager::instance()
{
    if (m_instance) {
        return m_instance;
    }
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (!m_instance) {
        m_instance = new Manager();
    }
    return m_instance;
}

Manager::Manager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<Manager::HbState>("Manager::HbState");
    qRegisterMetaType<ConnectionSettings::Direction>("ConnectionSettings::Direction");
    qRegisterMetaType<ProtocolManager::ProtocolError>("ProtocolManager::ProtocolError");
    qRegisterMetaType<HBAccessManager::ErrorCode>("HBAccessManager::ErrorCode");
    qRegisterMetaType<Profile>("Profile");
    m_removals = new AccountRemovalThread([this](int profileId) { return removeProfile(profileId); },
        [](int profileId) { DbManager().addProfileRemoval(profileId); });
    connect(m_removals, &AccountRemovalThread::removalEnded, this, &Manager::onRemovalEnded);
    startMigrationThread();
    l.debug(this) << "app version: " << kAppVersion;
}

Manager::~Manager()
{
    // The windows' changes still asked are written first, while everything they use is there.
    delete m_storeWriter;
    m_storeWriter = nullptr;
    // The process ends: a migration still running stops at its next check (every step it leaves
    // is whole or resumed by the next start) and is joined; the engine was never started.
    if (m_migration) {
        m_migration->requestStop();
        m_migration->wait();
        delete m_migration;
    }
    // Before the workers it waits for and the connection it uses: a removal cut off here is
    // recorded, and the next start finishes it.
    delete m_removals;
    m_removals = nullptr;
    stopBackgroundThreads();
    if (MessageKeyStore::instance() == this) {
        MessageKeyStore::setInstance(nullptr);
    }
    delete m_db;
    m_db = nullptr;
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        subscription->unsubscribe();
    }
    m_subscriptions.clear();
    if (m_instance == this) {
        m_instance = nullptr;
    }
}

DbManager::RekeyState Manager::rekeyState()
{
    return DbManager::rekeyState();
}

bool Manager::isDbVersionBeforeHipaa()
{
    return DbManager::isDbVersionBeforeHipaa();
}

bool Manager::isDbVersionHipaaView()
{
    return DbManager::isDbVersionHipaaView();
}

bool Manager::clearMigration()
{
    return m_db->setDbMigrated(0) && m_db->setFilesMigrated(0);
}

void Manager::startMigrationThread()
{
    // At every start; the engine starts when it has ended, whether or not anything was migrated.
    m_migration = new MigrationThread();
    connect(m_migration, &QThread::finished, m_migration, &QObject::deleteLater);
    connect(m_migration, &QThread::finished, this, &Manager::start);
    connect(m_migration, &MigrationThread::migrationStarted, this, &Manager::migrationStarted);
    connect(m_migration, &MigrationThread::migrationFinished, this, &Manager::migrationFinished);
    connect(m_migration, &MigrationThread::rekeyPostponed, this, &Manager::rekeyPostponed);
    connect(m_migration, &MigrationThread::updateProgress, this, &Manager::updateProgress);
    // Delivered before the thread's finished(), which comes from the same thread.
    connect(m_migration, &MigrationThread::dataLocked, this, [this] {
        m_dataLocked = true;
        emit dataLocked();
    });
    m_migration->start();
}

void Manager::start()
{
    if (m_dataLocked) {
        return;
    }
    m_db = new DbManager();
    m_db->initDb();
    m_db->setPageCache(kWindowPageCacheKib);
    m_db->unlockMessages();
    m_db->setUuidDownloadedDate();
    MessageKeyStore::setInstance(this);
    connect(this, &Manager::disconnectFromHbam, this, &Manager::onDisconnectFromHbam, Qt::UniqueConnection);
    // Every start takes the same steps: the facade hears the workers' results from here on; a
    // removal that a quit or a kill cut off ends before anything of the engine or the windows
    // can use the account again; then the threads start.
    createSubscriptions();
    const QList<int> unfinished = m_db->profileRemovals();
    m_resumedRemovals = QSet<int>(unfinished.cbegin(), unfinished.cend());
    if (!m_resumedRemovals.isEmpty()) {
        emit removalsResumed();
        for (int profileId : unfinished) {
            AccountRemovals::mark(profileId);
            m_removals->remove(profileId);
        }
    }
    startEngine();
}

void Manager::startEngine()
{
    if (!m_resumedRemovals.isEmpty() || !m_threads.isEmpty()) {
        return;
    }
    // The index's upkeep goes last: the others' writes still hand it their work while they end.
    m_threads << new BackgroundTasksThread() << new BackgroundPop3TasksThread() << new BackgroundSmtpTasksThread()
              << new SearchIndexThread();
    startBackgroundThreads();
}

void Manager::removeAccount(int profileId)
{
    // Marked at once: a change of its messages the window is asked from now on is refused, its
    // imports are asked to stop, and the removal waits only for the changes asked before.
    AccountRemovals::mark(profileId);
    stopMessageReceiving(profileId);
    stopDecryptMessagesFor(profileId);
    m_removals->remove(profileId);
}

void Manager::onRemovalEnded(int profileId, bool removed)
{
    AccountRemovals::end(profileId);
    // One that failed leaves the account as it is, listed again for the user to retry.
    if (m_resumedRemovals.remove(profileId)) {
        startEngine();
    }
    emit accountRemoved(profileId, removed);
}

void Manager::startBackgroundThreads()
{
    m_readyThreads = 0;
    for (BackgroundThread* thread : qAsConst(m_threads)) {
        // started() waits until every worker has subscribed, so no early command is lost.
        connect(thread, &BackgroundThread::workersStarted, this, &Manager::onThreadReady);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
    if (m_threads.isEmpty()) {
        emit started();
    }
}

void Manager::onThreadReady()
{
    if (++m_readyThreads == m_threads.size()) {
        emit started();
    }
}

void Manager::stopBackgroundThreads()
{
    for (BackgroundThread* thread : qAsConst(m_threads)) {
        if (thread->isRunning()) {
            thread->quit();
            thread->wait();
        }
        // Ended: deleted now rather than by a loop that may not run again (its queued
        // deleteLater goes with it).
        delete thread;
    }
    m_threads.clear();
}

QList<QThread*> Manager::backgroundThreads() const
{
    QList<QThread*> threads;
    for (BackgroundThread* thread : m_threads) {
        threads << thread;
    }
    return threads;
}

void Manager::createSubscriptions()
{
    EventBus* bus = EventBus::instance();
    m_subscriptions << bus->subscribe<ProgressEvent>(this, SLOT(processProgressEvent(EventPtr)))
                    << bus->subscribe<ConnectionCheckedResultEvent>(
                           this, SLOT(processConnectionCheckedResultEvent(EventPtr)))
                    << bus->subscribe<AuthErrorEvent>(this, SLOT(processAuthErrorEvent(EventPtr)))
                    << bus->subscribe<MessageDecryptedResultEvent>(
                           this, SLOT(processMessageDecryptedResultEvent(EventPtr)))
                    << bus->subscribe<ProfileUpdatedEvent>(this, SLOT(processProfileUpdatedEvent(EventPtr)));
    m_subscriptions.removeAll(nullptr);
}

Progress* Manager::profileProgress(int profileId)
{
    Progress*& record = m_progress[profileId];
    if (!record) {
        record = new Progress(profileId, this);
    }
    return record;
}

// ---- Message keys

QByteArray Manager::emailKey(int emailId)
{
    return CallerDb(this, m_db)->emailKey(emailId);
}

bool Manager::setEmailKey(int emailId, const QByteArray& key)
{
    return CallerDb(this, m_db)->setEmailKey(emailId, key);
}

// ---- Results

void Manager::processProgressEvent(EventPtr event)
{
    const QSharedPointer<ProgressEvent> progressEvent = qSharedPointerObjectCast<ProgressEvent>(event);
    if (!progressEvent || !progressEvent->progress()) {
        return;
    }
    // The step is ours from here: every path frees it.
    QScopedPointer<Progress> step(progressEvent->progress());
    Progress* record = profileProgress(step->profileId());
    record->copy(step.data());
    record->publish();
}

void Manager::processConnectionCheckedResultEvent(EventPtr event)
{
    if (const auto result = qSharedPointerObjectCast<ConnectionCheckedResultEvent>(event)) {
        emit connectionChecked(result->direction(), result->error(), result->errorMessage());
    }
}

void Manager::processAuthErrorEvent(EventPtr event)
{
    if (const auto result = qSharedPointerObjectCast<AuthErrorEvent>(event)) {
        emit authError(result->profileId());
    }
}

void Manager::processMessageDecryptedResultEvent(EventPtr event)
{
    const auto result = qSharedPointerObjectCast<MessageDecryptedResultEvent>(event);
    if (!result) {
        return;
    }
    if (result->emailId() != 0) {
        emit messageDecrypted(result->emailId(), result->profileId());
    } else {
        emit decryptFinished(result->profileId());
    }
}

void Manager::processProfileUpdatedEvent(EventPtr event)
{
    if (const auto result = qSharedPointerObjectCast<ProfileUpdatedEvent>(event)) {
        emit renameProfile(result->profile());
    }
}

// ---- Commands

void Manager::updateMailbox(int profileId)
{
    MessageReceivedEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void Manager::stopMessageReceiving(int profileId)
{
    StopMessageReceivedEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void Manager::updateCheckMailboxAndResendTimers()
{
    EventBus::instance()->publish(SettingsChangedEvent());
}

void Manager::sendMessage(int profileId, int emailId)
{
    MessageSentEvent event;
    event.setProfileId(profileId);
    event.setEmailId(emailId);
    EventBus::instance()->publish(event);
}

void Manager::resendEmailsByProfile(int profileId)
{
    sendMessage(profileId, 0);
}

void Manager::stopMessage(int profileId, QList<int> emailIds)
{
    StopMessageSentEvent event;
    event.setProfileId(profileId);
    event.setEmailIdList(emailIds);
    EventBus::instance()->publish(event);
}

void Manager::retryDecryptMessages(int profileId)
{
    MessageDecryptedEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void Manager::stopDecryptMessagesFor(int profileId)
{
    StopMessageDecryptedEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void Manager::stopDecryptMessages()
{
    stopDecryptMessagesFor(0);
}

void Manager::checkConnection(const ConnectionSettings& settings)
{
    ConnectionCheckedEvent event;
    event.setConnectionSettings(settings);
    EventBus::instance()->publish(event);
}

void Manager::stopConnectionChecks()
{
    EventBus::instance()->publish(StopConnectionCheckedEvent());
}

bool Manager::removeEmail(int emailId)
{
    bool ok = false;
    const Email message = m_db->email(emailId, &ok);
    if (!ok || !message.isValid()) {
        l.error(this) << "bool Manager::removeEmail(int)"
                      << "cann't retrieve email object by id " << emailId;
        return false;
    }
    const bool marked = m_db->setCompletelyRemoveEmail(emailId);
    if (marked) {
        cleanRemovedEmails(message.profileId());
    }
    return marked;
}

void Manager::cleanRemovedEmails(int profileId)
{
    MessageDeletedEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void Manager::removeOldEmailsFromServer(int profileId)
{
    bool ok = false;
    const OtherSettings settings = otherSettings(profileId, &ok);
    if (ok && settings.profileId() > 0 && settings.isDeleteAfterActive()) {
        DeleteFromServerEvent event;
        event.setProfileId(profileId);
        EventBus::instance()->publish(event);
    }
}

void Manager::removeEmailsFromServer(int profileId, QList<int> emailIds)
{
    bool ok = false;
    const OtherSettings settings = otherSettings(profileId, &ok);
    if (ok && settings.profileId() > 0 && settings.isDeleteTrashedActive()) {
        DeleteFromServerEvent event;
        event.setProfileId(profileId);
        event.setEmailIdList(emailIds);
        EventBus::instance()->publish(event);
    }
}

void Manager::removeEmailFromServer(int profileId, int emailId)
{
    removeEmailsFromServer(profileId, QList<int> { emailId });
}
