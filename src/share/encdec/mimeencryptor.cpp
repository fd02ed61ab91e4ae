#include "mimeencryptor.h"

#include "share/encdec/base64codec.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <memory>

static Log::Logger l("MimeEncryptor");

namespace {
constexpr int kLineWidth = 72;
constexpr int kReserved = 1024;
const QByteArray kCrLf("\r\n");
} // namespace

const char* const MimeEncryptor::kHeaderEncryptionFlag = "X-Brevant-Encrypted: True\r\n";
const char* const MimeEncryptor::kHeaderExtraInfo
    = "X-Brevant-Enc-Version: 1.0\r\nContent-Type: text/plain\r\nSubject: This message is encrypted\r\n\r\n";

MimeEncryptor::MimeEncryptor()
{
    m_pendingInput.reserve(kReserved);
    m_pendingOutput.reserve(kReserved);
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
    m_pendingInput.clear();
    m_pendingOutput.clear();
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
    m_pendingInput.append(data);
    QByteArray result;
    if (m_pendingInput.size() < DataTypes::kChunkSize && !final) {
        return result;
    }
    int offset = 0;
    const int available = m_pendingInput.size();
    while (offset < available) {
        const int chunk = qMin<int>(DataTypes::kChunkSize, available - offset);
        m_inCount += chunk;
        std::unique_ptr<DataBuffer> packets(
            m_encryptor.encrypt(reinterpret_cast<const unsigned char*>(m_pendingInput.constData()) + offset,
                static_cast<unsigned short>(chunk)));
        offset += chunk;
        if (!packets) {
            // The dropped text would leave a message that looks whole but is not.
            m_pendingInput.clear();
            m_failed = true;
            setOk(ok, false);
            return QByteArray();
        }
        m_pendingOutput.append(reinterpret_cast<const char*>(packets->data()), packets->length());
        m_outCount += packets->length();
    }
    m_pendingInput.clear();

    appendBase64(result, final);
    if (m_headerPending) {
        result.prepend(QByteArray(kHeaderEncryptionFlag) + kHeaderExtraInfo);
        m_headerPending = false;
    }
    if (final) {
        result.append(kCrLf);
    }
    return result;
}

void MimeEncryptor::appendBase64(QByteArray& result, bool final)
{
    const int take = final ? m_pendingOutput.size() : m_pendingOutput.size() / 3 * 3;
    if (take == 0) {
        return;
    }
    const int encodedLength = (take + 2) / 3 * 4;
    const int start = result.size();
    // A CRLF after every 72 characters counted over the whole text, this call's included.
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

bool MimeEncryptor::isMimeEncrypted(const QByteArray& text)
{
    return text.contains(kHeaderEncryptionFlag);
}
