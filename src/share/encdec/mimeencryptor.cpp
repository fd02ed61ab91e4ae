/*
 * Turns a message handed over in parts into encrypted text. Input is collected until a chunk's
 * worth is there, encryptChunks() adds the packets to a binary buffer, and appendBase64() moves
 * that buffer into the result as wrapped lines behind the fixed header lines. The call with
 * `final` set flushes what both buffers still hold and closes the text. A failure is remembered in
 * m_failed, which stays set until reset().
 */
#include "mimeencryptor.h"

#include "share/encdec/base64codec.h"
#include "share/tools/log/logger.h"
#include "utils.h"


static Log::Logger l("MimeEncryptor");

namespace {
// Has to stay a multiple of 4: a full line is then 18 whole Base64 groups, made from 54 bytes.
constexpr int kLineWidth = 72;
constexpr int kReserved = 1024;
const QByteArray kCrLf("\r\n");
} // namespace

const char* const MimeEncryptor::kHeaderEncryptionFlag = "X-Brevant-Encrypted: True\r\n";
// The empty line at the end closes the header block, so the Base64 text that follows is the body.
const char* const MimeEncryptor::kHeaderExtraInfo
    = "X-Brevant-Enc-Version: 1.0\r\nContent-Type: text/plain\r\nSubject: This message is encrypted\r\n\r\n";

MimeEncryptor::MimeEncryptor()
{
    // A reserved QByteArray keeps its memory through resize(0), which is how these buffers are
    // emptied between calls.
    m_pendingInput.reserve(kReserved);
    m_pendingOutput.reserve(kReserved);
    m_output.reserve(kReserved);
}

MimeEncryptor::~MimeEncryptor()
{
    l.trace(this) << "IN:" << m_inCount << "; OUT:" << m_outCount;
}

bool MimeEncryptor::addPublicKey(const QByteArray& pem)
{
    // The module reads NUL-terminated text; QByteArray keeps a terminator behind its data.
    const bool added = m_encryptor.addPublicKey(reinterpret_cast<const unsigned char*>(pem.constData()));
    if (added) {
        m_publicKeyAdded = true;
    } else {
        m_failed = true;
    }
    return added;
}

void MimeEncryptor::reset()
{
    m_pendingInput.resize(0);
    m_pendingOutput.resize(0);
    m_lineLength = 0;
    m_inCount = 0;
    m_outCount = 0;
    m_headerPending = true;
    m_publicKeyAdded = false;
    m_failed = false;
    m_encryptor.reset();
}

QByteArray MimeEncryptor::encrypt(const QByteArray& data, bool final, bool* ok)
{
    setOk(ok, true);
    if (hasFailed()) {
        setOk(ok, false);
        return QByteArray();
    }
    // Too little for a chunk is only stored, and the empty result is no error. With `final` the
    // code goes on even without any data, because the header lines and the closing CRLF are still
    // due.
    if (m_pendingInput.size() + data.size() < DataTypes::kChunkSize && !final) {
        m_pendingInput.append(data);
        return QByteArray();
    }
    // The pending text topped up to a whole chunk, then the chunks straight from `data`.
    int used = 0;
    bool encrypted = true;
    if (!m_pendingInput.isEmpty()) {
        used = qMin(data.size(), DataTypes::kChunkSize - m_pendingInput.size());
        m_pendingInput.append(data.constData(), used);
        encrypted = encryptChunks(m_pendingInput.constData(), m_pendingInput.size());
        m_pendingInput.resize(0);
    }
    if (!encrypted || !encryptChunks(data.constData() + used, data.size() - used)) {
        // The dropped text would leave a message that looks whole but is not.
        m_failed = true;
        setOk(ok, false);
        return QByteArray();
    }

    // The returned array shares its memory with m_output. While a caller still holds the former
    // result, resize() detaches and leaves that text untouched.
    QByteArray& result = m_output;
    result.resize(0);
    if (m_headerPending) {
        result.append(kHeaderEncryptionFlag).append(kHeaderExtraInfo);
        m_headerPending = false;
    }
    appendBase64(result, final);
    if (final) {
        result.append(kCrLf);
    }
    return result;
}

// Packets of chunks that succeeded before a failing one stay in m_pendingOutput; encrypt() then
// sets m_failed, so they do not leave. The chunk size must fit 16 bits because of the cast.
bool MimeEncryptor::encryptChunks(const char* data, int length)
{
    for (int offset = 0; offset < length; offset += DataTypes::kChunkSize) {
        const int chunk = qMin<int>(DataTypes::kChunkSize, length - offset);
        m_inCount += chunk;
        const int before = m_pendingOutput.size();
        if (!m_encryptor.encryptInto(reinterpret_cast<const unsigned char*>(data) + offset,
                static_cast<unsigned short>(chunk), &m_pendingOutput)) {
            return false;
        }
        m_outCount += m_pendingOutput.size() - before;
    }
    return true;
}

void MimeEncryptor::appendBase64(QByteArray& result, bool final)
{
    // Before the end only whole groups of 3 bytes are encoded, as padding may stand only at the
    // end of the text: of 100 bytes 99 are taken and 1 waits.
    const int take = final ? m_pendingOutput.size() : m_pendingOutput.size() / 3 * 3;
    if (take == 0) {
        return;
    }
    // Rounded up to whole groups. 99 bytes give 132 characters; with 8 already on the line, (132 +
    // 8) / 72 = 1 line break, so the result grows by 134 bytes.
    const int encodedLength = (take + 2) / 3 * 4;
    const int start = result.size();
    // A CRLF after every 72 characters counted over the whole text, this call's included; the
    // room for the closing CRLF is taken at once.
    result.reserve(start + encodedLength + (encodedLength + m_lineLength) / kLineWidth * 2 + kCrLf.size());
    result.resize(start + encodedLength + (encodedLength + m_lineLength) / kLineWidth * 2);
    char* out = result.data() + start;
    const char* in = m_pendingOutput.constData();
    int left = take;
    int lineLength = m_lineLength;
    while (left > 0) {
        // Whole groups up to the end of the line (the line length is a multiple of 4 until the end).
        const int room = (kLineWidth - lineLength) / 4 * 3;
        const int bytes = qMin(left, room > 0 ? room : 3);
        const int written = Base64Codec::encodeInto(in, bytes, out);
        in += bytes;
        left -= bytes;
        out += written;
        lineLength += written;
        if (lineLength >= kLineWidth) {
            *out++ = '\r';
            *out++ = '\n';
            lineLength -= kLineWidth;
        }
    }
    result.resize(int(out - result.constData()));
    m_pendingOutput.remove(0, take);
    // Below 72 here, so it fits the narrow type; the next call continues the same line.
    m_lineLength = static_cast<unsigned char>(lineLength);
}

QByteArray MimeEncryptor::key() const
{
    const unsigned char* key = m_encryptor.key();
    if (!key) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(key), DataTypes::kSessionKeySize).toHex();
}

void MimeEncryptor::setKey(const QByteArray& hex)
{
    // fromHex() skips characters that are not hex digits, so the number of bytes that come out is
    // what counts.
    const QByteArray raw = QByteArray::fromHex(hex);
    if (!m_encryptor.setKey(raw.constData(), raw.size())) {
        l.warn(this) << "void MimeEncryptor::setKey(const QByteArray&)"
                     << "the key is not 32 bytes of hex text";
    }
}

bool MimeEncryptor::hasKey() const
{
    return m_encryptor.key() != nullptr;
}

bool MimeEncryptor::generateKey()
{
    return m_encryptor.generateKey();
}

// An exact, case-sensitive search over the whole text, body included; the CRLF belongs to the
// match.
bool MimeEncryptor::isMimeEncrypted(const QByteArray& text)
{
    return text.contains(kHeaderEncryptionFlag);
}
