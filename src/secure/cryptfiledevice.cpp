/*
 * Presents a file as a random-access QIODevice whose content is AES-encrypted behind a fixed
 * header; with an empty password, bytes pass straight through. open() derives the key, writes or
 * checks the header and finds the content length from the last block's padding. Writes gather as
 * plaintext in a window that starts on a block boundary, while small reads go through a cache of
 * decrypted blocks. Reading therefore flushes the window first, and writing drops the cache. The
 * padded last block reaches the disk only when the window is flushed, by flush(), close() or a
 * read.
 */
#include "secure/cryptfiledevice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <cstring>

namespace {
const char kMark = char(0xCD);
const char kVersion = 0x01;
const int kSaltLength = 8;
const int kDigestLength = 32;
// Writes gather this much plaintext before whole blocks go to disk; reads
// decrypt at least this much at once so that small reads stay cheap.
const int kSpillSize = 64 * 1024;
// Also the length from which aligned reads bypass the cache. kSpillSize and kMaxDirectRun must
// stay multiples of the block size: runs are ciphered without padding, and a split block would
// fail the length check in crypt().
const int kReadRun = 16 * 1024;
// Upper bound of one cipher call: keeps int arithmetic safe for OpenSSL.
const qint64 kMaxDirectRun = 1024 * 1024;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

qint64 blockFloor(qint64 value)
{
    return value - value % CryptFileDevice::kBlockSize;
}

// With 16-byte blocks 37 gives blockFloor(52), which is 48; 32 gives blockFloor(47), so a boundary
// stays where it is.
qint64 blockCeil(qint64 value)
{
    return blockFloor(value + CryptFileDevice::kBlockSize - 1);
}

// Qt's Keccak_256 pads differently from Sha3_256; swapping them would leave existing headers
// unmatched.
QByteArray keccak(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Keccak_256);
}

// ECB ciphers each block by itself, which lets seeks and rewrites in the middle work without
// touching neighbouring blocks. An unknown length gives null, and open() then fails.
const EVP_CIPHER* cipherFor(int keyLength)
{
    switch (keyLength) {
    case CryptFileDevice::kAesKeyLength128:
        return EVP_aes_128_ecb();
    case CryptFileDevice::kAesKeyLength192:
        return EVP_aes_192_ecb();
    case CryptFileDevice::kAesKeyLength256:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}
} // namespace

CryptFileDevice::CryptFileDevice(QObject* parent)
    : QIODevice(parent)
{ }

// The device stays the caller's: releaseFileDevice() closes it but deletes only a QFile created by
// this class.
CryptFileDevice::CryptFileDevice(QFileDevice* device, QObject* parent)
    : QIODevice(parent)
    , m_device(device)
{ }

CryptFileDevice::CryptFileDevice(
    QFileDevice* device, const QByteArray& password, const QByteArray& salt, QObject* parent)
    : QIODevice(parent)
    , m_device(device)
    , m_password(password)
    , m_salt(salt.left(kSaltLength))
{ }

CryptFileDevice::CryptFileDevice(
    const QString& fileName, const QByteArray& password, const QByteArray& salt, QObject* parent)
    : QIODevice(parent)
    , m_device(new QFile(fileName))
    , m_ownsDevice(true)
    , m_password(password)
    , m_salt(salt.left(kSaltLength))
{ }

// The base destructor cannot reach this class's close(), so the pending window must be written
// here, before the device is let go.
CryptFileDevice::~CryptFileDevice()
{
    close();
    releaseFileDevice();
}

// Password, salt, key length and rounds are read when open() derives the key and builds the
// header; changing them on an open device has no effect until the next open().
void CryptFileDevice::setPassword(const QByteArray& password)
{
    m_password = password;
}

void CryptFileDevice::setSalt(const QByteArray& salt)
{
    m_salt = salt.left(kSaltLength);
}

void CryptFileDevice::setKeyLength(AesKeyLength keyLength)
{
    m_keyLength = keyLength;
}

void CryptFileDevice::setNumRounds(int numRounds)
{
    m_numRounds = numRounds;
}

void CryptFileDevice::setFileName(const QString& fileName)
{
    close();
    releaseFileDevice();
    m_device = new QFile(fileName);
    m_ownsDevice = true;
}

void CryptFileDevice::setFileDevice(QFileDevice* device)
{
    close();
    releaseFileDevice();
    m_device = device;
}

QString CryptFileDevice::fileName() const
{
    return m_device ? m_device->fileName() : QString();
}

bool CryptFileDevice::exists() const
{
    const QString name = fileName();
    return !name.isEmpty() && QFile::exists(name);
}

// The device is closed separately because close() returns early when this object is not open,
// though the device may be.
bool CryptFileDevice::remove()
{
    const QString name = fileName();
    if (name.isEmpty()) {
        return false;
    }
    close();
    m_device->close();
    if (!QFile::remove(name)) {
        return false;
    }
    releaseFileDevice();
    return true;
}

// Works through the path: on success even a device lent by the caller is replaced by an owned
// QFile on the new name.
bool CryptFileDevice::rename(const QString& newName)
{
    const QString name = fileName();
    if (name.isEmpty()) {
        return false;
    }
    close();
    m_device->close();
    if (!QFile::rename(name, newName)) {
        return false;
    }
    setFileName(newName);
    return true;
}

void CryptFileDevice::releaseFileDevice()
{
    if (m_device) {
        m_device->close();
        if (m_ownsDevice) {
            delete m_device;
        }
    }
    m_device = nullptr;
    m_ownsDevice = false;
}

// Opens the device, checks the key against the header and only then marks this object open. A
// failure after the device was opened closes it again, so another password can be tried.
bool CryptFileDevice::open(OpenMode mode)
{
    if (!m_device || isOpen()) {
        return false;
    }
    // As with QFile: writing only, without appending or an explicit Truncate,
    // replaces the content. It is cut only once the key is proven.
    const bool replace = (mode & (ReadWrite | Append | Truncate)) == WriteOnly;
    // Writing needs reading too: a write that covers part of a block has to fetch and decrypt the
    // rest of it.
    if (mode & WriteOnly) {
        mode |= ReadOnly;
    }
    if (mode & Append) {
        mode |= ReadWrite;
    }
    // Append is not passed to the device: new bytes may belong in the padded last block, which is
    // then overwritten in place.
    OpenMode deviceMode = (mode & (WriteOnly | Append | Truncate)) ? OpenMode(ReadWrite) : OpenMode(ReadOnly);
    deviceMode |= mode & Truncate;
    if (m_device->isOpen()) {
        if (m_device->openMode() != deviceMode) {
            setErrorString(QStringLiteral("File device is open in another mode"));
            return false;
        }
    } else {
        // Asked before the open, which creates the file; an existing file keeps its permissions.
        const bool created = deviceMode != ReadOnly && !QFile::exists(m_device->fileName());
        if (!m_device->open(deviceMode)) {
            setErrorString(m_device->errorString());
            return false;
        }
        if (created) {
            m_device->setPermissions(kOwnerOnly);
        }
    }

    m_failed = false;
    m_damaged = false;
    if (m_password.isEmpty()) {
        if (replace && !m_device->resize(0)) {
            setErrorString(m_device->errorString());
            m_device->close();
            return false;
        }
        QIODevice::open(mode);
        if (mode & Append) {
            seek(m_device->size());
        }
        return true;
    }

    // Only no salt or exactly eight bytes can key the cipher.
    if ((!m_salt.isEmpty() && m_salt.size() != kSaltLength) || !initCiphers()) {
        setErrorString(QStringLiteral("Cannot derive the file key"));
        freeCiphers();
        m_device->close();
        return false;
    }

    m_size = 0;
    // An empty file gets its header now if it is opened for writing; for reading only, it counts
    // as empty content. The offset -kHeaderLength makes writeBody() start at byte 0.
    if (m_device->size() == 0) {
        if (deviceMode != ReadOnly && !writeBody(-kHeaderLength, makeHeader())) {
            freeCiphers();
            m_device->close();
            return false;
        }
    } else {
        m_device->seek(0);
        if (!checkHeader(m_device->read(kHeaderLength))) {
            setErrorString(QStringLiteral("Wrong password or not an encrypted file"));
            m_device->seek(0);
            freeCiphers();
            m_device->close();
            return false;
        }
        const bool sized = replace ? m_device->resize(kHeaderLength) : readContentSize();
        if (!sized) {
            setErrorString(replace ? m_device->errorString() : QStringLiteral("Cannot read the file"));
            m_device->seek(0);
            freeCiphers();
            m_device->close();
            return false;
        }
    }
    m_encrypted = true;
    m_windowActive = false;
    m_window.clear();
    m_cache.clear();
    m_pos = 0;
    QIODevice::open(mode);
    if (mode & Append) {
        seek(m_size);
    }
    return true;
}

// The window is written while the ciphers and the device are still usable; they go only
// afterwards. m_failed is not reset here but by the next open().
void CryptFileDevice::close()
{
    if (!isOpen()) {
        return;
    }
    bool written = true;
    if (m_encrypted) {
        written = flushWindow();
    }
    if (m_device && m_device->isOpen() && (openMode() & WriteOnly)) {
        written = m_device->flush() && written;
    }
    if (!written) {
        setError(m_device->errorString());
    }
    QIODevice::close();
    if (m_device) {
        m_device->close();
    }
    freeCiphers();
    m_encrypted = false;
    m_damaged = false;
    m_windowActive = false;
    m_window.clear();
    m_cache.clear();
    m_size = 0;
    m_pos = 0;
}

// Pads and writes the last block too, so the file can be read back after a successful flush. The
// device is flushed even if the window failed, and an earlier write failure keeps the result
// false.
bool CryptFileDevice::flush()
{
    if (!m_device) {
        return false;
    }
    if (!m_encrypted) {
        return m_device->flush() || setError(m_device->errorString());
    }
    const bool written = flushWindow();
    return m_device->flush() && written && !m_failed;
}

qint64 CryptFileDevice::size() const
{
    if (!isOpen()) {
        return 0;
    }
    if (!m_encrypted) {
        return m_device->size();
    }
    return m_size;
}

bool CryptFileDevice::seek(qint64 pos)
{
    if (pos < 0 || !isOpen()) {
        return false;
    }
    if (!m_encrypted && !m_device->seek(pos)) {
        return false;
    }
    // With encryption only the position moves; seekBody() places the device at each access. A
    // position past the end is accepted, and the next write fills the gap.
    m_pos = pos;
    return QIODevice::seek(pos);
}

// A damaged file reports no end, so a loop that reads until atEnd() reaches the read that returns
// -1 instead of taking the shortened content as whole.
bool CryptFileDevice::atEnd() const
{
    return !(m_encrypted && m_damaged) && QIODevice::atEnd();
}

// Fills the buffer in rounds: from the cache, by direct decryption, or by loading the cache and
// going round again. With nothing cached, reading 40010 bytes from offset 0 of a longer file
// decrypts 40000 in the caller's buffer, then loads blocks from 40000 on and copies the last 10.
qint64 CryptFileDevice::readData(char* data, qint64 maxSize)
{
    if (!m_encrypted) {
        return m_device->read(data, maxSize);
    }
    if (maxSize <= 0) {
        return 0;
    }
    if (!flushWindow()) {
        return -1;
    }
    const qint64 start = m_pos;
    const auto fail = [this, start](const QString& text) {
        // A failure part way hands over no bytes, so the position goes back to where the call
        // began.
        m_pos = start;
        setErrorString(text);
        return qint64(-1);
    };
    if (m_damaged && m_pos >= m_size) {
        // Not a normal end: the content went on once.
        return fail(QStringLiteral("The end of the file is damaged"));
    }
    const qint64 end = qMin(m_pos + maxSize, m_size);
    qint64 done = 0;
    while (m_pos < end) {
        const qint64 cacheEnd = m_cacheStart + m_cache.size();
        if (m_pos >= m_cacheStart && m_pos < cacheEnd) {
            const qint64 count = qMin(cacheEnd, end) - m_pos;
            std::memcpy(data + done, m_cache.constData() + (m_pos - m_cacheStart), size_t(count));
            done += count;
            m_pos += count;
            continue;
        }
        // wholeEnd never passes m_size, so a block that holds padding is not decrypted into the
        // caller's buffer.
        const qint64 wholeEnd = blockFloor(end);
        if (m_pos % kBlockSize == 0 && wholeEnd - m_pos >= kReadRun) {
            // Large aligned run: decrypt in place in the caller's buffer.
            const qint64 count = qMin(wholeEnd - m_pos, kMaxDirectRun);
            char* out = data + done;
            if (!seekBody(m_pos) || m_device->read(out, count) != count || !crypt(m_decCtx, out, int(count), out)) {
                return fail(QStringLiteral("Cannot read the file: ") + m_device->errorString());
            }
            done += count;
            m_pos += count;
            continue;
        }
        const qint64 blockStart = blockFloor(m_pos);
        const qint64 runEnd = qMin(qMax(blockCeil(end), blockStart + kReadRun), blockCeil(m_size));
        if (!readBlocks(blockStart, runEnd, &m_cache) || m_cache.isEmpty()) {
            m_cache.clear();
            return fail(QStringLiteral("Cannot read the file: ") + m_device->errorString());
        }
        m_cacheStart = blockStart;
    }
    return done;
}

qint64 CryptFileDevice::writeData(const char* data, qint64 size)
{
    if (!m_encrypted) {
        // A short write to a file is a failed one too (a full disk gives part of the bytes).
        const qint64 written = m_device->write(data, size);
        if (written < size) {
            setError(m_device->errorString());
        }
        return written;
    }
    if (m_failed || !m_device->isWritable()) {
        setErrorString(QStringLiteral("File is not writable"));
        return -1;
    }
    if (size <= 0) {
        return 0;
    }
    if (m_pos > m_size) {
        // A seek past the end leaves a gap of zero bytes, as a plain file does.
        const qint64 gapEnd = m_pos;
        // With 100 bytes of content and a position of 150, 50 zeros are written from 100 on, which
        // brings m_pos back to 150 for the data itself.
        m_pos = m_size;
        const QByteArray zeros(int(gapEnd - m_size), '\0');
        if (writeData(zeros.constData(), zeros.size()) < 0) {
            return -1;
        }
    }

    const qint64 end = m_pos + size;
    // A write may overlap the window or start right at its end; any other position needs a new
    // window.
    if (m_windowActive && (m_pos < m_windowStart || m_pos > m_windowStart + m_window.size())) {
        if (!flushWindow()) {
            return -1;
        }
    }
    if (!m_windowActive) {
        m_windowActive = true;
        // The start lies on a block boundary. Between writes, a window that ends before m_size
        // holds whole blocks only; reading from the disk below and flushWindow() both depend on
        // that.
        m_windowStart = blockFloor(m_pos);
        m_window.clear();
    }
    m_cache.clear();
    if (size >= kSpillSize && m_pos == m_windowStart + m_window.size() && m_window.size() % kBlockSize == 0) {
        // Whole blocks of a large write are encrypted straight from the caller's buffer.
        if (!m_window.isEmpty() && !spillWindow()) {
            return -1;
        }
        // 100005 bytes go out as runs of 65536 and 34464, and the 5 left over take the window
        // path.
        const qint64 whole = blockFloor(size);
        for (qint64 done = 0; done < whole; done += kSpillSize) {
            const int count = int(qMin<qint64>(kSpillSize, whole - done));
            m_cipher.resize(count);
            if (!crypt(m_encCtx, data + done, count, m_cipher.data()) || !writeBody(m_windowStart, m_cipher)) {
                return -1;
            }
            // The empty window moves along and stays active, so that flushWindow() still adds the
            // padding block if the content ends here.
            m_windowStart += count;
        }
        m_pos += whole;
        m_size = qMax(m_size, m_pos);
        if (whole == size) {
            return size;
        }
        const qint64 rest = writeData(data + whole, size - whole);
        return rest < 0 ? -1 : size;
    }
    // Blocks the write touches but does not cover come from the disk.
    const qint64 windowEnd = m_windowStart + m_window.size();
    // Writing 5 bytes at 37 into 100 bytes of content starts a window at 32, loads bytes 32 to 47
    // and replaces 37 to 41. Without the load, the rest of that block would be lost.
    if (windowEnd < m_size && end > windowEnd) {
        QByteArray existing;
        if (!readBlocks(windowEnd, qMin(blockCeil(end), m_size), &existing)) {
            return -1;
        }
        m_window.append(existing);
    }
    const qint64 offset = m_pos - m_windowStart;
    if (offset + size > m_window.size()) {
        m_window.resize(int(offset + size));
    }
    std::memcpy(m_window.data() + offset, data, size_t(size));
    m_pos = end;
    m_size = qMax(m_size, end);
    if (m_window.size() >= kSpillSize && !spillWindow()) {
        return -1;
    }
    return size;
}

// Derives the key and prepares one context for each direction, reused for whole blocks until
// close(). After a failure the contexts may be half set up; open() frees them.
bool CryptFileDevice::initCiphers()
{
    const EVP_CIPHER* cipher = cipherFor(m_keyLength);
    if (!cipher) {
        return false;
    }
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    // EVP_BytesToKey() reads exactly eight bytes from a non-null salt, hence the length check in
    // open() before this runs.
    const unsigned char* salt = m_salt.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(m_salt.constData());
    const int keyLength = EVP_BytesToKey(cipher, EVP_sha256(), salt,
        reinterpret_cast<const unsigned char*>(m_password.constData()), m_password.size(), m_numRounds, key, iv);
    bool ok = keyLength == EVP_CIPHER_key_length(cipher);
    if (ok) {
        m_encCtx = EVP_CIPHER_CTX_new();
        m_decCtx = EVP_CIPHER_CTX_new();
        // Padding is off because OpenSSL would otherwise hold back the last block when decrypting,
        // while crypt() expects as many bytes out as in. encryptTail() adds the padding instead.
        ok = m_encCtx && m_decCtx && EVP_EncryptInit_ex(m_encCtx, cipher, nullptr, key, nullptr) == 1
            && EVP_DecryptInit_ex(m_decCtx, cipher, nullptr, key, nullptr) == 1
            && EVP_CIPHER_CTX_set_padding(m_encCtx, 0) == 1 && EVP_CIPHER_CTX_set_padding(m_decCtx, 0) == 1;
    }
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(iv, sizeof(iv));
    return ok;
}

void CryptFileDevice::freeCiphers()
{
    EVP_CIPHER_CTX_free(m_encCtx);
    EVP_CIPHER_CTX_free(m_decCtx);
    m_encCtx = nullptr;
    m_decCtx = nullptr;
}

// The mark is at 0, the version at 1, the key length at 2 to 5, the rounds at 6 to 9, the password
// digest at 10 to 41 and the salt digest at 42 to 73. Numbers are little-endian on every machine,
// so files can move between them.
QByteArray CryptFileDevice::makeHeader() const
{
    QByteArray header(kHeaderLength, kMark);
    header[1] = kVersion;
    qToLittleEndian<qint32>(m_keyLength, header.data() + 2);
    qToLittleEndian<qint32>(m_numRounds, header.data() + 6);
    header.replace(10, kDigestLength, keccak(m_password));
    header.replace(10 + kDigestLength, kDigestLength, keccak(m_salt));
    // Bytes 74 to the end keep the filler kMark.
    return header;
}

bool CryptFileDevice::checkHeader(const QByteArray& header) const
{
    if (header.size() != kHeaderLength || header.at(0) != kMark) {
        return false;
    }
    // The version byte is not checked: every field that keys the file is.
    const QByteArray expected = makeHeader();
    // No setting is adopted from the file: password, salt, key length and rounds must equal those
    // it was written with.
    return header.mid(2) == expected.mid(2);
}

// A body of 48 bytes that ends in five bytes of value 5 has lastStart 32 and gives m_size 43. A
// body of 50 bytes is marked damaged but measured by the same third block. With bad padding that
// whole block is dropped, leaving 32.
bool CryptFileDevice::readContentSize()
{
    const qint64 body = m_device->size() - kHeaderLength;
    const qint64 blocks = body / kBlockSize;
    m_damaged = body % kBlockSize != 0;
    if (blocks <= 0) {
        m_size = 0;
        return true;
    }
    // The final block's padding tells the length; bytes behind bad padding are not content.
    const qint64 lastStart = (blocks - 1) * kBlockSize;
    QByteArray last;
    if (!readBlocks(lastStart, lastStart + kBlockSize, &last) || last.size() != kBlockSize) {
        return false;
    }
    const int pad = static_cast<unsigned char>(last.at(kBlockSize - 1));
    bool valid = pad >= 1 && pad <= kBlockSize;
    for (int i = kBlockSize - pad; valid && i < kBlockSize; ++i) {
        valid = static_cast<unsigned char>(last.at(i)) == pad;
    }
    m_size = lastStart + (valid ? kBlockSize - pad : 0);
    m_damaged = m_damaged || !valid;
    return true;
}

// The input must be whole blocks; the length check catches bytes the cipher held back. Callers
// rely on in and out being allowed to be the same buffer.
bool CryptFileDevice::crypt(EVP_CIPHER_CTX* ctx, const char* in, int length, char* out) const
{
    int outLength = 0;
    return EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out), &outLength,
               reinterpret_cast<const unsigned char*>(in), length)
        == 1
        && outLength == length;
}

// Each added byte holds the number added: 11 bytes get five 5s, and a full block gets another
// block, so that padding can always be told from content. An empty result means failure, since
// success gives at least one block.
QByteArray CryptFileDevice::encryptTail(const QByteArray& plain) const
{
    const int pad = kBlockSize - plain.size() % kBlockSize;
    QByteArray buffer = plain;
    buffer.append(QByteArray(pad, char(pad)));
    return crypt(m_encCtx, buffer.constData(), buffer.size(), buffer.data()) ? buffer : QByteArray();
}

// blockStart must lie on a block boundary, end need not: for 96 to 100, one block of 16 is read
// and decrypted and 4 bytes are kept.
bool CryptFileDevice::readBlocks(qint64 blockStart, qint64 end, QByteArray* plain)
{
    const qint64 length = blockCeil(end) - blockStart;
    plain->resize(int(length));
    if (!seekBody(blockStart)) {
        plain->clear();
        return false;
    }
    // The range lies within the body on disk: fewer bytes are a read failure.
    const qint64 got = m_device->read(plain->data(), length);
    if (got != length || !crypt(m_decCtx, plain->constData(), plain->size(), plain->data())) {
        plain->clear();
        return false;
    }
    // Padding and anything behind the asked end are not content.
    plain->truncate(int(qMin(length, end - blockStart)));
    return true;
}

bool CryptFileDevice::seekBody(qint64 offset)
{
    const qint64 target = kHeaderLength + offset;
    return m_device->pos() == target || m_device->seek(target);
}

bool CryptFileDevice::writeBody(qint64 offset, const QByteArray& bytes)
{
    m_cache.clear();
    if (!seekBody(offset) || m_device->write(bytes) != bytes.size()) {
        return setError(m_device->errorString());
    }
    return true;
}

// A window of 70005 bytes sends 70000 to the disk, keeps 5 and starts 70000 further on. The text
// set by writeBody() is passed on as the error.
bool CryptFileDevice::spillWindow()
{
    const int count = int(blockFloor(m_window.size()));
    m_cipher.resize(count);
    if (!crypt(m_encCtx, m_window.constData(), count, m_cipher.data()) || !writeBody(m_windowStart, m_cipher)) {
        return setError(errorString());
    }
    m_window.remove(0, count);
    m_windowStart += count;
    return true;
}

// A window that reaches the end gets padding: 11 bytes from 32 go out as 16, and the body is cut
// at 48. One that ends earlier holds whole blocks, so spillWindow() leaves nothing behind. The
// window is dropped even after a failure; a later append reads a partial last block back from the
// disk.
bool CryptFileDevice::flushWindow()
{
    if (!m_windowActive) {
        return true;
    }
    bool ok = true;
    if (m_windowStart + m_window.size() >= m_size) {
        // The window ends the content: write it padded and cut the file after it.
        const QByteArray cipher = m_size == 0 ? QByteArray() : encryptTail(m_window);
        ok = (m_size == 0 || !cipher.isEmpty()) && writeBody(m_windowStart, cipher)
            && m_device->resize(kHeaderLength + m_windowStart + cipher.size());
        // A damaged end is cut off by the new one.
        m_damaged = m_damaged && !ok;
    } else if (!m_window.isEmpty()) {
        ok = spillWindow();
    }
    m_windowActive = false;
    m_window.clear();
    return ok || setError(m_device->errorString());
}

// Returns false so a caller can fail in one expression. Unlike setErrorString() alone, it also
// stops later encrypted writes until the next open().
bool CryptFileDevice::setError(const QString& text)
{
    m_failed = true;
    setErrorString(text);
    return false;
}
