/*
 * Turns the signals of an SMTP job into a list of texts that a test can compare, and builds mails
 * to hand to such a job. The recorder must be made before the job starts, or early reports are
 * lost. From then on the connected lambdas append to the list, and waitFor() looks there for an
 * awaited text.
 */
#pragma once

#include "protocols/smtpprotocolmanager.h"
#include "trywait.h"

#include <QObject>
#include <QStringList>
#include <QTest>

// Every report of an SMTP job, in the order emitted, as short texts.
class SmtpJobRecorder : public QObject
{
public:
    // The recorder is the context of the connections: they end with it, and for a job on another
    // thread the lambdas run on the recorder's thread. The job is not owned.
    explicit SmtpJobRecorder(SmtpProtocolManager* job)
    {
        connect(job, &SmtpProtocolManager::connected, this, [this] { events << "connected"; });
        connect(job, &SmtpProtocolManager::authenticated, this, [this] { events << "authenticated"; });
        connect(job, &SmtpProtocolManager::disconnected, this, [this] { events << "disconnected"; });
        connect(job, &SmtpProtocolManager::error, this,
            [this](ProtocolManager::ProtocolError error) { events << QStringLiteral("error %1").arg(int(error)); });
        connect(job, &SmtpProtocolManager::authError, this,
            [this](int profileId) { events << QStringLiteral("authError %1").arg(profileId); });
        connect(job, &SmtpProtocolManager::messageSent, this,
            [this](const MimeMessage& message) { events << QStringLiteral("sent %1").arg(message.emailId()); });
        connect(job, &SmtpProtocolManager::hbMailSent, this, [this](const QString& uid, int profileId, int emailId) {
            events << QStringLiteral("hbMailSent %1 %2 %3").arg(uid).arg(profileId).arg(emailId);
        });
        connect(job, &SmtpProtocolManager::messageFailed, this,
            [this](const MimeMessage& message, int code, const QByteArray& msg) {
                // The reply text is filled in last, so a "%1" within it is not taken for a place
                // to fill. Example: "failed 12 550 No such user".
                events << QStringLiteral("failed %1 %2 %3").arg(message.emailId()).arg(code).arg(QString::fromLatin1(msg));
            });
        connect(job, &SmtpProtocolManager::senderRejected, this,
            [this](const MimeMessage& message, const QString& address, const QByteArray&) {
                events << QStringLiteral("senderRejected %1 %2").arg(message.emailId()).arg(address);
            });
        connect(job, &SmtpProtocolManager::recipientRejected, this,
            [this](const MimeMessage& message, const QString& address, const QByteArray&) {
                events << QStringLiteral("recipientRejected %1 %2").arg(message.emailId()).arg(address);
            });
    }

    bool waitFor(const QString& event, int msec = 60000)
    {
        // The whole text must match. An event noted before the call counts too, so a second
        // occurrence of the same text cannot be awaited this way.
        return TryWait::until([this, &event] { return events.contains(event); }, msec);
    }

    QStringList events;
};

// A message as the sender builds it from the stored rows.
inline MimeMessage outgoingMessage(int profileId, int emailId, const QString& from, const QString& subject)
{
    MimeMessage message;
    message.setProfileId(profileId);
    message.setEmailId(emailId);
    message.setFromAddress(from);
    message.setSubject(subject);
    message.setToAddresses({ QStringLiteral("To One <to@outside.example>") });
    message.setCcAddresses({ QStringLiteral("cc@outside.example") });
    // A line with a lone dot ends the message data in SMTP, so this text arrives whole only if the
    // dot is escaped on the way.
    message.setEmailText(QStringLiteral("Text of ") + subject + QStringLiteral("\n.\nwith a lone dot line"));
    message.setSenderAccountType(AccountExternal);
    return message;
}
