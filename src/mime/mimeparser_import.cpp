// The import variant of MimeParser: plain export files of the account export.
#include "mime/mimeparser.h"

#include "mime/inerttextdocument.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"
#include "utils.h"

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
    m_import = true;
    if (!readMessage(&file)) {
        l.error(this) << "Cannot read mime file " << path;
    }
    file.close();
    resolveInlineImages();
    if (m_message.emailText().isEmpty() && !m_html.isEmpty()) {
        m_message.setEmailText(InertTextDocument::plainText(m_html));
    }
    saveNewHtmlImport(m_html);
}

void MimeParser::startImportFile()
{
    // Stored like every other attachment file: encrypted when an application password is set.
    m_importPath = newAttachmentPath();
    PasswordKeeper* keeper = PasswordKeeper::instance();
    m_importFile.reset(new CryptFileDevice(m_importPath, keeper->cipherPassword(), keeper->cipherSalt()));
    m_importFailed = false;
    if (m_importPath.isEmpty() || !m_importFile->open(QIODevice::WriteOnly)) {
        l.error(this) << "Can't create attachment file:" << m_importPath;
        m_importFile.reset();
    }
}

void MimeParser::endImportFile(const MimePartHeader& part)
{
    if (!m_importFile) {
        return;
    }
    m_importFailed |= m_importFile->write(m_leafBytes) != m_leafBytes.size();
    m_importFailed |= !m_importFile->flush();
    m_importFile->close();
    m_importFile.reset();
    if (m_importFailed) {
        l.error(this) << "Can't write attachment file:" << m_importPath;
        QFile::remove(m_importPath);
        return;
    }
    addAttachment(part, m_importPath);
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
