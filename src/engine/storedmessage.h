#pragma once

class DbManager;
class Email;
class MimeMessage;

// A stored message read back as the MIME code builds files from it.
namespace StoredMessage {

// Account and record ids, encryption flag, subject, texts, importance, header ids, the To
// recipients (alias and address in angle brackets), the Cc and Bcc addresses (bare) and the
// attachments (absolute stored-file paths); the sender is the caller's. The row goes into
// `email`. False in `ok`, and an empty message, when a read fails or the row is gone.
MimeMessage read(DbManager* db, int emailId, Email* email, bool* ok);

} // namespace StoredMessage
