#pragma once

#include "mime/mimeattachment.h"
#include "mime/mimemessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

#include <string>

class MimeEncryptor;
class QIODevice;

namespace mimetic {
struct MimeEntity;
struct MultipartAlternative;
struct MultipartEntity;
}

// Writes the MIME text of one message: the tree (headers, text parts, attachment parts)
// is built by mimetic with a placeholder line as the body of each attachment part, and
// the placeholders are then replaced by the attachments' Base64 lines, streamed from their
// stored files. A placeholder names this build's random token and an index into the
// message's own attachment list, so no line of any other origin is ever taken for one.
class MimeContentBuilder
{
public:
    enum Purpose {
        Sending, // the content file: no Bcc field (every recipient would read it)
        Export, // the export file: Bcc and the four "X-Brevant-" fields
    };

    MimeContentBuilder(const MimeMessage& message, Purpose purpose);

    // Writes the whole text to `device` (open for writing), through `encryptor` when one is
    // given. `date` is the Date field. False when a write, a read of an attachment file or
    // the encryption fails; the device then holds an incomplete text.
    bool write(QIODevice* device, MimeEncryptor* encryptor, const QDateTime& date);

    // The multipart/alternative text entity; owned by the caller.
    mimetic::MultipartAlternative* createTextHtmlEntity();
    // Appends the image parts to `related` and points the HTML's references at them.
    void processInlineImages(mimetic::MultipartEntity* related);
    // Message-ID, In-Reply-To and References.
    void addMessageIdRelatedHeaders(mimetic::MimeEntity* entity) const;

    // The text without attachment contents, placeholders in their place.
    std::string skeleton(const QDateTime& date);

private:
    mimetic::MimeEntity* attachmentPart(int index) const;
    mimetic::MimeEntity* imagePart(int index) const;
    QByteArray placeholder(int index) const;
    // Address fields and the subject get a short stand-in here (mimetic would fold them
    // with a tab in place of a blank); `fields` keeps each stand-in's field name and value.
    void addHeaders(mimetic::MimeEntity* top, const QDateTime& date, QList<QPair<QByteArray, QByteArray>>* fields) const;

    MimeMessage m_message;
    Purpose m_purpose;
    QByteArray m_token;
    // Inline attachments first, then the regular ones: what the placeholders index.
    QList<MimeAttachment> m_attachments;
};
