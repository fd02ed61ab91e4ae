#include "decryptor.h"

#include "headerparser.h"
#include "share/tools/log/logger.h"

#include <cstring>
#include <memory>

static Log::Logger l("Decryptor");

namespace {
// Every key packet travels in the encryptor's first output together with a data packet of at
// least one AES block, and that output is at most 65,535 bytes.
constexpr int kMaxKeyPacketBytes = int(DataTypes::kMaxBufferSize) - DataTypes::kHeaderSize - DataTypes::kAesBlockSize;
} // namespace

const char* const Decryptor::kSymmetricKeyWasNotFound = "Symmetric Key was not found";
const char* const Decryptor::kDecryptionFailed = "Decryption failed: possible symmetric key mismatch";
const char* const Decryptor::kDamagedData = "Decryption failed: damaged encrypted data";
const char* const Decryptor::kTruncatedData = "Decryption failed: the encrypted data is incomplete";
const char* const Decryptor::kOutputTooLarge = "Decryption failed: too much data in one step";

Decryptor::Decryptor()
{
    m_pending.reserve(1024);
}

Decryptor::~Decryptor()
{
    l.trace(this) << "IN:" << m_inCount << "; OUT:" << m_outCount;
}

bool Decryptor::addPrivateKey(const unsigned char* pem)
{
    if (!m_asymmetric.addPrivateKey(pem)) {
        return false;
    }
    m_keyAvailable = true;
    return true;
}

bool Decryptor::setKey(const char* key, int length)
{
    m_keyAvailable = true;
    m_sessionKeyFound = true;
    if (length < 0 || length > 0xFFFF) {
        return false;
    }
    return m_symmetric.setKey(reinterpret_cast<const unsigned char*>(key), static_cast<unsigned short>(length));
}

void Decryptor::reset()
{
    m_sessionKeyFound = false;
    m_pending.clear();
    m_symmetric.reset();
    m_lastError = 0;
    m_lastErrorMessage = "";
    m_keyPacketBytes = 0;
    m_dataSeen = false;
    m_keyAvailable = m_asymmetric.hasPrivateKeys();
}

DataBuffer* Decryptor::fail(const char* message)
{
    if (m_lastError == 0) {
        l.error(this) << "Decryptor" << message;
    }
    m_lastError = 1;
    m_lastErrorMessage = message;
    return nullptr;
}

bool Decryptor::finish()
{
    if (m_lastError == 1) {
        return false;
    }
    if (!m_pending.isEmpty() || (m_keyPacketBytes > 0 && !m_dataSeen)) {
        fail(kTruncatedData);
        return false;
    }
    return true;
}

DataBuffer* Decryptor::decrypt(const unsigned char* data, unsigned short length)
{
    m_inCount += length;
    if (!data || length == 0) {
        l.warn(this) << "DataBuffer* Decryptor::decrypt(const unsigned char*, unsigned short)"
                     << ErrorMessage::kEmptyEntryData;
        return nullptr;
    }
    // A failed stream stays failed: its offending bytes are still pending.
    if (m_lastError == 1) {
        return nullptr;
    }
    if (!m_keyAvailable) {
        return fail(kSymmetricKeyWasNotFound);
    }
    m_pending.append(reinterpret_cast<const char*>(data), length);

    // Plaintext is never longer than the packets it comes from.
    QByteArray result;
    result.reserve(m_pending.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_pending.constData());
    const int available = m_pending.size();
    int offset = 0;
    while (available - offset >= DataTypes::kHeaderSize) {
        uint8_t type = 0;
        uint8_t version = 0;
        uint16_t packetLength = 0;
        HeaderParser(bytes + offset, DataTypes::kHeaderSize) >> type >> version >> packetLength;
        if (packetLength < DataTypes::kHeaderSize
            || (type != DataTypes::kSessionKeyPacket && type != DataTypes::kDataPacket)) {
            return fail(kDamagedData);
        }
        if (available - offset < packetLength) {
            break;
        }
        const unsigned char* body = bytes + offset + DataTypes::kHeaderSize;
        const int bodyLength = packetLength - DataTypes::kHeaderSize;
        if (type == DataTypes::kSessionKeyPacket) {
            m_keyPacketBytes += packetLength;
            if (m_keyPacketBytes > kMaxKeyPacketBytes) {
                return fail(kDamagedData);
            }
            if (!m_sessionKeyFound) {
                const QByteArray key = m_asymmetric.getKey(body, bodyLength);
                if (key.isEmpty()) {
                    // The next key packet may be this account's.
                    m_lastError = 0;
                    m_lastErrorMessage = kSymmetricKeyWasNotFound;
                } else {
                    m_sessionKeyFound = true;
                    m_symmetric.setKey(
                        reinterpret_cast<const unsigned char*>(key.constData()), m_asymmetric.getKeyLen());
                }
            }
        } else {
            if (!m_sessionKeyFound || !m_symmetric.hasSymmetricKey()) {
                return fail(kDecryptionFailed);
            }
            std::unique_ptr<DataBuffer> plain(
                m_symmetric.getDecryptedData(body, static_cast<unsigned short>(bodyLength)));
            if (!plain) {
                return fail(kDecryptionFailed);
            }
            m_dataSeen = true;
            if (result.size() + plain->length() > int(DataTypes::kMaxBufferSize)) {
                return fail(kOutputTooLarge);
            }
            result.append(reinterpret_cast<const char*>(plain->data()), plain->length());
        }
        offset += packetLength;
    }
    m_pending.remove(0, offset);
    if (result.isEmpty()) {
        return nullptr;
    }
    m_outCount += result.size();
    auto* out = new DataBuffer(static_cast<unsigned short>(result.size()));
    std::memcpy(out->data(), result.constData(), size_t(result.size()));
    return out;
}
