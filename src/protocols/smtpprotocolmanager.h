#pragma once

#include "mime/mimemessage.h"
#include "protocols/protocolmanager.h"

#include <QList>
#include <QMap>

class QxtSmtp;

// One SMTP session for one account: connects, logs in, then either ends the
// session (CheckOnly) or sends the current message and whatever addToQueue
// adds (Send). Reports name the messages themselves, never client ids.
//
// The session ends once: disconnected() when the connection closes (after
// the last message, a connection test, a TLS failure or a close by the
// server), error() for a failed connection or login. Messages still queued
// then get no report of their own.
class SmtpProtocolManager : public ProtocolManager
{
    Q_OBJECT

public:
    enum SmtpProtocolCommand { CheckOnly = 0, Send = 1 };
    Q_ENUM(SmtpProtocolCommand)

    explicit SmtpProtocolManager(int profileId, QObject* parent = nullptr);
    ~SmtpProtocolManager() override;

    void setCommand(SmtpProtocolCommand command) { m_command = command; }
    void setMimeMessage(const MimeMessage& message) { m_currentMessage = message; }

    void addToQueue(MimeMessage message);
    void stopMessages(const QList<int>& emailIds);
    // Ends the session at once, as aborted (error() with CommandAborted), building nothing more;
    // the messages still queued get no report. Nothing once it has ended.
    void abort();

    // The texts of messageFailed() for a message whose content file cannot be built: written
    // (the disk refused it, most often because it is full), encrypted as it must be, or at all.
    static const char* const kContentNotWritten;
    static const char* const kContentNotEncrypted;
    static const char* const kContentNotBuilt;

signals:
    void messageFailed(MimeMessage message, int errorCode, QByteArray msg);
    void recipientRejected(MimeMessage message, QString address, QByteArray msg);
    void senderRejected(MimeMessage message, QString address, QByteArray msg);
    void messageSent(MimeMessage message);
    void hbMailSent(QString uid, int profileId, int emailId);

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
    void onMailSent(int mailId);
    void onHbMailSent(const QString& uid, int mailId);
    void onMailFailed(int mailId, int errorCode, const QByteArray& msg);
    void onRecipientRejected(int mailId, const QString& address, const QByteArray& msg);
    void onSenderRejected(int mailId, const QString& address, const QByteArray& msg);

private:
    void connectToServer();
    void queue(const MimeMessage& message);
    // Takes the message out of the map; false when it is not there (stopped).
    bool take(int mailId, MimeMessage* message);
    void closeWhenDone();
    void finish(ProtocolManager::ProtocolError error, const QString& message = QString());

    QxtSmtp* m_client = nullptr;
    SmtpProtocolCommand m_command = CheckOnly;
    MimeMessage m_currentMessage;
    QMap<int, MimeMessage> m_queue;
    bool m_loggedIn = false;
};
