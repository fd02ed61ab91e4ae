/*
 * Decrypts a received MIME file block by block and has MimeSplitter take the text apart as it
 * arrives. decryptMime() reads through a CryptFileDevice, passes each block to the decryptor,
 * gathers the result in m_lineBuffer and hands that to the splitter, which also gets the device
 * for the decrypted copy if one is kept. On success the splitter's tree moves to m_tree and
 * fileDecrypted carries the path; errors go through fail(), which discards the output and emits an
 * empty path.
 */
#include "mime/mimemanager.h"

#include "mime/mimesplitter.h"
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
    // Asked after close(), so that a write failing during the close can count too.
    return flushed && !file->hasWriteError();
}
} // namespace

MimeManager::MimeManager(QObject* parent)
    : QObject(parent)
{ }

MimeManager::~MimeManager()
{
    // The device is also a child of this object; deleting it here takes it off the child list, so
    // it is not deleted twice.
    delete m_decryptedFile;
}

void MimeManager::stopRequested()
{
    // decryptMime() looks at the flag before each block, so a block already in progress is
    // finished first.
    m_stop = true;
}

QString MimeManager::decryptMime(const QString& uuid, const QString& path, MimeDecryptor* decryptor, bool* ok)
{
    l.trace(this) << "QString MimeManager::decryptMime(const QString&, const QString&, MimeDecryptor*, bool*)" << uuid;
    const QByteArray password = PasswordKeeper::instance()->cipherPassword();
    const QByteArray salt = PasswordKeeper::instance()->cipherSalt();

    CryptFileDevice received(path, password, salt);
    if (!openReceivedFile(&received, path)) {
        return fail(uuid, ok);
    }
    // Without a kept copy the path is empty even on success, so a caller has to tell success from
    // failure by `ok`, not by the returned text.
    const QString decryptedPath = m_decryptedFileKept ? path + QStringLiteral("_dec") : QString();
    if (m_decryptedFileKept) {
        m_decryptedFile = new CryptFileDevice(decryptedPath, password, salt, this);
    }
    if (m_decryptedFile && !m_decryptedFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        l.error(this) << "cannot open file " << path;
        received.close();
        delete m_decryptedFile;
        m_decryptedFile = nullptr;
        return fail(uuid, ok);
    }
    m_splitter = std::make_unique<MimeSplitter>(true, password, salt);
    m_splitter->setOutput(m_decryptedFile);

    // A small file needs no block of full size.
    const qint64 blockSize = received.size() > 0 && received.size() < kReadBlock ? received.size() : kReadBlock;
    QByteArray block(int(blockSize), Qt::Uninitialized);
    while (!received.atEnd()) {
        // A stop is not reported as a failure: the output is discarded, but `ok` keeps its value
        // and fileDecrypted is not emitted.
        if (m_stop) {
            l.info(this) << "decryption stopped: " << uuid;
            received.close();
            discardOutput();
            return QString();
        }
        const qint64 got = received.read(block.data(), blockSize);
        // The loop runs only while the file is not at its end, so a read of nothing is an error
        // here; accepting it could loop forever.
        if (got <= 0) {
            l.error(this) << "cannot read the received file " << path;
            received.close();
            return fail(uuid, ok);
        }
        bool decrypted = true;
        // fromRawData() wraps `block` without copying, so these bytes hold only until the next
        // read overwrites them.
        const QByteArray text = decryptor->decrypt(QByteArray::fromRawData(block.constData(), int(got)), &decrypted);
        if (!decrypted || decryptor->lastError() != 0) {
            l.error(this) << "decryption failed: " << decryptor->lastErrorMsg() << " " << path;
            received.close();
            return fail(uuid, ok);
        }
        // Appended, not assigned: whatever add() leaves in the buffer stays in front of the next
        // block's text.
        m_lineBuffer.append(text);
        if (!m_splitter->add(&m_lineBuffer, false)) {
            received.close();
            return fail(uuid, ok);
        }
    }
    received.close();

    bool complete = true;
    // The decryptor may still deliver text at its end, so this comes before the splitter is told
    // that the input is complete.
    m_lineBuffer.append(decryptor->finish(&complete));
    if (!complete || decryptor->lastError() != 0) {
        l.error(this) << "decryption failed at the end of the file: " << decryptor->lastErrorMsg() << " " << path;
        return fail(uuid, ok);
    }
    // The order matters: the splitter takes the last text and finishes before the copy it writes
    // to is closed.
    if (!m_splitter->add(&m_lineBuffer, true) || !m_splitter->finish()
        || (m_decryptedFile && !closeWritten(m_decryptedFile))) {
        l.error(this) << "cannot write the decrypted file " << decryptedPath;
        return fail(uuid, ok);
    }
    m_tree = m_splitter->takeTree();
    setOk(ok, true);
    emit fileDecrypted(uuid, decryptedPath);
    return decryptedPath;
}

// Returns the empty path itself, so that an error branch can report and leave in one statement.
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
    if (m_splitter) {
        m_splitter->removeFiles();
    }
    if (m_decryptedFile) {
        m_decryptedFile->remove();
    }
}
