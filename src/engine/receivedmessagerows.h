#pragma once

#include <QStringList>

class DbManager;
class Email;
class MimeMessage;
class Uuid;

// The rows of a received message, the same for a message stored as it arrives, for a
// placeholder that a later decryption makes readable and for an imported message.
namespace ReceivedMessageRows {

// Sender, subject, texts, dates, importance and the Message-ID (a new one when the message
// has none), In-Reply-To and References. Remote content starts blocked.
void fillEmail(Email* email, const MimeMessage& message);

// True when the block list holds the sender's bare address.
bool isBlockedSender(DbManager* db, const MimeMessage& message);

// The sender followed by the To, Cc and Bcc strings, exact repeats left out.
QStringList addressStrings(const MimeMessage& message);

// The server id row of a message of the account, downloaded now; its message is set on storing.
Uuid serverIdRow(int profileId, const QString& serverId, bool decryptFailed = false, const QString& keptFile = QString());

// In one transaction: the message row (its id written into `email`), one Address row per To,
// Cc and Bcc text, one Attachment row per attachment (its path relative to the stored-file
// tree), the addresses `collect` in the collected address book and, last, `serverId` when it
// names one. When anything fails nothing stays: the rows are rolled back, the attachments'
// stored files removed and the id in `email` is 0.
bool store(DbManager* db, Email* email, const MimeMessage& message, Uuid serverId, const QStringList& collect);

// A placeholder made readable, in one transaction: its message row, read afresh there, takes the
// message's content and header ids while the user's flags and folder stay as they are (a sender
// on the block list makes it spam besides); its recipients are replaced by the message's, its
// attachments and collected addresses added and its server id row rewritten as `serverId`. The
// stored row is written into `email`. When anything fails, or the placeholder is gone, the stored
// placeholder stays as it was and the attachments' stored files are removed.
bool update(DbManager* db, const MimeMessage& message, const Uuid& serverId, Email* email);

// Where the kept file of a message stored for a later decryption is: the name its server id row
// holds, or that name in the account's data folder; empty when neither exists.
QString keptFilePath(int profileId, const QString& keptFile);

// Removes the stored files that the parse of a message wrote for its attachments (inline
// images carry their path relative to the stored-file tree), for a message not stored.
void removeAttachmentFiles(const MimeMessage& message);

} // namespace ReceivedMessageRows
