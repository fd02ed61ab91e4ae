#pragma once

#include <QStringList>

class DbManager;
class Email;
class MimeMessage;

// The rows of a received message, the same for a message stored as it arrives and for a
// placeholder that a later decryption makes readable.
namespace ReceivedMessageRows {

// Sender, subject, texts, dates, importance and the Message-ID (a new one when the message
// has none), In-Reply-To and References. Remote content starts blocked.
void fillEmail(Email* email, const MimeMessage& message);

// True when the block list holds the sender's bare address.
bool isBlockedSender(DbManager* db, const MimeMessage& message);

// One Address row per To, Cc and Bcc string, in that order; a failed insert is logged and skipped.
void addRecipients(DbManager* db, int emailId, const MimeMessage& message);

// One Attachment row per attachment, its path relative to the stored-file tree; failures are logged.
void addAttachments(DbManager* db, int emailId, const MimeMessage& message);

// The sender followed by the To, Cc and Bcc strings, exact repeats left out.
QStringList addressStrings(const MimeMessage& message);

} // namespace ReceivedMessageRows
