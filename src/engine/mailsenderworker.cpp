/*
 * Requests from the bus and ticks of the outbox timer both end in sendMessage(), which builds the
 * message from the store, takes its lock and either queues it on the account's running SMTP job or
 * starts one. The job's signals come back to the process slots: a sent message moves to Sent, a
 * failed one is unlocked and told to the user. cleanupInProgress() then ends the job and releases
 * what is left. m_jobs holds a job from just before its start to its end, m_locked the messages
 * locked for it; the two must change together, or a message stays locked with no job.
 */
#include "engine/mailsenderworker.h"

#include "database/dbmanager.h"
#include "engine/accountremovals.h"
#include "engine/addresscollector.h"
#include "engine/progressreport.h"
#include "engine/storedmessage.h"
#include "protocols/smtpprotocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "utils.h"

namespace {
Log::Logger l("MailSenderWorker");

// Milliseconds, as QTimer takes them: five minutes.
const int kDefaultTimerInterval = 300000;

// The entries in order with repeats left out, the first of each kept.
QStringList withoutRepeats(const QStringList& entries)
{
    QStringList result;
    for (const QString& entry : entries) {
        // contains() compares exactly, so a, b, a gives a, b, while two spellings of one address
        // that differ in case both stay.
        if (!result.contains(entry)) {
            result << entry;
        }
    }
    return result;
}
} // namespace

// The timer is only connected here and the bus not yet subscribed: nothing is sent before start().
// The database manager has no parent, so the destructor deletes it.
MailSenderWorker::MailSenderWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager(nullptr))
{
    connect(&m_outboxTimer, &QTimer::timeout, this, &MailSenderWorker::onTimerEvent);
}

MailSenderWorker::~MailSenderWorker()
{
    // First of all, so that neither the timer nor the bus asks for a new job while the running
    // ones are taken down.
    stop();
    // Jobs still running when the thread ends go with the worker; their messages stay
    // locked until the engine clears stale locks at its next start.
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        // A signal the job emits while it is destroyed would otherwise reach cleanupInProgress(),
        // which removes entries from m_jobs under this loop.
        QObject::disconnect(it.value(), nullptr, this, nullptr);
        delete it.value();
        AccountRemovals::workEnded(it.key(), it.value());
    }
    m_jobs.clear();
    delete m_db;
}

void MailSenderWorker::start()
{
    // The first tick comes after a whole interval; what lies in the Outbox at the start waits for
    // it or for a request from the bus.
    m_outboxTimer.start(timerInterval());
    EventBus* bus = EventBus::instance();
    // SLOT() names the slots as text the compiler does not check: a slot renamed or given other
    // parameters must be changed here too.
    m_subscriptions << bus->subscribe<MessageSentEvent>(this, SLOT(onMessageSent(EventPtr)))
                    << bus->subscribe<SettingsChangedEvent>(this, SLOT(onSettingsChanged(EventPtr)))
                    << bus->subscribe<StopMessageSentEvent>(this, SLOT(onStopMessageSent(EventPtr)));
}

void MailSenderWorker::stop()
{
    // Ends only the asking: running jobs go on and still report through their signals. A repeated
    // call, such as the destructor's, finds the list empty and does nothing more.
    m_outboxTimer.stop();
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        if (subscription) {
            subscription->unsubscribe();
        }
    }
    m_subscriptions.clear();
}

// The setting is in seconds, the result in milliseconds: 60 gives 60000, while 0 or a failed read
// gives the default 300000.
int MailSenderWorker::timerInterval()
{
    bool ok = false;
    const ApplicationSettings settings = m_db->applicationSettings(&ok);
    // A stored interval below one second would spin the sending thread: the default then.
    if (!ok || settings.checkOutboxTime() < 1) {
        return kDefaultTimerInterval;
    }
    return settings.checkOutboxTime() * 1000;
}

void MailSenderWorker::onTimerEvent()
{
    resendMessagesByTimer();
}

void MailSenderWorker::resendMessagesByTimer()
{
    bool ok = false;
    const QList<Profile> profiles = m_db->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "Cannot get profiles";
        return;
    }
    for (const Profile& profile : profiles) {
        // Id 0 stands for the account's whole Outbox.
        resendMessages(profile.id(), 0);
    }
}

void MailSenderWorker::onMessageSent(EventPtr event)
{
    const QSharedPointer<MessageSentEvent> request = event.objectCast<MessageSentEvent>();
    if (request) {
        // The id is passed on as it came: 0, as Manager::resendEmailsByProfile() sends it, asks
        // for the whole Outbox, any other for that one message.
        resendMessages(request->profileId(), request->emailId());
    }
}

void MailSenderWorker::onSettingsChanged(EventPtr event)
{
    if (event.objectCast<SettingsChangedEvent>()) {
        // Starting a running timer begins its interval anew, so each change of the settings also
        // puts off the next resend by a full interval.
        m_outboxTimer.start(timerInterval());
    }
}

void MailSenderWorker::onStopMessageSent(EventPtr event)
{
    const QSharedPointer<StopMessageSentEvent> request = event.objectCast<StopMessageSentEvent>();
    if (!request) {
        return;
    }
    // Null when the account has no running job; there is then nothing to stop. The locks are not
    // touched here: they go when the job reports the message or ends.
    SmtpProtocolManager* job = m_jobs.value(request->profileId());
    if (job) {
        job->stopMessages(request->emailIdList());
    }
}

void MailSenderWorker::resendMessages(int profileId, int emailId)
{
    if (emailId != 0) {
        sendMessage(profileId, emailId);
        return;
    }
    bool ok = false;
    const QList<Email> outbox = m_db->emailsList(profileId, Outbox, &ok);
    if (!ok) {
        l.error(this) << "Cannot get outbox of profile" << profileId;
        return;
    }
    // Last listed first: the first one usually starts the job, the others join its session.
    for (int i = outbox.size() - 1; i >= 0; --i) {
        // The list was read before the loop, so this only spares the work for messages known to be
        // locked; sendMessage() looks again and takes the lock itself.
        if (!outbox.at(i).isLocked()) {
            sendMessage(profileId, outbox.at(i).id());
        }
    }
}

bool MailSenderWorker::sendMessage(int profileId, int emailId)
{
    // A locked message is with a job already, whichever road asks for it again.
    bool ok = false;
    // An early look that saves building the message. A failed read does not end here:
    // mimeMessageFromEmail() reads the row too and reports the failure.
    const Email stored = m_db->email(emailId, &ok);
    if (ok && stored.isLocked()) {
        l.info(this) << "Message is being sent already, email id" << emailId;
        return false;
    }
    MimeMessage message = mimeMessageFromEmail(emailId, &ok);
    if (!ok) {
        l.error(this) << "Cannot get mime message from email id " << emailId;
        return false;
    }
    // The result slots find the message's lock and its progress by this id when the job hands the
    // message back.
    message.setProfileId(profileId);

    const ConnectionSettings settings = m_db->connectionSettings(profileId, ConnectionSettings::Outgoing, &ok);
    if (!ok || !settings.isValid()) {
        l.error(this) << "Cannot get outgoing settings of profile" << profileId;
        return false;
    }
    if (settings.protocol() != ConnectionSettings::Smtp) {
        return false;
    }
    // Taken after the checks above, so their returns leave no lock behind. From here on every
    // return must leave the message with a job or unlock it.
    if (!lockForSending(profileId, emailId)) {
        return false;
    }
    if (message.isNeedEncrypted()) {
        // The keys are stored under the message's own id and stay until processSentMessage() has
        // moved it to Sent, so a retry finds them again.
        const QList<PublicKey> keys = m_db->publicKeyList(emailId, &ok);
        if (!ok) {
            l.error(this) << "Cannot get public keys of email id" << emailId;
        }
        QList<QByteArray> pems;
        for (const PublicKey& key : keys) {
            pems << key.keyPem();
        }
        message.setPublicKeys(pems);
    }

    SmtpProtocolManager* job = m_jobs.value(profileId);
    if (job) {
        // The connection settings read above are not handed to a running job; changed ones are
        // passed to the next job that is started.
        job->addToQueue(message);
        return true;
    }
    job = new SmtpProtocolManager(profileId);
    // The job writes the account's content files: its removal ends the job (asked on the
    // removal's asking thread, under AccountRemovals' lock) and waits for it.
    if (!AccountRemovals::workStarted(profileId, job, [job] {
            QMetaObject::invokeMethod(
                job, [job] { job->abort(); }, Qt::QueuedConnection);
        })) {
        // Not yet connected, started or entered in m_jobs, so no signal will clean up after it:
        // the job and the lock are given back here.
        delete job;
        unlockSent(profileId, emailId);
        return false;
    }
    job->setHost(settings.host());
    job->setPort(settings.port());
    job->setLogin(settings.username());
    job->setPassword(settings.password());
    // A plain cast: the numbers of the stored type and of ProtocolManager::ConnectionType must
    // stay the same.
    job->setConnectionType(ProtocolManager::ConnectionType(settings.type()));
    job->setCommand(SmtpProtocolManager::Send);
    job->setMimeMessage(message);
    connect(job, &SmtpProtocolManager::messageSent, this, &MailSenderWorker::processSentMessage);
    connect(job, &SmtpProtocolManager::hbMailSent, this, &MailSenderWorker::processSentHbMessage);
    // Both disconnected and error lead to cleanupInProgress(); the first to arrive ends the job,
    // and a second is passed over because the job has left m_jobs.
    connect(job, &SmtpProtocolManager::disconnected, this, &MailSenderWorker::cleanupInProgress);
    connect(job, &SmtpProtocolManager::messageFailed, this, &MailSenderWorker::processFailedMessage);
    connect(job, &SmtpProtocolManager::recipientRejected, this, &MailSenderWorker::processRejectedRecipient);
    connect(job, &SmtpProtocolManager::senderRejected, this, &MailSenderWorker::processRejectedSender);
    connect(job, &SmtpProtocolManager::authError, this, &MailSenderWorker::processAuthError);
    connect(job, &SmtpProtocolManager::error, this, &MailSenderWorker::cleanupInProgress);
    // Id 0 speaks for the account's job as a whole, not for one message.
    publishProgress(profileId, 0, Progress::ProgressStarted);
    // Entered before start(): cleanupInProgress() passes over a job that is not in the map, so one
    // that failed within start() would leave its messages locked.
    m_jobs.insert(profileId, job);
    job->start();
    return true;
}

MimeMessage MailSenderWorker::mimeMessageFromEmail(int emailId, bool* ok)
{
    // False until the last step, so each early return reports a failure.
    setOk(ok, false);
    Email email;
    bool read = false;
    MimeMessage message = StoredMessage::read(m_db, emailId, &email, &read);
    if (!read) {
        return MimeMessage();
    }
    // The account comes from the stored row, not from sendMessage()'s argument; its type and names
    // go into the message.
    const Profile profile = m_db->profile(email.profileId(), &read);
    if (!read || !profile.isValid()) {
        return MimeMessage();
    }
    // The stored type decides encryption for a HIPAA sender even when the registry cannot be asked.
    message.setSenderAccountType(AccountType(profile.type()));
    // Composed at every attempt from the profile's names as they stand then, not as they stood
    // when the message was written.
    message.setFromAddress(composeSenderName(email.fromAddress(), profile.firstName(), profile.lastName()));
    // Done while the message is built, before the lock is taken: the addresses are collected even
    // when the sending then fails, and again at each retry.
    collectAddresses(withoutRepeats(QStringList { message.fromAddress() } + message.toAddresses()
        + message.ccAddresses() + message.bccAddresses()));
    setOk(ok, true);
    return message;
}

void MailSenderWorker::collectAddresses(const QStringList& addresses)
{
    AddressCollector::collectAddresses(m_db, addresses);
}

// This, not the earlier isLocked() look, decides who has the message: a window may lock it in
// between, and `taken` then comes back false. A false return of takeEmailLock() is a failure of
// the database instead.
bool MailSenderWorker::lockForSending(int profileId, int emailId)
{
    bool taken = false;
    if (!m_db->takeEmailLock(emailId, &taken)) {
        l.error(this) << "Cannot lock email with id: " << emailId;
        return false;
    }
    if (!taken) {
        l.info(this) << "Message is being sent or edited, email id" << emailId;
        return false;
    }
    // Noted only when the lock was taken here; unlockSent() and cleanupInProgress() release by
    // this note and so leave a window's lock alone.
    m_locked[profileId].insert(emailId);
    return true;
}

void MailSenderWorker::unlockSent(int profileId, int emailId)
{
    const auto it = m_locked.find(profileId);
    // remove() is false for an id that is not noted, so a repeated call, or one for a message
    // locked elsewhere, ends here without touching the database.
    if (it == m_locked.end() || !it.value().remove(emailId)) {
        return;
    }
    if (!m_db->releaseEmailLock(emailId)) {
        l.error(this) << "Cannot unlock email with id" << emailId;
    }
}

void MailSenderWorker::cleanupInProgress()
{
    // sender() is set only while a signal of the job calls this slot; a direct call finds null and
    // does nothing.
    auto* job = qobject_cast<SmtpProtocolManager*>(sender());
    if (!job) {
        return;
    }
    const int profileId = job->profileId();
    // The job may still be inside the signal that led here, so the event loop deletes it later;
    // its errorMessage() can still be read below.
    job->deleteLater();
    // A late signal must not end a newer job: if A ended with error and B has started for the
    // account, A's disconnected finds B here and leaves its entry and locks alone.
    if (m_jobs.value(profileId) == job) {
        m_jobs.remove(profileId);
        AccountRemovals::workEnded(profileId, job);
        // What the job neither sent nor failed is free again; a window's lock on another message stays.
        for (int emailId : m_locked.take(profileId)) {
            if (!m_db->releaseEmailLock(emailId)) {
                l.error(this) << "Cannot unlock email with id" << emailId;
            }
        }
        // Ended for the account's removal: nothing of it is to be told.
        QString failure = AccountRemovals::isRemoving(profileId) ? QString() : job->errorMessage().trimmed();
        // An empty text means the job ended without an error, and the end is told without one. The
        // interval is shown in seconds: 300000 gives 300.
        if (!failure.isEmpty()) {
            // What becomes of the messages is as much the user's concern as the cause.
            failure += QLatin1Char(' ')
                + tr("Unsent messages stay in the Outbox and are tried again every %1 seconds; choose Update "
                     "Mailbox to try again now.")
                      .arg(timerInterval() / 1000);
        }
        ProgressReport::publishEnd(profileId, Progress::Outgoing, failure);
    }
}

void MailSenderWorker::processSentMessage(MimeMessage mimeMessage)
{
    const int emailId = mimeMessage.emailId();
    if (emailId == 0) {
        l.error(this) << "process invalid email id";
        return;
    }
    bool ok = false;
    // The row is read afresh, and only the fields set below are changed in it.
    Email email = m_db->email(emailId, &ok);
    bool stored = false;
    if (ok && email.isValid()) {
        email.setType(Sent);
        email.setRead(true);
        email.setLocked(false);
        email.setKey(QByteArray());
        // One write moves the message to Sent and unlocks it, so it does not lie unlocked in the
        // Outbox between two steps, where the next resend would pick it up.
        stored = m_db->editEmail(email);
    }
    if (stored) {
        // The lock went with the write above, so only the note is dropped; left in, the job's end
        // would release a lock someone else may have taken since. When the write failed the note
        // stays, and cleanupInProgress() unlocks the message.
        m_locked[mimeMessage.profileId()].remove(emailId);
    }
    // Only once the message is in Sent: one left in the Outbox is sent again with its keys.
    if (stored && !m_db->removePublicKey(emailId)) {
        l.error(this) << "Cannot remove the public keys of sent email" << emailId;
    }
    if (stored) {
        publishProgress(mimeMessage.profileId(), emailId, Progress::ProgressFinished);
    } else {
        l.error(this) << "Cannot store sent email with id" << emailId;
        publishProgress(mimeMessage.profileId(), emailId, Progress::ProgressError, tr("Update email status failed"));
    }
}

void MailSenderWorker::processSentHbMessage(QString uid, int profileId, int emailId)
{
    bool ok = false;
    const Profile profile = m_db->profile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "Cannot get profile with id " << profileId;
        return;
    }
    if (!profile.isBrevantMail()) {
        return;
    }
    // Server ids repeat across accounts: the row is the account's own.
    Uuid row = m_db->uuid(profileId, uid, &ok);
    if (!ok) {
        l.error(this) << "Cannot look up server id of email" << emailId;
        return;
    }
    row.setEmailId(emailId);
    bool stored = false;
    // A lookup that succeeds with an invalid row means the id is not known yet, and a row is
    // added. A known row is pointed at this email instead, so the id does not get a second one.
    if (row.isValid()) {
        stored = m_db->editUuid(row);
    } else {
        row = Uuid(profileId, emailId, uid, false, QString());
        stored = m_db->addUuid(&row);
    }
    if (!stored) {
        l.error(this) << "Cannot store server id of email" << emailId;
    }
}

// The subject and the addresses are the sender's words in the client's sentence: shown so that
// they cannot turn the sentence round, and cut to a line, also in the status bar and tool tips.
QString MailSenderWorker::notSentText(const QString& subject, const QString& cause)
{
    // Both texts go into one arg() call, which fills the places in a single pass: with chained
    // calls a subject containing %2 would have the cause put into it.
    return tr("The message \"%1\" was not sent: %2")
        .arg(subject.isEmpty() ? tr("(no subject)") : OutsideText::shown(subject.simplified()), cause);
}

QString MailSenderWorker::refusedCause(const QByteArray& reply)
{
    return tr("the server did not accept it (%1). It stays in the Outbox and is tried again later.")
        .arg(ProtocolManager::serverWords(reply));
}

QString MailSenderWorker::recipientRefusedCause(const QString& address, const QByteArray& reply)
{
    return tr("the server refused the recipient %1 (%2). Correct the address in the Outbox; until then it is tried "
              "again later.")
        .arg(OutsideText::shown(address.simplified()), ProtocolManager::serverWords(reply));
}

QString MailSenderWorker::senderRefusedCause(const QString& address, const QByteArray& reply)
{
    return tr("the server refused the sender address %1 (%2). Check the account's address and outgoing server "
              "settings; the message stays in the Outbox.")
        .arg(OutsideText::shown(address.simplified()), ProtocolManager::serverWords(reply));
}

void MailSenderWorker::failMessage(const MimeMessage& message, const QString& cause)
{
    // Unlocked before the user is told, so that the message can already be edited or sent again
    // when the failure shows.
    unlockSent(message.profileId(), message.emailId());
    publishProgress(
        message.profileId(), message.emailId(), Progress::ProgressError, notSentText(message.subject(), cause));
}

void MailSenderWorker::processFailedMessage(MimeMessage mimeMessage, int code, QByteArray msg)
{
    l.error(this) << "Message failed, email id" << mimeMessage.emailId() << "code" << code << msg;
    QString cause;
    // `msg` is either the server's reply or one of the job's own marks for a message that never
    // reached the server. A mark added to the job needs a branch here, or the last one shows it to
    // the user as the server's words.
    if (msg == SmtpProtocolManager::kContentNotWritten) {
        cause = tr("there is no free space on the disk to build it for sending (or the program's folder cannot be "
                   "written). It stays in the Outbox; free some space, then choose Update Mailbox to send it.");
    } else if (msg == SmtpProtocolManager::kContentNotEncrypted) {
        cause = tr("it could not be prepared for sending (encrypted as it must be). It stays in the Outbox.");
    } else if (msg == SmtpProtocolManager::kContentNotBuilt) {
        cause = tr("it could not be prepared for sending. It stays in the Outbox.");
    } else {
        cause = refusedCause(msg);
    }
    failMessage(mimeMessage, cause);
}

void MailSenderWorker::processRejectedRecipient(MimeMessage mimeMessage, QString address, QByteArray msg)
{
    l.error(this) << "Recipient refused, email id" << mimeMessage.emailId() << address << msg;
    // One refused recipient fails the message as a whole: it is unlocked in the Outbox, and the
    // next resend takes it up again with all its recipients.
    failMessage(mimeMessage, recipientRefusedCause(address, msg));
}

void MailSenderWorker::processRejectedSender(MimeMessage mimeMessage, QString address, QByteArray msg)
{
    l.error(this) << "Sender refused, email id" << mimeMessage.emailId() << address << msg;
    failMessage(mimeMessage, senderRefusedCause(address, msg));
}

void MailSenderWorker::processAuthError(int profileId)
{
    // Only tells of the refused login. The job and its locked messages are dealt with in
    // cleanupInProgress(), when the job reports its end.
    AuthErrorEvent event;
    event.setProfileId(profileId);
    EventBus::instance()->publish(event);
}

void MailSenderWorker::publishProgress(int profileId, int emailId, Progress::State state, const QString& errorText)
{
    ProgressReport::publish(profileId, emailId, state, Progress::Outgoing, errorText);
}
