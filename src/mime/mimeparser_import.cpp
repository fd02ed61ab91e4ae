// The import variant of MimeParser: plain export files of the account export.
#include "mime/mimeparser.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "secure/textstreambuf.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QTextDocumentFragment>

#include <mimetic/mimetic.h>

#include <istream>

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
    mimetic::MimeEntity entity;
    {
        TextStreamBuf buffer(&file);
        std::istream in(&buffer);
        entity.load(in);
    }
    file.close();
    parseHeader(&m_message, entity.header());
    parseEntityImport(&m_message, entity);
    resolveInlineImages();
    if (m_message.emailText().isEmpty() && !m_html.isEmpty()) {
        m_message.setEmailText(QTextDocumentFragment::fromHtml(m_html).toPlainText());
    }
    saveNewHtmlImport(m_html);
}

void MimeParser::parseEntityImport(MimeMessage* message, const mimetic::MimeEntity& entity)
{
    m_import = true;
    parseEntity(message, entity);
}

bool MimeParser::parseAttachmentImport(
    MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName, bool isInline)
{
    if (m_stop) {
        return true;
    }
    std::string body = entity.body();
    if (body.empty() && !entity.body().parts().empty()) {
        body = entity.body().parts().front()->body();
    }
    const QByteArray data
        = decodeDataByMechanism(QByteArray(body.data(), int(body.size())), transferEncoding(entity));
    // Stored like every other attachment file: encrypted when an application password is set.
    const QString path = newAttachmentPath();
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        l.error(this) << "Can't create attachment file:" << path;
        return true;
    }
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    if (!written) {
        l.error(this) << "Can't write attachment file:" << path;
        QFile::remove(path);
        return true;
    }
    addAttachment(message, entity, fileName, isInline, path);
    return true;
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
