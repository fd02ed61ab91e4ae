#pragma once

#include "database/uuid.h"
#include "mime/mimemessage.h"
#include "share/bus/eventbase.h"
#include "share/keystore/keystore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class DbManager;
class MimeManager;
class MimeParser;
class SubscriptionManager;

// Turns placeholders of messages that could not be decrypted back into readable messages:
// on a MessageDecryptedEvent it decrypts every kept received file of the account again
// with the account's current private keys, parses it and overwrites the placeholder.
// Each message made readable, and the end of every run, is reported with a
// MessageDecryptedResultEvent (e-mail id 0 for the end).
//
// Lives on the maintenance thread, which creates it (the database connection with it),
// calls start() and deletes it after its event loop has ended.
class MessageDecryptorWorker : public QObject
{
    Q_OBJECT

public:
    explicit MessageDecryptorWorker(QObject* parent = nullptr);
    ~MessageDecryptorWorker() override;

public slots:
    void start();
    void stop();
    void onMessageDecrypted(EventPtr event);
    void onStopMessageDecrypted(EventPtr event);

private:
    void retryDecryptMessages(int profileId);
    void retryMessages(int profileId);
    // The row of a placeholder that is gone: its kept file removed and no longer retried.
    void forgetKeptFile(Uuid row);
    void stopDecryptMessagesFor(int profileId);
    void stopDecryptMessages();
    bool removeDecryptFailedAndNotReferencedMessages(int profileId);
    void decryptFinished(int profileId);
    KeyStore keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok);
    void onDecryptFinished(QString uuid, QString path);
    void onMimeParserFinished(QString uuid);
    // The placeholder rewritten as the decrypted message, in one transaction; false when
    // nothing changed.
    bool editMessageAfterDecryption(const MimeMessage& message);
    void publishResult(int profileId, int emailId);

    QList<SubscriptionManager*> m_subscriptions;
    QHash<QString, MimeManager*> m_managers;
    QHash<QString, MimeParser*> m_parsers;
    bool m_stop = false;
    DbManager* m_db;
};
