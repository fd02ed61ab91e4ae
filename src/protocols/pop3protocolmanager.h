#pragma once

#include "protocols/protocolmanager.h"
#include "protocols/qxtpop3reply.h"
#include "protocols/serveridset.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QxtPop3;
class QxtPop3RetrReply;
class QxtPop3Reply;

// One job on one account's POP3 mailbox over one connection: log in only,
// fetch the messages the account does not hold yet into received message
// files, delete stored copies of sent messages (DELETE OUTBOX), or delete
// messages on the server (DELE).
class Pop3ProtocolManager : public ProtocolManager
{
    Q_OBJECT

public:
    enum Pop3ProtocolCommand { CheckOnly = 0, FetchNew = 1, DeleteOutbox = 2, DeleteFromServer = 3 };
    Q_ENUM(Pop3ProtocolCommand)

    static constexpr int kUidlTimeout = 100000;
    static constexpr int kRetrTimeout = 300000;
    static constexpr int kDeleteTimeout = 100000;
    static constexpr int kQuitTimeout = 3000;

    explicit Pop3ProtocolManager(int profileId, QObject* parent = nullptr);
    ~Pop3ProtocolManager() override;

    // The ids are looked up once per listed message: they are kept as a set.
    void setUuidsList(const QStringList& uids) { m_knownUids = ServerIdSet(uids); }
    void setDeleteUidList(const QStringList& uids) { m_deleteUids = uids; }
    void setCommand(Pop3ProtocolManager::Pop3ProtocolCommand command) { m_command = command; }
    Pop3ProtocolManager::Pop3ProtocolCommand command() const { return m_command; }

    void stopParsing();
    bool serverHasMessagesStill() const { return m_total > 0; }
    QStringList deletedUidsList() const { return m_deletedUids; }
    // The id of the message whose retrieval failed last: the one an error() during the session
    // is about.
    QString failedUid() const { return m_failedUid; }
    // The user text of a message that could not be saved in its received file for `cause` (the
    // system's words, as for a full disk).
    static QString savingFailedText(const QString& cause);

    // What the server refused when its "-ERR" reply (`reply`) ended the session or a retrieval.
    enum class Refused { Connection, Session, Login, Listing, Retrieval };
    // The user text of a refusal: the server's own words and what to do, by the reply's
    // response code ("[SYS/TEMP]", "[IN-USE]", ...) where it has one.
    static QString refusalText(Pop3ProtocolManager::Refused what, const QString& host, const QByteArray& reply);
    // The response code of a refusal ("SYS/TEMP" of "-ERR [SYS/TEMP] ..."), upper case; empty
    // when it has none.
    static QByteArray responseCode(const QByteArray& reply);

    // Set when the mailbox fetched from is not the account's own server: the qualifier its
    // messages' stored ids carry. Its received files are then named apart from the account's
    // own, so that neither fetch resumes, overwrites or deletes a file of the other.
    void setMailboxQualifier(const QString& qualifier) { m_mailboxQualifier = qualifier; }

    // The received message file of a server message id (of the mailbox `qualifier` names, the
    // account's own when empty); creates the account's data folder.
    static QString receivedFilePath(int profileId, const QString& uid, const QString& qualifier = QString());

signals:
    void messageReceived(const QString& uuid, const QString& filePath);
    void removeUids(const QStringList& uids);
    void uidsDeletedFromServer(const QStringList& uids);
    // A fetch's or a deletion's listing named each of these ids for more than one message: no
    // message of theirs may be deleted by them, now or after one of those messages is gone.
    void uidsListedForSeveral(const QStringList& uids);
    void networkProgress(int percent);
    void networkFinished();
    void progressChanged(int downloadedNumber, int totalNumber);

public slots:
    void start() override;
    void onDisconnected();
    void onConnected();
    void onAuthenticated();
    void onTimedOut();
    void onConnectionError(const QByteArray& msg);
    void onSslError(const QByteArray& msg);
    void onStartTlsUnavailable(const QByteArray& msg);
    void onAuthError(const QByteArray& msg);
    void onCommandUidlFinished(int code);
    void onCommandQuitFinished(int code);
    void onCommandRetrFinished(int code);
    void onCommandDeleteOutboxFinished(int code);
    void onCommandDeleteFromServerFinished(int code);

private:
    void connectToServer();
    bool ensureConnected();
    void fetchListed(const QxtPop3Reply::UidlListing& listing);
    void deleteListed(const QxtPop3Reply::UidlListing& listing);
    void deleteNextOutbox();
    void deleteNextMessage();
    void quit();
    void finish(ProtocolManager::ProtocolError error, const QString& message = QString());
    // The session is lost: in the server's words when it said why before it closed.
    void connectionLost();
    // The user text of a reply that failed: the server's words when it refused, else empty.
    QString commandRefusalText(Refused what, const QxtPop3Reply* reply) const;
    static ProtocolManager::ProtocolError errorOf(int code, ProtocolManager::ProtocolError failed);

    QPointer<QxtPop3> m_client;
    Pop3ProtocolCommand m_command = CheckOnly;
    QString m_mailboxQualifier;
    QString m_failedUid;
    ServerIdSet m_knownUids;
    QStringList m_deleteUids;
    QStringList m_deletedUids;
    QMap<int, QString> m_deletions;
    int m_total = 0;
    int m_downloaded = 0;
    QSet<QxtPop3RetrReply*> m_runningRetrievals;
    bool m_connected = false;
    bool m_quitSent = false;
    bool m_closing = false;
};
