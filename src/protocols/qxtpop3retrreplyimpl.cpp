#include "protocols/qxtpop3retrreplyimpl_p.h"

#include "protocols/qxtpop3_p.h"
#include "protocols/qxtpop3reply_p.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace {
Log::Logger l("QxtPop3");

const char* const kResumeCapability = "X-BREVANT-RETR";
const char* const kCannotOpen = "Cannot open file";
const char* const kCannotWrite = "Cannot write file";
// Less room than this on the disk of a file that could not be written: the disk is full.
const qint64 kFullDiskBytes = 64 * 1024;
} // namespace

QxtPop3RetrReplyImpl::QxtPop3RetrReplyImpl(QxtPop3ReplyPrivate& reply, int which, const QString& filePath)
    : QxtPop3ReplyImpl(reply)
    , m_which(which)
    , m_filePath(filePath)
{
}

QxtPop3RetrReplyImpl::~QxtPop3RetrReplyImpl()
{
    closeFile();
}

void QxtPop3RetrReplyImpl::ended()
{
    // What arrived so far stays on disk, whole, for a resumed retrieval; a
    // file that could not be written whole is no start to resume from.
    if (!closeFile()) {
        removeFile();
    }
}

QByteArray QxtPop3RetrReplyImpl::dialog(QByteArray line)
{
    if (m_state == Start) {
        return afterCapabilities();
    }
    if (line.isEmpty()) {
        return QByteArray();
    }
    switch (m_state) {
    case CapaSent:
        logStatus("CAPA", line);
        if (isAnswerOK(line)) {
            m_state = CapaList;
            break;
        }
        noteCapabilities(QxtPop3Capabilities::Refused);
        return afterCapabilities();
    case CapaList: {
        const QByteArray simple = line.simplified();
        if (simple != ".") {
            if (simple.contains(kResumeCapability)) {
                m_resumable = true;
            }
            break;
        }
        noteCapabilities(QxtPop3Capabilities::Listed);
        return afterCapabilities();
    }
    case RetrSent:
        logStatus("RETR", line);
        if (!isAnswerOK(line)) {
            removeFile();
            failWith(line);
            break;
        }
        if (!m_file && !openFile()) {
            // The message follows anyway: it is read and dropped, so that
            // its lines never reach the next command.
            failOnFile(kCannotOpen);
            break;
        }
        m_state = Receiving;
        break;
    case Receiving:
        receive(line);
        break;
    case Draining:
        if (isEndLine(line)) {
            fail(m_fileError.isEmpty() ? m_drainError : m_drainError + QStringLiteral(": ") + m_fileError);
        }
        break;
    default:
        break;
    }
    return QByteArray();
}

QxtPop3Capabilities& QxtPop3RetrReplyImpl::capabilities()
{
    // A reply run outside a client asks for itself.
    return m_reply.client ? m_reply.client->capabilities : m_ownCapabilities;
}

void QxtPop3RetrReplyImpl::noteCapabilities(QxtPop3Capabilities::State state)
{
    QxtPop3Capabilities& known = capabilities();
    known.state = state;
    known.canResume = m_resumable;
}

QByteArray QxtPop3RetrReplyImpl::afterCapabilities()
{
    const QxtPop3Capabilities& known = capabilities();
    switch (known.state) {
    case QxtPop3Capabilities::Unknown:
        m_state = CapaSent;
        return buildCmd("CAPA", QByteArray());
    case QxtPop3Capabilities::Refused:
        removeFile();
        m_state = RetrSent;
        return buildCmd("RETR", QByteArray::number(m_which));
    case QxtPop3Capabilities::Listed:
        break;
    }
    m_resumable = known.canResume;
    return request();
}

QByteArray QxtPop3RetrReplyImpl::request()
{
    const QByteArray number = QByteArray::number(m_which);
    m_state = RetrSent;
    if (!QFile::exists(m_filePath)) {
        return buildCmd("RETR", number);
    }
    if (m_resumable) {
        if (openFile()) {
            m_held = m_file->size();
            l.debug(&m_reply) << "resuming message" << m_which << "at" << m_held;
            return buildCmd("RETR", number + ' ' + QByteArray::number(m_held));
        }
        // A partial file that cannot be read back (another key, damage)
        // would fail every later fetch: start the message afresh.
        l.warn(&m_reply) << "partial message file cannot be opened; retrieving message" << m_which << "whole";
        m_fileError.clear();
    }
    removeFile();
    return buildCmd("RETR", number);
}

bool QxtPop3RetrReplyImpl::openFile()
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    m_file = new CryptFileDevice(m_filePath, keeper->cipherPassword(), keeper->cipherSalt());
    if (m_file->open(QIODevice::Append)) {
        return true;
    }
    l.error(&m_reply) << "QxtPop3RetrReplyImpl::openFile()" << kCannotOpen << m_file->errorString();
    m_fileError = fileFailure();
    delete m_file;
    m_file = nullptr;
    return false;
}

bool QxtPop3RetrReplyImpl::closeFile()
{
    if (!m_file) {
        return true;
    }
    // Writes smaller than the buffer reach the disk only here.
    m_file->close();
    const bool written = !m_file->hasWriteError();
    if (!written && m_fileError.isEmpty()) {
        m_fileError = fileFailure();
    }
    delete m_file;
    m_file = nullptr;
    return written;
}

void QxtPop3RetrReplyImpl::removeFile()
{
    closeFile();
    if (QFile::exists(m_filePath)) {
        QFile::remove(m_filePath);
    }
}

bool QxtPop3RetrReplyImpl::isEndLine(const QByteArray& line)
{
    return line == ".\r\n" || line == ".\n";
}

void QxtPop3RetrReplyImpl::receive(const QByteArray& line)
{
    if (isEndLine(line)) {
        m_state = Done;
        if (!closeFile()) {
            // A cut file must not pass for the message: it stays on the server for the next fetch.
            l.error(&m_reply) << "QxtPop3RetrReplyImpl::receive()" << kCannotWrite << m_fileError;
            removeFile();
            fail(QStringLiteral("%1: %2").arg(QLatin1String(kCannotWrite), m_fileError));
            return;
        }
        l.debug(&m_reply) << "message" << m_which << "received," << m_held << "bytes held";
        succeed();
        return;
    }
    const bool stuffed = line.startsWith("..");
    hold(line.constData() + (stuffed ? 1 : 0), line.size() - (stuffed ? 1 : 0));
}

int QxtPop3RetrReplyImpl::takeLines(const char* data, int size)
{
    if (m_state != Receiving && m_state != Draining) {
        return 0;
    }
    // Lines that begin with a dot (stuffed, or the end) go one by one through dialog(); the
    // lines before the first of them reach the file in one write (or are dropped, draining).
    const char* const end = data + size;
    const char* next = data;
    while (next < end && *next != '.') {
        const void* lineEnd = std::memchr(next, '\n', size_t(end - next));
        if (!lineEnd) {
            break;
        }
        next = static_cast<const char*>(lineEnd) + 1;
    }
    const int taken = int(next - data);
    if (taken > 0 && m_state == Receiving) {
        hold(data, taken);
    }
    return taken;
}

void QxtPop3RetrReplyImpl::hold(const char* data, qint64 length)
{
    if (m_file->write(data, length) != length) {
        m_fileError = fileFailure();
        l.error(&m_reply) << "QxtPop3RetrReplyImpl::receive()" << kCannotWrite << m_fileError;
        removeFile();
        failOnFile(kCannotWrite);
        return;
    }
    m_held += length;
}

QString QxtPop3RetrReplyImpl::fileFailure() const
{
    // A write cut short by a full disk sets no system error of its own: the disk says it.
    const QStorageInfo disk(QFileInfo(m_filePath).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < kFullDiskBytes) {
        return qt_error_string(ENOSPC);
    }
    return m_file->errorString();
}

void QxtPop3RetrReplyImpl::failOnFile(const char* what)
{
    m_drainError = QString::fromLatin1(what);
    m_state = Draining;
}
