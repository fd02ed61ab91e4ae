/*
 * Feeds one local file to a page through Qt's reply interface. setRequestInfo() opens the file,
 * first with the current cipher key and then as a plain file, sets the headers and queues the
 * signals; the page then pulls the bytes through readData(). The opened device is shared by all
 * methods until abort(), closeFile() or the destructor closes and deletes it.
 */
#include "secure/networkreply.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"

#include <QDateTime>
#include <QFile>

static Log::Logger l("NetworkReply");

NetworkReply::NetworkReply(QObject* parent)
    : QNetworkReply(parent)
{ }

NetworkReply::~NetworkReply()
{
    closeFile();
}

void NetworkReply::setRequestInfo(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
{
    setRequest(request);
    setOperation(operation);
    setUrl(request.url());
    // The reply is a QIODevice itself, and read() on it fails until it is open.
    open(ReadOnly);

    closeFile();
    const QString path = request.url().toLocalFile();
    const PasswordKeeper* keeper = PasswordKeeper::instance();
    auto crypt = new CryptFileDevice(path, keeper->cipherPassword(), keeper->cipherSalt(), this);
    if (crypt->open(QIODevice::ReadOnly)) {
        m_device = crypt;
    } else {
        // Not under the current key: a plain file, or one stored without a password.
        l.error(this) << "Cannot open encrypt file: " << path;
        delete crypt;
        auto file = new QFile(path, this);
        if (!file->open(QIODevice::ReadOnly)) {
            l.error(this) << "Cannot open plain file: " << path;
        }
        m_device = file;
    }

    setHeader(QNetworkRequest::LastModifiedHeader, QDateTime::currentDateTime());
    setHeader(QNetworkRequest::ContentLengthHeader, m_device->size());

    // The signals are queued because the caller receives this reply only after createRequest()
    // returns and connects to it then. The queue also keeps their order: metadata, data, finished.
    QMetaObject::invokeMethod(
        this, [this]() { emit metaDataChanged(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this]() { emit readyRead(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Set before the signal, so that slots already see isFinished() as true.
            setFinished(true);
            emit finished();
        },
        Qt::QueuedConnection);
}

void NetworkReply::closeFile()
{
    if (m_device) {
        m_device->close();
        delete m_device;
        m_device = nullptr;
    }
}

qint64 NetworkReply::bytesAvailable() const
{
    // Bytes already taken from the file may still wait in the reply's own buffer. With the file at
    // 4096 of 10000 and 1000 bytes buffered, the result is 5904 + 1000 = 6904.
    const qint64 pending = m_device && m_device->isOpen() ? m_device->size() - m_device->pos() : 0;
    return QNetworkReply::bytesAvailable() + pending;
}

void NetworkReply::abort()
{
    closeFile();
}

qint64 NetworkReply::readData(char* data, qint64 maxSize)
{
    if (!m_device || !m_device->isOpen()) {
        return -1;
    }
    const qint64 count = m_device->read(data, maxSize);
    // Both values are taken now, since the device may be gone by the time the queued signal is
    // sent.
    const qint64 position = m_device->pos();
    const qint64 total = m_device->size();
    QMetaObject::invokeMethod(
        this, [this, position, total]() { emit downloadProgress(position, total); }, Qt::QueuedConnection);
    return count;
}
