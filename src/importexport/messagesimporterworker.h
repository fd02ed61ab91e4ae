#pragma once

#include "database/connectionsettings.h"
#include "importexport/importfailures.h"
#include "protocols/protocolmanager.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>

class DbManager;
class MimeMessage;
class MimeParser;
class Pop3ProtocolManager;

// Copies the mail of an external POP3 mailbox into one account (the connection settings'
// account) in fetch passes, each message decrypted without keys, parsed, stored in one
// transaction and announced as received mail. The server ids of the account and those seen
// in this run are never fetched again; the import ends with the first pass that stores
// nothing new; messages that could not be stored make it end with an error that counts them.
// The account's removal stops it (accountRemoved()): the removal waits until it has ended.
// Runs in a thread of its own with its own database connection.
class MessagesImporterWorker : public QObject
{
    Q_OBJECT
public:
    explicit MessagesImporterWorker(QObject* parent = nullptr);
    ~MessagesImporterWorker() override;

    // Any thread: the running POP3 job is aborted and the import ends.
    void requestStop();

    // Test seam: caps every time-out of the POP3 jobs (milliseconds, 0: none).
    void setTimeoutLimit(int msec) { m_timeoutLimit = msec; }

public slots:
    void startProcessing();
    void setConnectionSettings(const ConnectionSettings& settings) { m_settings = settings; }
    void processNewMessage(const QString& uuid, const QString& filePath);
    void mimeParserFinished();
    void onConnectedToServer();
    void tryToRestart();
    void onError(ProtocolManager::ProtocolError errorCode);
    void processAuthError(int profileId);

signals:
    void error(const QString& errorString);
    void progressChanged(int downloadedNumber, int totalNumber);
    void importFinished(bool success);
    // The account imported into is being removed: the import stopped, and nothing of it stays.
    // Comes before the error that says so and importFinished(false).
    void accountRemoved();

private:
    bool connectToDb();
    void saveMessage(const MimeMessage& message);
    // The mailbox imported from, "user@host:port": its message ids are stored qualified by it.
    QString mailbox() const;
    void cleanupInProgress(Pop3ProtocolManager* job);
    void addImportServerToDb();
    void abortJob();
    // Ends the import once: with `errorText` and the count of the messages not imported, when
    // there is either, as one error; a success only without them.
    void finish(const QString& errorText = QString());
    // Marks this mailbox as being imported into the account until release(); false when
    // another import of it into the account runs.
    bool claim();
    void release();
    // Counts the import as work on the account (AccountRemovals) until release(): false when
    // the account is being removed.
    bool holdAccount();

    DbManager* m_db = nullptr;
    QMap<int, QList<MimeParser*>> m_parsers;
    ConnectionSettings m_settings;
    bool m_errorSeen = false;
    bool m_finished = false;
    QPointer<Pop3ProtocolManager> m_job;
    QStringList m_seenUids; // every server id fetched in this run, stored or not
    int m_storedInPass = 0;
    ImportFailures m_failures;
    int m_timeoutLimit = 0;
    QString m_claimed; // the running import's mark, while it holds it
    bool m_holdsAccount = false;
    std::atomic_bool m_stop { false };
    std::atomic_bool m_accountRemoved { false };
};
