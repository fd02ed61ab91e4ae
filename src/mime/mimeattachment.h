#pragma once

#include <QString>

// One attachment of a MimeMessage: its display name, the stored file that
// holds its content and whether the HTML text shows it inline.
class MimeAttachment
{
public:
    // The same codes as Attachment::AttachmentType; the two are copied number for number.
    enum AttachmentType : int { Inline = 0, Regular = 1 };

    MimeAttachment() = default;

    QString contentFileName() const { return m_contentFileName; }
    void setContentFileName(const QString& contentFileName) { m_contentFileName = contentFileName; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    AttachmentType type() const { return m_type; }
    void setType(AttachmentType type) { m_type = type; }

private:
    QString m_contentFileName;
    QString m_fileName;
    AttachmentType m_type = Regular;
};
