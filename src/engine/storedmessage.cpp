/*
 * Rebuilds a message from its database rows: the email row, the three recipient lists and the
 * attachments. All reads come before any of the message is built, so a failed read gives an empty
 * message and never a partial one. Attachments are passed on as paths, without opening their
 * files.
 */
#include "engine/storedmessage.h"

#include "database/dbmanager.h"
#include "mime/mimemessage.h"
#include "utils.h"

namespace StoredMessage {

// `email` is written before anything is checked, so it must point to an object, and it may hold
// the row even when *ok ends up false.
MimeMessage read(DbManager* db, int emailId, Email* email, bool* ok)
{
    setOk(ok, false);
    bool read = false;
    *email = db->email(emailId, &read);
    if (!read || !email->isValid()) {
        return MimeMessage();
    }
    // `read` is reused by each query, so it is tested before the next one overwrites it; an empty
    // list with `read` true is no failure.
    const QList<Address> to = db->addressesList(emailId, Address::To, &read);
    if (!read) {
        return MimeMessage();
    }
    const QList<Address> cc = db->addressesList(emailId, Address::Cc, &read);
    if (!read) {
        return MimeMessage();
    }
    const QList<Address> bcc = db->addressesList(emailId, Address::Bcc, &read);
    if (!read) {
        return MimeMessage();
    }
    const QList<Attachment> attachments = db->attachmentsList(emailId, &read);
    if (!read) {
        return MimeMessage();
    }

    MimeMessage message;
    // The sender is not copied into the message; a caller finds the row's other values in `email`.
    message.setProfileId(email->profileId());
    message.setEmailId(email->id());
    message.setNeedEncrypted(email->isNeedEncrypted());
    message.setSubject(email->subject());
    message.setEmailText(email->emailText());
    message.setEmailHtml(email->emailHtml());
    message.setImportance(email->importance());
    message.setMessageId(email->messageId());
    message.setInReplyTo(email->inReplyTo());
    message.setReferences(email->references());

    // A draft's entry still without an address reads as what was typed with an empty address
    // ("bob <>"), in every line: never an empty entry, nor one taken for an address.
    const auto entry = [](const Address& address) {
        return address.address().isEmpty() ? address.alias() + QStringLiteral(" <>") : address.address();
    };
    QStringList toList;
    for (const Address& address : to) {
        // To entries use the address's entryText(), while Cc and Bcc entries carry the bare
        // address.
        toList << (address.address().isEmpty() ? entry(address) : address.entryText());
    }
    QStringList ccList;
    for (const Address& address : cc) {
        ccList << entry(address);
    }
    QStringList bccList;
    for (const Address& address : bcc) {
        bccList << entry(address);
    }
    message.setToAddresses(toList);
    message.setCcAddresses(ccList);
    message.setBccAddresses(bccList);

    for (const Attachment& row : attachments) {
        MimeAttachment attachment;
        attachment.setFileName(row.name());
        // Rows hold paths relative to the stored-file tree, so its root is put in front.
        attachment.setContentFileName(filesDirPath() + row.relativeFilePath());
        attachment.setType(MimeAttachment::AttachmentType(row.type()));
        message.addAttachment(attachment);
    }
    setOk(ok, true);
    return message;
}

} // namespace StoredMessage
