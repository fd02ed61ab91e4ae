#pragma once

#include "database/profile.h"
#include "engine/receivedmessagestore.h"
#include "mime/mimemessage.h"
#include "share/bus/eventbase.h"
#include "share/keystore/keystore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class DbManager;
class MimeParser;
class Pop3ProtocolManager;
class SubscriptionManager;

// Brings new mail of every account into the local store: on a MessageReceivedEvent for
// one account, and for every active account when the inbox timer fires. One POP3 fetch
// job runs per account; each retrieved message is decrypted (pro and HIPAA accounts),
// parsed and stored, or stored as a placeholder when it cannot be decrypted. Progress
// goes back as ProgressEvents, a refused login as an AuthErrorEvent.
//
// Lives on the receiving thread, which creates it (the database connection with it),
// calls start() and deletes it after its event loop has ended. Built messages are stored
// on a thread of their own (ReceivedMessageStore) while the next ones arrive; a fetch
// ends, and its account can be fetched again, once all it retrieved is stored.
class MailReceiverWorker : public QObject
{
    Q_OBJECT

public:
    explicit MailReceiverWorker(QObject* parent = nullptr);
    ~MailReceiverWorker() override;

    // The inbox polling interval in milliseconds, from the application settings.
    int timerInterval();

public slots:
    void start();
    void stop();
    void onTimerEvent();
    void onMessageReceived(EventPtr event);
    void onSettingsChanged(EventPtr event);
    void onStopMessageReceived(EventPtr event);
    void cleanupInProgress();
    void processNewMessage(QString uuid, QString filePath);
    void processListedForSeveral(const QStringList& uids);
    void processAuthError(int profileId);
    void mimeParserFinished();

private:
    void updateMailboxesByTimer();
    bool updateMailbox(int profileId);
    KeyStore keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok);
    // The account as its running fetch first read it; read from the store when no fetch runs.
    Profile fetchProfile(int profileId, bool* ok);
    // Ends the account's fetch once its job has ended and every message it handed over is stored.
    void endFetchWhenStored(int profileId);
    void messageStored(int profileId);

    QTimer m_inboxTimer;
    QMap<int, Pop3ProtocolManager*> m_jobs;
    // A message of the running fetch that could not be downloaded (the disk full): told at its end.
    QMap<int, QString> m_retrievalFailures;
    QMap<int, QList<MimeParser*>> m_parsers;
    // Read once per fetch, not per message; a change of the account shows in the next fetch.
    QMap<int, Profile> m_fetchProfiles;
    QList<SubscriptionManager*> m_subscriptions;
    DbManager* m_db;
    // Per account, the server ids its running fetch found listed for several messages.
    QMap<int, QSet<QString>> m_listedForSeveral;
    // Per account, the messages handed to the store and not yet stored.
    QMap<int, int> m_pendingStores;
    ReceivedMessageStore m_store;
};
