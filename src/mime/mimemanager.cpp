#include "mime/mimemanager.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

static Log::Logger l("MimeManager");

namespace {
constexpr qint64 kReadBlock = 819200;
// Decoded attachment bytes are written once more than this has gathered.
constexpr int kAttachmentFlush = 812900;
// Longer than any header line may be: a longer boundary could not be told from a long body line.
constexpr int kMaxBoundaryLength = 998;
const char kCalendarEnd[] = "END:VCALENDAR";

bool startsWithNoCase(const QByteArray& line, const char* prefix)
{
    const int length = int(std::strlen(prefix));
    return line.size() >= length && qstrnicmp(line.constData(), prefix, uint(length)) == 0;
}

QString firstCapture(const QRegularExpression& pattern, const QByteArray& line)
{
    return pattern.match(QString::fromLatin1(line)).captured(1);
}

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

QByteArray retrieveMechanism(const QByteArray& line)
{
    static const QRegularExpression pattern(
        QStringLiteral("Content-Transfer-Encoding:\\s?(\\S*)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray("7bit");
}

MimeManager::MimeManager(QObject* parent)
    : QObject(parent)
    , m_transferEncoding("7bit")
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

    QByteArray block(int(kReadBlock), Qt::Uninitialized);
    while (!received.atEnd()) {
        if (m_stop) {
            l.info(this) << "decryption stopped: " << uuid;
            received.close();
            discardOutput();
            return QString();
        }
        const qint64 got = received.read(block.data(), kReadBlock);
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
    if (m_lineState == AttachmentBody) {
        m_decoder.finish(&m_attachmentBuffer);
        writeAttachmentBuffer();
        if (!closeWritten(m_attachmentFile.get())) {
            m_failed = true;
        }
    }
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
    const char* data = m_lineBuffer.constData();
    const int size = m_lineBuffer.size();
    int position = 0;
    int search = 0;
    while (!m_failed) {
        const void* found = search < size ? std::memchr(data + search, '\n', size_t(size - search)) : nullptr;
        if (!found) {
            break;
        }
        const int lf = int(static_cast<const char*>(found) - data);
        if (lf == position || data[lf - 1] != '\r') {
            // A lone line feed is part of the line.
            search = lf + 1;
            continue;
        }
        processMime(data + position, lf - 1 - position, true);
        position = lf + 1;
        search = position;
    }
    const int rest = size - position;
    if (!m_failed && endOfInput) {
        if (rest > 0 || m_inLongLine) {
            processMime(data + position, rest, true);
        }
        position = size;
    } else if (!m_failed && rest > kReadBlock) {
        // A line longer than a block goes on in pieces; the last byte may be the CR of its CR LF.
        processMime(data + position, rest - 1, false);
        position = size - 1;
    }
    m_lineBuffer.remove(0, position);
    return !m_failed;
}

void MimeManager::processMime(const char* line, int length, bool lineEnds)
{
    const bool lineStarts = !m_inLongLine;
    m_inLongLine = !lineEnds;
    if (m_lineState == AttachmentBody) {
        writeAttachmentFile(line, length, lineStarts, lineEnds);
        return;
    }
    writeDecrypted(line, length);
    if (lineEnds) {
        writeDecrypted("\r\n", 2);
    }
    if (!lineStarts) {
        return;
    }
    // Only the start of a long line is inspected: no header field of interest is that long.
    parseEntity(QByteArray::fromRawData(line, length));
    if (length == 0 && lineEnds && (m_lineState == AttachmentHeader || m_lineState == AttachmentEncodingLine)) {
        startAttachment();
    }
}

void MimeManager::startAttachment()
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
    m_decoder.start(m_transferEncoding);
    m_lineState = AttachmentBody;
}

void MimeManager::writeAttachmentFile(const char* line, int length, bool lineStarts, bool lineEnds)
{
    const bool whole = lineStarts && lineEnds;
    if (whole && isBoundaryLine(line, length)) {
        endAttachment();
        writeDecrypted(line, length);
        writeDecrypted("\r\n", 2);
        return;
    }
    if (whole && length == int(sizeof(kCalendarEnd)) - 1 && std::memcmp(line, kCalendarEnd, size_t(length)) == 0) {
        m_decoder.add(line, length, true, &m_attachmentBuffer);
        endAttachment();
        return;
    }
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
    m_contentType.clear();
    m_contentDisposition.clear();
    m_contentIdSeen = false;
    m_transferEncoding = "7bit";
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

bool MimeManager::isBoundaryLine(const char* line, int length) const
{
    // The first two bytes (normally "--") are not examined; a closing boundary has two more at the end.
    if (length < 3) {
        return false;
    }
    for (const QByteArray& boundary : m_boundaries) {
        const int size = boundary.size();
        if ((length - 2 == size || length - 4 == size) && std::memcmp(line + 2, boundary.constData(), size_t(size)) == 0) {
            return true;
        }
    }
    return false;
}

void MimeManager::addBoundary(const QByteArray& boundary)
{
    if (!boundary.isEmpty() && boundary.size() <= kMaxBoundaryLength && !m_boundaries.contains(boundary)) {
        m_boundaries.append(boundary);
    }
}

void MimeManager::parseEntity(const QByteArray& line)
{
    static const QRegularExpression contentTypePattern(
        QStringLiteral("Content-Type:\\s?([^;\\s]*)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\"]*)\"?"));
    static const QRegularExpression tabQuotedPattern(QStringLiteral("\tboundary=\"([^\"]*)\""));
    static const QRegularExpression quotedPattern(QStringLiteral("boundary=\"([^\"]*)\""));
    static const QRegularExpression unquotedPattern(QStringLiteral("boundary=([^\"]*)"));
    static const QRegularExpression dispositionPattern(
        QStringLiteral("Content-Disposition:\\s?([^;\\s]*)"), QRegularExpression::CaseInsensitiveOption);

    if (isBoundaryLine(line.constData(), line.size())) {
        m_transferEncoding = "7bit";
    }
    if (startsWithNoCase(line, "content-type")) {
        m_contentType = firstCapture(contentTypePattern, line).toLatin1();
        if (line.contains(" boundary=")) {
            addBoundary(firstCapture(boundaryPattern, line).toLatin1());
        }
    }
    if (line.startsWith("\tboundary=\"")) {
        addBoundary(firstCapture(tabQuotedPattern, line).toLatin1());
    } else if (line.startsWith(" boundary=\"")) {
        addBoundary(firstCapture(quotedPattern, line).toLatin1());
    } else if (line.startsWith(" boundary=")) {
        addBoundary(firstCapture(unquotedPattern, line).toLatin1());
    }
    if (startsWithNoCase(line, "content-id")) {
        m_contentIdSeen = true;
    }
    if (startsWithNoCase(line, "content-disposition")) {
        m_contentDisposition = firstCapture(dispositionPattern, line).toLatin1();
    }
    const bool encodingLine = startsWithNoCase(line, "content-transfer-encoding:");
    if (encodingLine) {
        m_transferEncoding = retrieveMechanism(line);
    }

    const bool text = m_contentType.startsWith("text");
    const bool calendar = m_contentType.startsWith("text/calendar");
    const bool attachmentDisposition = m_contentDisposition.startsWith("attachment");
    if (text && !calendar && !attachmentDisposition) {
        m_lineState = Outside;
    } else if (attachmentDisposition || (m_contentDisposition.startsWith("inline") && m_contentType != "text/html")
        || (m_contentIdSeen && !text) || m_contentType.startsWith("application") || m_contentType == "message/rfc822"
        || m_contentType == "text/calendar") {
        // An application part is an attachment to the parser even without a disposition: cut it out too.
        m_lineState = encodingLine ? AttachmentEncodingLine : AttachmentHeader;
    }
}
