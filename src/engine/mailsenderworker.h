#pragma once

#include "mime/mimemessage.h"
#include "progress.h"
#include "share/bus/eventbase.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class DbManager;
class SmtpProtocolManager;
class SubscriptionManager;

// Sends the accounts' stored outgoing messages on the sending thread: on request through the
// bus and from its own outbox timer. One SMTP job per account; further messages of an account
// join its running job. A message is locked while a job holds it and is never handed to a
// job while it is locked (by a job or by a window that edits it), so one stored message goes out
// once and never while it is edited; the worker unlocks only what it locked.
class MailSenderWorker : public QObject
{
    Q_OBJECT

public:
    // Made by the sending thread's run(), so its database connection belongs to that thread.
    explicit MailSenderWorker(QObject* parent = nullptr);
    ~MailSenderWorker() override;

    int timerInterval();
    void resendMessagesByTimer();
    void resendMessages(int profileId, int emailId);
    // True when the message was handed to a job.
    bool sendMessage(int profileId, int emailId);
    MimeMessage mimeMessageFromEmail(int emailId, bool* ok = nullptr);
    // Locks the message for a job of the account; false when it is locked already.
    bool lockForSending(int profileId, int emailId);
    // Unlocks a message this worker locked.
    void unlockSent(int profileId, int emailId);
    void collectAddresses(const QStringList& addresses);

    // What the user reads about a message that was not sent: its subject, then `cause`.
    static QString notSentText(const QString& subject, const QString& cause);
    // The causes of a message the server did not take, with its reply (and the address refused).
    static QString refusedCause(const QByteArray& reply);
    static QString recipientRefusedCause(const QString& address, const QByteArray& reply);
    static QString senderRefusedCause(const QString& address, const QByteArray& reply);

public slots:
    void start();
    void stop();
    void onTimerEvent();
    void onMessageSent(EventPtr event);
    void onSettingsChanged(EventPtr event);
    void onStopMessageSent(EventPtr event);
    void cleanupInProgress();
    void processSentMessage(MimeMessage mimeMessage);
    void processSentHbMessage(QString uid, int profileId, int emailId);
    void processFailedMessage(MimeMessage mimeMessage, int code, QByteArray msg);
    void processRejectedRecipient(MimeMessage mimeMessage, QString address, QByteArray msg);
    void processRejectedSender(MimeMessage mimeMessage, QString address, QByteArray msg);
    void processAuthError(int profileId);

private:
    void publishProgress(int profileId, int emailId, Progress::State state, const QString& errorText = QString());
    // Unlocks the message and tells the user why it failed (`cause`) and what happens next.
    void failMessage(const MimeMessage& message, const QString& cause);

    QTimer m_outboxTimer;
    DbManager* m_db;
    QMap<int, SmtpProtocolManager*> m_jobs;
    // The messages each account's job was given and this worker locked, unlocked at the job's end.
    QHash<int, QSet<int>> m_locked;
    QList<SubscriptionManager*> m_subscriptions;
};
