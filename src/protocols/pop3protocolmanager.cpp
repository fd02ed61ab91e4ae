/*
 * Runs one POP3 job per session on a QxtPop3 client, moved along by the client's signals. start()
 * builds the client and connects; after the login m_command selects listing and fetching, listing
 * and deleting, outbox deletion, or a plain connection test. Each reply handler issues the next
 * command, and QUIT closes a completed job. The ends handled here go through finish(), which
 * reports only the first one. Replies can still arrive after that, and receivers of a signal can
 * end the session, so the reply handlers test isSessionEnded() first.
 */
#include "protocols/pop3protocolmanager.h"

#include "protocols/qxtpop3.h"
#include "protocols/receivedfiles.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QHash>
#include <QSslSocket>
#include <QVector>

#include <algorithm>
#include <iterator>

namespace {
Log::Logger l("Pop3ProtocolManager");

// Dynamic property that carries a message's id on its retrieval reply, for onCommandRetrFinished()
// to read back.
const char* const kUuidProperty = "uuid";

// The response code is `name` or one below it ("SYS/TEMP" is below "SYS").
bool hasCode(const QByteArray& code, const char* name)
{
    // The added slash keeps a longer word from matching: "SYSTEM" is not below "SYS".
    return code == name || code.startsWith(QByteArray(name) + '/');
}
const char* const kMessageIdProperty = "messageId";

// The ids a listing names for more than one message, with those messages' numbers: a server
// should never list them so (RFC 1939), but some do after a restore or a migration. The client
// keeps one message per id, so it cannot tell such messages apart.
class ListedRepeats
{
public:
    // Listing entry `i` names the id of entry `first` again.
    void add(const QxtPop3Reply::UidlListing& listing, int first, int i)
    {
        const QString uid = listing.uid(i);
        // The first repeat also enters the message of entry `first`, so an id listed for messages
        // 2, 4 and 7 holds all three numbers after two calls.
        QVector<int>& numbers = m_numbers[uid];
        if (numbers.isEmpty()) {
            m_uids << uid;
            numbers << listing.entries.at(first).id;
        }
        numbers << listing.entries.at(i).id;
    }
    bool isEmpty() const { return m_uids.isEmpty(); }
    int size() const { return int(m_uids.size()); }
    const QStringList& uids() const { return m_uids; }
    bool contains(const QString& uid) const { return m_numbers.contains(uid); }

    // The first few ids with their messages, for the log: "a (messages 2, 4), ...".
    QString text() const
    {
        constexpr int kNamed = 5;
        QStringList named;
        for (int i = 0; i < std::min(size(), kNamed); ++i) {
            QStringList numbers;
            for (int number : m_numbers.value(m_uids.at(i))) {
                numbers << QString::number(number);
            }
            // Both values go into one arg() call, so a "%2" inside a server's id is not taken for
            // a placeholder.
            named << QStringLiteral("%1 (messages %2)")
                         .arg(ProtocolManager::serverWords(m_uids.at(i).toLatin1()), numbers.join(QLatin1String(", ")));
        }
        // With seven repeated ids, five are named and "and 2 more" follows, which keeps the log
        // line short.
        if (size() > kNamed) {
            named << QStringLiteral("and %1 more").arg(size() - kNamed);
        }
        return named.join(QLatin1String(", "));
    }

private:
    // The ids in the order their repeats were found; the hash below has no order of its own.
    QStringList m_uids;
    QHash<QString, QVector<int>> m_numbers;
};
} // namespace

Pop3ProtocolManager::Pop3ProtocolManager(int profileId, QObject* parent)
    : ProtocolManager(profileId, parent)
{
    connect(watchdog(), &QTimer::timeout, this, &Pop3ProtocolManager::onTimedOut);
}

Pop3ProtocolManager::~Pop3ProtocolManager()
{
    if (m_client) {
        m_client->deleteLater();
    }
}

QString Pop3ProtocolManager::receivedFilePath(int profileId, const QString& uid, const QString& qualifier)
{
    // Makes the folder before its path is handed out. fetchListed() builds folder and name the
    // same way with the mailbox's qualifier, so the two must stay in step for a stored message to
    // be found.
    createProfileDirPath(profileId);
    return getProfileDataDirPath(profileId) + ReceivedFiles::name(profileId, uid, qualifier);
}

QString Pop3ProtocolManager::savingFailedText(const QString& cause)
{
    return tr("A message could not be saved on this computer: %1. It stays on the server and is downloaded "
              "next time; please check that the disk has free space.")
        .arg(cause);
}

QByteArray Pop3ProtocolManager::responseCode(const QByteArray& reply)
{
    // RFC 2449: "-ERR [CODE] text", CODE hierarchical ("SYS/TEMP").
    const QByteArray text = reply.mid(4).trimmed();
    const int end = text.indexOf(']');
    // The bracket has to open the text: in "-ERR mailbox [IN-USE]" it is part of the wording, and
    // the result is empty as for a reply without a code.
    if (!reply.startsWith("-ERR") || !text.startsWith('[') || end < 0) {
        return QByteArray();
    }
    // "-ERR [sys/temp] busy" leaves "[sys/temp] busy" with the closing bracket at 9; the eight
    // characters between the brackets become "SYS/TEMP".
    return text.mid(1, end - 1).trimmed().toUpper();
}

QString Pop3ProtocolManager::refusalText(Pop3ProtocolManager::Refused what, const QString& host, const QByteArray& reply)
{
    const QByteArray code = responseCode(reply);
    QString advice;
    if (hasCode(code, "IN-USE")) {
        advice = tr("The mailbox is open in another session, such as another mail program or device: close "
                    "that, or wait a few minutes, then try again.");
    } else if (hasCode(code, "LOGIN-DELAY")) {
        advice = tr("The server allows a login only every few minutes: wait a while, then try again.");
    } else if (hasCode(code, "SYS/TEMP")) {
        // Has to be tested before the plain "SYS" below, which matches "SYS/TEMP" as well and
        // would call a passing problem a lasting one.
        advice = tr("This is a passing problem of the server: try again later.");
    } else if (hasCode(code, "SYS")) {
        advice = tr("The server reports a lasting problem: ask the mail provider.");
    } else if (hasCode(code, "AUTH") || (what == Refused::Login && code.isEmpty())) {
        // A login refused without any code is taken as wrong credentials; at the other stages a
        // missing code says nothing about them and gets the general advice.
        advice = tr("Check the login name and the password in the account's server settings.");
    } else {
        advice = tr("Try again later; if it persists, ask the mail provider.");
    }
    const QString words = serverWords(reply);
    switch (what) {
    case Refused::Connection:
        // The three values are filled in by one arg() call, so percent signs in the server's words
        // cannot swallow the advice.
        return tr("The mail server %1 refused the connection with this reply: \"%2\". %3").arg(host, words, advice);
    case Refused::Session:
        return tr("The mail server %1 ended the session with this reply: \"%2\". %3").arg(host, words, advice);
    case Refused::Login:
        return tr("The mail server %1 refused the login with this reply: \"%2\". %3").arg(host, words, advice);
    case Refused::Listing:
        return tr("The mail server %1 refused to list the messages with this reply: \"%2\". %3")
            .arg(host, words, advice);
    case Refused::Retrieval:
        return tr("The mail server %1 refused to send a message with this reply: \"%2\". %3")
            .arg(host, words, advice);
    }
    // Reached only when `what` holds none of the values above.
    return QString();
}

QString Pop3ProtocolManager::commandRefusalText(Refused what, const QxtPop3Reply* reply) const
{
    const QByteArray said = reply->error().toLatin1();
    // The error text is quoted as the server's words only if it is an -ERR reply; for anything
    // else the result is empty and the error code alone tells what happened.
    return said.startsWith("-ERR") ? refusalText(what, host(), said) : QString();
}

void Pop3ProtocolManager::connectionLost()
{
    // If the client kept a refusal from the server, it becomes the stated reason; otherwise the
    // message stays empty.
    const QByteArray said = m_client ? m_client->lastRefusal() : QByteArray();
    finish(ConnectionError, said.isEmpty() ? QString() : refusalText(Refused::Session, host(), said));
}

void Pop3ProtocolManager::start()
{
    l.trace(this) << "Pop3ProtocolManager::start()" << profileId() << "command" << m_command;
    if (m_client) {
        // Signals are cut before deleteLater(), which leaves the old client alive until the event
        // loop runs: a late signal from it would otherwise act on the new session.
        QObject::disconnect(m_client, nullptr, this, nullptr);
        m_client->deleteLater();
    }
    m_client = new QxtPop3(this);
    m_client->setTimeoutLimit(timeoutLimit());
    connect(m_client, &QxtPop3::connected, this, &Pop3ProtocolManager::onConnected);
    connect(m_client, &QxtPop3::disconnected, this, &Pop3ProtocolManager::onDisconnected);
    // The watchdog guards the wait for a server that accepts the connection but stays silent, so
    // the first answer stops it.
    connect(m_client, &QxtPop3::serverAnswered, this, &Pop3ProtocolManager::stopWatchdog);
    connect(m_client, &QxtPop3::connectionFailed, this, &Pop3ProtocolManager::onConnectionError);
    connect(m_client, &QxtPop3::startTlsUnavailable, this, &Pop3ProtocolManager::onStartTlsUnavailable);
    connect(m_client, &QxtPop3::encryptionFailed, this, &Pop3ProtocolManager::onSslError);
    connect(m_client, &QxtPop3::authenticated, this, &Pop3ProtocolManager::onAuthenticated);
    connect(m_client, &QxtPop3::authenticationFailed, this, &Pop3ProtocolManager::onAuthError);
    QSslSocket* socket = m_client->sslSocket();
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket,
        qOverload<>(&QSslSocket::ignoreSslErrors));
    connectToServer();
}

void Pop3ProtocolManager::connectToServer()
{
    m_connected = false;
    m_closing = false;
    // Comes before the checks below, because they may already end this session through finish().
    beginSession();
    // Checked before the casts to quint16, where 65536 would wrap to 0.
    if (port() <= 0 || port() > 0xFFFF) {
        l.error(this) << "Pop3ProtocolManager::connectToServer() invalid port" << port();
        finish(ConnectionError);
        return;
    }
    // StartTls connects through connectToHost() like any type other than SslTls; this switch is
    // what sets it apart.
    m_client->setStartTlsDisabled(connectionType() != StartTls);
    m_client->setUsername(login().toLocal8Bit());
    m_client->setPassword(password().toLocal8Bit());
    // POP3 commands end at a line break, so one inside a credential would cut the command short
    // and send the rest as another. The encoded bytes are tested, as these are what the client was
    // given.
    if (!QxtPop3::isSafeCredential(m_client->username()) || !QxtPop3::isSafeCredential(m_client->password())) {
        l.error(this) << "Pop3ProtocolManager::connectToServer() line break or NUL in the login of profile"
                      << profileId();
        finish(AuthError, unsafeCredentialsText());
        return;
    }
    if (connectionType() == SslTls) {
        m_client->connectToSecureHost(host(), quint16(port()));
    } else {
        m_client->connectToHost(host(), quint16(port()));
    }
}

void Pop3ProtocolManager::stopParsing()
{
    // Also while the connection is still being made: the job ends then, not at the time-out.
    if (m_client && !isSessionEnded()) {
        // Set before the call below, which may emit disconnected() at once: onDisconnected() reads
        // it to report a normal end, not a lost connection.
        m_closing = true;
        m_client->disconnectFromHost();
    }
}

void Pop3ProtocolManager::finish(ProtocolManager::ProtocolError error, const QString& message)
{
    // The first end wins: a later error, such as one caused by closing the connection, is not
    // reported again.
    if (isSessionEnded()) {
        return;
    }
    m_connected = false;
    if (m_client) {
        // Keeps the disconnection made below from coming back through onDisconnected(). Only the
        // client's own signals are cut, not those of its replies, which is why the reply handlers
        // test for an ended session themselves.
        QObject::disconnect(m_client, nullptr, this, nullptr);
    }
    endSession(error, message);
    // Closed only once the end is reported: the replies that the closing
    // connection ends find the session over.
    if (m_client) {
        m_client->disconnectFromHost();
    }
}

// Time-outs and aborts mean the same for every command; for other codes the caller supplies the
// meaning, CommandFailed for a listing or deletion and ConnectionError for QUIT.
ProtocolManager::ProtocolError Pop3ProtocolManager::errorOf(int code, ProtocolManager::ProtocolError failed)
{
    switch (code) {
    case QxtPop3Reply::Timeout:
        return CommandTimedOut;
    case QxtPop3Reply::Aborted:
        return CommandAborted;
    default:
        return failed;
    }
}

void Pop3ProtocolManager::onConnected()
{
    // Says only that the connection stands; commands wait for onAuthenticated(). Set before the
    // signal, so receivers find the state up to date.
    m_connected = true;
    emit connected();
}

void Pop3ProtocolManager::onDisconnected()
{
    if (m_client) {
        m_client->clearReplies();
    }
    // Closed by us (a connection test, a stop) it is the normal end; closed
    // by the server while the job still had work, it is a lost connection.
    if (m_closing) {
        finish(NoError);
    } else {
        connectionLost();
    }
}

void Pop3ProtocolManager::onTimedOut()
{
    l.error(this) << "Pop3ProtocolManager::onTimedOut() no greeting for profile" << profileId();
    finish(ConnectionError);
}

void Pop3ProtocolManager::onConnectionError(const QByteArray& msg)
{
    l.error(this) << "Pop3ProtocolManager::onConnectionError()" << msg << "profile" << profileId();
    if (msg.startsWith("-ERR")) {
        // A greeting that refuses: the host was right, the reply tells why.
        finish(ConnectionError, refusalText(Refused::Connection, host(), msg));
    } else {
        // Any other text goes to the log alone, and the report carries the client's last refusal
        // if there is one.
        connectionLost();
    }
}

void Pop3ProtocolManager::onSslError(const QByteArray& msg)
{
    l.error(this) << "SSL error " << msg << "profile" << profileId();
    finish(SslError);
}

void Pop3ProtocolManager::onStartTlsUnavailable(const QByteArray& msg)
{
    l.error(this) << "STLS refused:" << msg << "profile" << profileId();
    // The account asks for encryption, so the job ends here instead of sending the login over the
    // plain connection.
    finish(SslError, startTlsUnavailableText("STLS"));
}

void Pop3ProtocolManager::onAuthError(const QByteArray& msg)
{
    l.error(this) << "Pop3ProtocolManager::onAuthError()" << msg << "profile" << profileId();
    // A server that cannot take the login now (shutting down, the mailbox in use) refuses it
    // with a code that says so: asking the user for another password would not help.
    const QByteArray code = responseCode(msg);
    // Matches the advice in refusalText(): no code or "AUTH" blames the credentials, while
    // "IN-USE" gives CommandFailed.
    const bool credentials = code.isEmpty() || hasCode(code, "AUTH");
    finish(credentials ? AuthError : CommandFailed, refusalText(Refused::Login, host(), msg));
}

// On false the session has already been ended as a lost connection, so callers just return and
// report nothing more.
bool Pop3ProtocolManager::ensureConnected()
{
    if (m_connected && m_client) {
        return true;
    }
    l.error(this) << "Pop3ProtocolManager: a command is due while not connected, profile" << profileId();
    connectionLost();
    return false;
}

void Pop3ProtocolManager::onAuthenticated()
{
    if (isSessionEnded()) {
        return;
    }
    emit authenticated();
    // A receiver of authenticated() may have stopped the job; no command may follow then.
    if (isSessionEnded()) {
        return;
    }
    switch (m_command) {
    case FetchNew:
    case DeleteFromServer:
        // Both jobs know messages by id, but RETR and DELE take message numbers, which hold for
        // this session only, so the listing has to come first.
        if (ensureConnected()) {
            connect(m_client->uidl(kUidlTimeout), &QxtPop3Reply::finished, this,
                &Pop3ProtocolManager::onCommandUidlFinished);
        }
        break;
    case DeleteOutbox:
        deleteNextOutbox();
        break;
    case CheckOnly:
        // The login was all that had to be tested; with this flag the disconnection that follows
        // counts as success.
        m_closing = true;
        m_client->disconnectFromHost();
        break;
    }
}

void Pop3ProtocolManager::onCommandUidlFinished(int code)
{
    if (isSessionEnded()) {
        return;
    }
    auto* reply = qobject_cast<QxtPop3UidlReply*>(sender());
    if (!reply) {
        finish(InternalError);
        return;
    }
    if (code != QxtPop3Reply::OK) {
        l.error(this) << "UIDL failed:" << reply->error();
        // Without a listing no id can be matched to a number, so this failure ends the whole job.
        finish(errorOf(code, CommandFailed), commandRefusalText(Refused::Listing, reply));
        return;
    }
    // Taken out of the reply: only the messages the job works on stay for the session.
    if (m_command == FetchNew) {
        fetchListed(reply->takeListing());
    } else if (m_command == DeleteFromServer) {
        deleteListed(reply->takeListing());
    }
}

void Pop3ProtocolManager::fetchListed(const QxtPop3Reply::UidlListing& listing)
{
    m_total = 0;
    m_downloaded = 0;
    // The listing counts as the first 10 percent; the messages share the other 90.
    emit networkProgress(10);
    // What an earlier fetch of this mailbox left (cut off by a kill or a lost connection) of a
    // message the server no longer holds: no fetch would use it again.
    ReceivedFiles::removeUnused(profileId(), m_mailboxQualifier, listing, m_knownUids);
    createProfileDirPath(profileId());
    const QString folder = getProfileDataDirPath(profileId());
    // Where each id was listed first (the entry plus one): of messages listed under one id, the
    // first is fetched when the id is new, the others never, as nothing stored would tell them
    // from the first.
    QVector<int> knownListedAt(m_knownUids.ids().size(), 0);
    // New ids have no index in m_knownUids, so they are tracked by name. Reading an absent key
    // yields 0, meaning not listed yet, which is why entry 0 is stored as 1.
    QHash<QString, int> newListedAt;
    ListedRepeats repeats;
    for (int i = 0; i < listing.size(); ++i) {
        // Compares the raw bytes of the listing, so no QString has to be made for each message
        // already known; in a mailbox fetched before, that is usually nearly all of them.
        const int known = m_knownUids.indexOf(listing.uidData(i), listing.entries.at(i).length);
        if (known >= 0) {
            int& listedAt = knownListedAt[known];
            if (listedAt == 0) {
                listedAt = i + 1;
            } else {
                repeats.add(listing, listedAt - 1, i);
            }
            continue;
        }
        const QString uid = listing.uid(i);
        int& listedAt = newListedAt[uid];
        if (listedAt != 0) {
            repeats.add(listing, listedAt - 1, i);
            continue;
        }
        listedAt = i + 1;
        if (!ensureConnected()) {
            return;
        }
        // The total grows while retrievals are queued: three new messages show as 1 of 1, 1 of 2
        // and 1 of 3 as long as none has finished.
        ++m_total;
        emit progressChanged(m_downloaded + 1, m_total);
        // Every retrieval is handed to the client in this loop without waiting for the one before,
        // so the replies find their message through the property, not through a current position.
        QxtPop3RetrReply* retrieval = m_client->retrieveMessage(listing.entries.at(i).id,
            folder + ReceivedFiles::name(profileId(), uid, m_mailboxQualifier), kRetrTimeout);
        retrieval->setProperty(kUuidProperty, uid);
        connect(retrieval, &QxtPop3Reply::finished, this, &Pop3ProtocolManager::onCommandRetrFinished);
        m_runningRetrievals.insert(retrieval);
    }
    l.debug(this) << "profile" << profileId() << ":" << m_total << "new of" << listing.size();
    if (!repeats.isEmpty()) {
        l.warn(this) << "The server of profile" << profileId() << "lists the same id for more than one message ("
                     << repeats.size() << "such ids):" << repeats.text()
                     << "- the client keeps one message per id: only the first message under a new id is "
                        "downloaded, the others stay on the server, and none is deleted from it by that id";
        emit uidsListedForSeveral(repeats.uids());
        // A receiver of the warning signal may have ended the session.
        if (isSessionEnded()) {
            return;
        }
    }
    if (m_total == 0) {
        // Nothing is new, so only QUIT is left. The progress signals go out without waiting for
        // its answer; onCommandQuitFinished() reports the end of the session.
        m_command = CheckOnly;
        quit();
        emit networkProgress(100);
        emit networkFinished();
    }
}

void Pop3ProtocolManager::onCommandRetrFinished(int code)
{
    if (isSessionEnded()) {
        return;
    }
    auto* reply = qobject_cast<QxtPop3RetrReply*>(sender());
    if (!reply) {
        finish(InternalError);
        return;
    }
    // Taken out before the result is looked at, so that the test at the end sees whether other
    // retrievals are still due.
    m_runningRetrievals.remove(reply);
    // A fetch of many messages keeps no finished retrieval until its end.
    reply->deleteLater();
    const QString uid = reply->property(kUuidProperty).toString();
    if (code == QxtPop3Reply::OK) {
        ++m_downloaded;
        emit messageReceived(uid, reply->filePath());
        if (isSessionEnded()) {
            return;
        }
        // Multiplied before dividing, as integer division would otherwise give 0 until the last
        // message: with three messages the steps are 40, 70 and 100. m_total is at least 1 once a
        // retrieval exists.
        emit networkProgress(10 + m_downloaded * 90 / m_total);
        emit progressChanged(m_downloaded, m_total);
        // Reached only if every message arrived; after a failure the test at the end of this
        // method sends QUIT instead.
        if (m_downloaded == m_total) {
            m_command = CheckOnly;
            quit();
            emit networkProgress(100);
            emit networkFinished();
            return;
        }
    } else if (code == QxtPop3Reply::Timeout) {
        // The client drops a connection whose command timed out.
        finish(CommandTimedOut);
        return;
    } else {
        l.error(this) << "retrieval failed:" << reply->error();
        // One failed message does not end the fetch: reportError() is used in place of finish()
        // and the remaining retrievals go on. The id is stored first, so it is in place when the
        // error goes out.
        m_failedUid = uid;
        // A file error lies on this computer and takes precedence; the server's refusal is quoted
        // only without one.
        const QString cause = reply->fileError();
        reportError(CommandAborted,
            cause.isEmpty() ? commandRefusalText(Refused::Retrieval, reply) : savingFailedText(cause));
        if (isSessionEnded()) {
            return;
        }
    }
    // With three messages and one failure m_downloaded stops at 2 and never equals m_total, so the
    // last reply to arrive closes the session here.
    if (m_runningRetrievals.isEmpty()) {
        quit();
    }
}

void Pop3ProtocolManager::deleteNextOutbox()
{
    if (m_deleteUids.isEmpty()) {
        // Nothing to delete: the session ends at once instead of idling.
        quit();
        return;
    }
    if (ensureConnected()) {
        // Sends one deletion at a time. The id stays at the front of the list until its answer
        // comes, which is how the handler knows what was answered.
        connect(m_client->deleteOutbox(m_deleteUids.first(), kDeleteTimeout), &QxtPop3Reply::finished, this,
            &Pop3ProtocolManager::onCommandDeleteOutboxFinished);
    }
}

void Pop3ProtocolManager::onCommandDeleteOutboxFinished(int code)
{
    if (isSessionEnded()) {
        return;
    }
    // A refused deletion (Failed) concerns one message and the job goes on; a time-out or an abort
    // ends it.
    if (code != QxtPop3Reply::OK && code != QxtPop3Reply::Failed) {
        finish(errorOf(code, CommandFailed));
        return;
    }
    if (!m_deleteUids.isEmpty()) {
        // Removed whether accepted or refused, so a refused id is not tried again in this session;
        // only accepted ones are noted for the report after QUIT.
        const QString uid = m_deleteUids.takeFirst();
        if (code == QxtPop3Reply::OK) {
            m_deletedUids.append(uid);
        }
    }
    deleteNextOutbox();
}

void Pop3ProtocolManager::deleteListed(const QxtPop3Reply::UidlListing& listing)
{
    emit networkProgress(10);
    const ServerIdSet wanted(m_deleteUids);
    // Where each id to delete was listed first (the entry plus one). An id listed for more than
    // one message has none of them deleted: the client stored one message under it, and which
    // of them that was the id cannot tell.
    QVector<int> listedAt(wanted.ids().size(), 0);
    ListedRepeats repeats;
    for (int i = 0; i < listing.size(); ++i) {
        // Messages whose id was not asked for are passed over and stay on the server.
        const int index = wanted.indexOf(listing.uidData(i), listing.entries.at(i).length);
        if (index < 0) {
            continue;
        }
        int& first = listedAt[index];
        if (first == 0) {
            first = i + 1;
            // Entered on first sight, before it is known whether the id comes again. If "a" is
            // listed for messages 2 and 4, message 2 is entered here, 4 goes to the repeats, and
            // the loop below takes 2 out again.
            m_deletions.insert(listing.entries.at(i).id, listing.uid(i));
        } else {
            repeats.add(listing, first - 1, i);
        }
    }
    if (!repeats.isEmpty()) {
        for (auto it = m_deletions.begin(); it != m_deletions.end();) {
            // erase() already returns the following entry, so the iterator is advanced by hand
            // only when the entry stays.
            it = repeats.contains(it.value()) ? m_deletions.erase(it) : std::next(it);
        }
        l.warn(this) << "The server of profile" << profileId()
                     << "lists the same id for more than one message (" << repeats.size()
                     << "such ids to delete):" << repeats.text()
                     << "- none of these messages is deleted from the server: the client keeps one message per "
                        "id and cannot tell which of them it stored";
        emit uidsListedForSeveral(repeats.uids());
        if (isSessionEnded()) {
            return;
        }
    }
    // Also the case when none of the wanted ids is on the server any more; such ids are not
    // reported as deleted.
    if (m_deletions.isEmpty()) {
        m_command = CheckOnly;
        quit();
        emit networkProgress(100);
        emit networkFinished();
        return;
    }
    deleteNextMessage();
}

void Pop3ProtocolManager::deleteNextMessage()
{
    if (m_deletions.isEmpty()) {
        quit();
        return;
    }
    if (!ensureConnected()) {
        return;
    }
    // Lowest number first. DELE only marks a message and the server does not renumber during the
    // session, so the numbers still waiting in m_deletions stay valid.
    const int number = m_deletions.firstKey();
    QxtPop3DeleReply* reply = m_client->deleteMessage(number, kDeleteTimeout);
    reply->setProperty(kMessageIdProperty, number);
    connect(reply, &QxtPop3Reply::finished, this, &Pop3ProtocolManager::onCommandDeleteFromServerFinished);
}

void Pop3ProtocolManager::onCommandDeleteFromServerFinished(int code)
{
    if (isSessionEnded()) {
        return;
    }
    auto* reply = qobject_cast<QxtPop3DeleReply*>(sender());
    if (!reply) {
        finish(InternalError);
        return;
    }
    // As for the outbox, a refusal skips one message and any other failure ends the job.
    if (code != QxtPop3Reply::OK && code != QxtPop3Reply::Failed) {
        finish(errorOf(code, CommandFailed));
        return;
    }
    // A deletion of many messages keeps no finished command until its end.
    reply->deleteLater();
    const int number = reply->property(kMessageIdProperty).toInt();
    // Taking the entry out in either case is what moves the job on: a refused message left in the
    // map would be chosen again without end.
    const QString uid = m_deletions.take(number);
    if (code == QxtPop3Reply::OK && !uid.isEmpty()) {
        m_deletedUids.append(uid);
    }
    deleteNextMessage();
}

void Pop3ProtocolManager::quit()
{
    // Several paths lead here, and only the first sends QUIT.
    if (m_quitSent || !ensureConnected()) {
        return;
    }
    m_quitSent = true;
    connect(m_client->quit(kQuitTimeout), &QxtPop3Reply::finished, this, &Pop3ProtocolManager::onCommandQuitFinished);
}

void Pop3ProtocolManager::onCommandQuitFinished(int code)
{
    if (isSessionEnded()) {
        return;
    }
    // Deletions accepted earlier are not reported then, as it is unknown whether the server
    // carried them out.
    if (code != QxtPop3Reply::OK) {
        finish(errorOf(code, ConnectionError));
        return;
    }
    // A POP3 server carries out deletions only once QUIT is accepted.
    if (!m_deletedUids.isEmpty()) {
        // m_command still names the deleting job here: it becomes CheckOnly only when there is
        // nothing to delete, and then m_deletedUids is empty. The other branch therefore serves
        // the outbox.
        if (m_command == DeleteFromServer) {
            emit uidsDeletedFromServer(m_deletedUids);
        } else {
            emit removeUids(m_deletedUids);
        }
    }
    m_closing = true;
    finish(NoError);
}
