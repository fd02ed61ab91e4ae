#include "mime/mimemanager.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>

#include <cstring>

static Log::Logger l("MimeManager");

namespace {
constexpr qint64 kReadBlock = 819200;
// Decoded attachment bytes are written once more than this has gathered.
constexpr int kAttachmentFlush = 812900;

// The received file: encrypted under the application password, or plain when it was
// stored while none was set.
bool openReceivedFile(CryptFileDevice* file, const QString& path)
{
    if (file->open(QIODevice::ReadOnly)) {
        return true;
    }
    l.warn(nullptr) << "cannot open encrypted mime file with encrypt mode " << path;
    file->setPassword(QByteArray());
    file->setSalt(QByteArray());
    if (file->open(QIODevice::ReadOnly)) {
        return true;
    }
    l.error(nullptr) << "cannot open encrypted mime file with plain mode " << path;
    return false;
}

// Flushes and closes a written file; false when any of its writes failed.
bool closeWritten(CryptFileDevice* file)
{
    const bool flushed = file->flush();
    file->close();
    return flushed && !file->hasWriteError();
}
} // namespace

MimeManager::MimeManager(QObject* parent)
    : QObject(parent)
{ }

MimeManager::~MimeManager()
{
    delete m_decryptedFile;
}

void MimeManager::stopRequested()
{
    m_stop = true;
}

QString MimeManager::decryptMime(const QString& uuid, const QString& path, MimeDecryptor* decryptor, bool* ok)
{
    l.trace(this) << "QString MimeManager::decryptMime(const QString&, const QString&, MimeDecryptor*, bool*)"
                  << uuid;
    m_password = PasswordKeeper::instance()->cipherPassword();
    m_salt = PasswordKeeper::instance()->cipherSalt();

    CryptFileDevice received(path, m_password, m_salt);
    if (!openReceivedFile(&received, path)) {
        return fail(uuid, ok);
    }
    const QString decryptedPath = path + QStringLiteral("_dec");
    m_decryptedFile = new CryptFileDevice(decryptedPath, m_password, m_salt, this);
    if (!m_decryptedFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        l.error(this) << "cannot open file " << path;
        received.close();
        delete m_decryptedFile;
        m_decryptedFile = nullptr;
        return fail(uuid, ok);
    }

    // A small file needs no block of full size.
    const qint64 blockSize = received.size() > 0 && received.size() < kReadBlock ? received.size() : kReadBlock;
    QByteArray block(int(blockSize), Qt::Uninitialized);
    while (!received.atEnd()) {
        if (m_stop) {
            l.info(this) << "decryption stopped: " << uuid;
            received.close();
            discardOutput();
            return QString();
        }
        const qint64 got = received.read(block.data(), blockSize);
        if (got <= 0) {
            l.error(this) << "cannot read the received file " << path;
            received.close();
            return fail(uuid, ok);
        }
        bool decrypted = true;
        const QByteArray text = decryptor->decrypt(QByteArray::fromRawData(block.constData(), int(got)), &decrypted);
        if (!decrypted || decryptor->lastError() != 0) {
            l.error(this) << "decryption failed: " << decryptor->lastErrorMsg() << " " << path;
            received.close();
            return fail(uuid, ok);
        }
        m_lineBuffer.append(text);
        if (!processDecryptedBuffer(false)) {
            received.close();
            return fail(uuid, ok);
        }
    }
    received.close();

    bool complete = true;
    m_lineBuffer.append(decryptor->finish(&complete));
    if (!complete || decryptor->lastError() != 0) {
        l.error(this) << "decryption failed at the end of the file: " << decryptor->lastErrorMsg() << " " << path;
        return fail(uuid, ok);
    }
    if (!processDecryptedBuffer(true)) {
        return fail(uuid, ok);
    }
    finishStructure();
    if (!closeWritten(m_decryptedFile) || m_failed) {
        l.error(this) << "cannot write the decrypted file " << decryptedPath;
        return fail(uuid, ok);
    }
    setOk(ok, true);
    emit fileDecrypted(uuid, decryptedPath);
    return decryptedPath;
}

QString MimeManager::fail(const QString& uuid, bool* ok)
{
    discardOutput();
    setOk(ok, false);
    emit fileDecrypted(uuid, QString());
    return QString();
}

void MimeManager::discardOutput()
{
    // Nothing will reference what this run wrote.
    if (m_attachmentFile) {
        m_attachmentFile->close();
        m_attachmentFile.reset();
    }
    for (const QString& path : qAsConst(m_attachmentPaths)) {
        if (!storedFileRelativePath(path).isEmpty()) {
            QFile::remove(path);
        }
    }
    m_attachmentPaths.clear();
    if (m_decryptedFile) {
        m_decryptedFile->remove();
    }
}

bool MimeManager::processDecryptedBuffer(bool endOfInput)
{
    return m_cutter.cut(&m_lineBuffer, endOfInput, [this](const char* line, int length, bool lineStarts, bool lineEnds) {
        processMime(line, length, lineStarts, lineEnds);
        return !m_failed;
    }) && !m_failed;
}

void MimeManager::processMime(const char* line, int length, bool lineStarts, bool lineEnds)
{
    const MimeStructure::LineKind kind = m_structure.feed(line, length, lineStarts, lineEnds);
    if (m_lineState == AttachmentBody) {
        if (kind == MimeStructure::BodyLine) {
            addAttachmentBody(line, length, lineEnds);
            return;
        }
        endAttachment();
    }
    if (kind == MimeStructure::Delimiter && m_structure.partEndedInHeader()
        && m_structure.endedPart().role() == MimePartHeader::File) {
        // A part without a body: an empty file all the same, so that it is not lost.
        writeDecrypted("\r\n", 2);
        startAttachment(m_structure.endedPart());
        endAttachment();
    }
    if (kind == MimeStructure::HeaderEnd) {
        const bool file = m_structure.part().role() == MimePartHeader::File;
        if (m_structure.headerEndedByBodyLine()) {
            // The header block ended without its empty line: the decrypted file gets one, so that
            // the parser reads the same parts.
            writeDecrypted("\r\n", 2);
            if (file) {
                startAttachment(m_structure.part());
                addAttachmentBody(line, length, lineEnds);
                return;
            }
        } else if (file) {
            writeDecrypted("\r\n", 2);
            startAttachment(m_structure.part());
            return;
        }
    }
    writeDecrypted(line, length);
    if (lineEnds) {
        writeDecrypted("\r\n", 2);
    }
}

void MimeManager::finishStructure()
{
    if (m_lineState == AttachmentBody) {
        // Only a delimiter takes the line end before it; at the end of the input it is the body's.
        if (m_cutter.endedWithLineBreak()) {
            addAttachmentBody("", 0, true);
        }
        endAttachment();
    } else if (m_structure.finish() && m_structure.part().role() == MimePartHeader::File) {
        writeDecrypted("\r\n", 2);
        startAttachment(m_structure.part());
        endAttachment();
    }
}

void MimeManager::startAttachment(const MimePartHeader& part)
{
    const QString path = newAttachmentPath();
    writeDecrypted("attach\n", 7);
    const QByteArray encodedPath = path.toLocal8Bit().toBase64() + "\r\n";
    writeDecrypted(encodedPath.constData(), encodedPath.size());
    m_attachmentPaths.insert(path);
    m_attachmentFile.reset(new CryptFileDevice(path, m_password, m_salt));
    if (!m_attachmentFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        l.error(this) << "cannot open the attachment file " << path;
        m_failed = true;
        return;
    }
    m_attachmentBuffer.clear();
    m_decoder.start(part.transferEncoding);
    m_lineState = AttachmentBody;
}

void MimeManager::addAttachmentBody(const char* line, int length, bool lineEnds)
{
    m_decoder.add(line, length, lineEnds, &m_attachmentBuffer);
    if (m_attachmentBuffer.size() > kAttachmentFlush) {
        writeAttachmentBuffer();
    }
}

void MimeManager::endAttachment()
{
    m_decoder.finish(&m_attachmentBuffer);
    writeAttachmentBuffer();
    if (!closeWritten(m_attachmentFile.get())) {
        l.error(this) << "cannot write the attachment file " << m_attachmentFile->fileName();
        m_failed = true;
    }
    m_lineState = AttachmentEnded;
}

void MimeManager::writeAttachmentBuffer()
{
    if (m_attachmentBuffer.isEmpty()) {
        return;
    }
    if (m_attachmentFile->write(m_attachmentBuffer) != m_attachmentBuffer.size()) {
        l.error(this) << "cannot write the attachment file " << m_attachmentFile->fileName();
        m_failed = true;
    }
    m_attachmentBuffer.clear();
}

void MimeManager::writeDecrypted(const char* data, int length)
{
    if (length > 0 && m_decryptedFile->write(data, length) != length) {
        m_failed = true;
    }
}
