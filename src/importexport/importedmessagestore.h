#pragma once

class DbManager;
class Email;
class MimeMessage;

// Stores one imported message whole or not at all.
namespace ImportedMessageStore {

// In one transaction: the message row (its id written into `email`), one Address row per
// To, Cc and Bcc text, one Attachment row per attachment and, when the message has a
// server id, its Uuid row for the message's account (downloaded now). When anything fails
// nothing stays: the rows are rolled back and the attachments' stored files removed.
bool store(DbManager* db, Email* email, const MimeMessage& message);

// Removes the stored files that the parse of a message wrote for its attachments (inline
// images carry their path relative to the stored-file tree), for a message not stored.
void removeAttachmentFiles(const MimeMessage& message);

} // namespace ImportedMessageStore
