// The import variant of MimeParser: plain export files of the account export.
#include "mime/mimeparser.h"

#include "share/tools/log/logger.h"

#include <QFile>

static Log::Logger l("MimeParser");

void MimeParser::parseMimeImport(const QString& path)
{
    l.trace(this) << "void MimeParser::parseMimeImport(const QString&)" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        l.error(this) << "Cannot open mime file " << path;
        m_decryptFailed = true;
        m_message.setDecryptFailed(true);
        return;
    }
    // Attachment files are stored like every other: encrypted when an application password is set.
    if (!readTree(&file, true)) {
        l.error(this) << "Cannot read mime file " << path;
    }
    file.close();
    buildMessage();
    saveNewHtmlImport(m_html);
    removeUnusedAttachmentFiles();
}

void MimeParser::saveNewHtmlImport(const QString& html)
{
    m_message.setEmailHtml(html);
    if (!m_uuid.isEmpty()) {
        m_message.setUuid(m_uuid);
    }
    m_message.setDecryptFailed(m_decryptFailed);
    if (m_decryptFailed) {
        m_message.setMimeFileName(m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath);
    }
}
