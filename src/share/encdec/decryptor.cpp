/*
 * Cuts a byte stream into packets by their four-byte headers, takes the session key from the first
 * key packet that can be unwrapped, and decrypts the data packets with it. decrypt gathers bytes
 * in m_pending and returns a new buffer, while decryptPackets works on the caller's bytes and
 * leaves an incomplete packet there; both share the key state and the lasting error. Keys go in
 * first, then the data, then finish, which reports a stream cut short. reset makes the object
 * ready for the next stream.
 */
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
    // With the session key given directly, key packets are still counted but no longer unwrapped.
    m_keyAvailable = true;
    m_sessionKeyFound = true;
    // The range test has to come before the cast, which would cut a length of 65,568 to 32.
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
    // Private keys outlive a reset and alone decide here whether a key is available; a session key
    // from setKey has to be given again.
    m_keyAvailable = m_asymmetric.hasPrivateKeys();
}

DataBuffer* Decryptor::fail(const char* message)
{
    // Only the first failure is logged, though a later call would still replace the message.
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
    // m_pending is filled by decrypt alone. A caller of decryptPackets keeps the incomplete rest
    // itself and has to check it at the end.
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
    QByteArray result;
    const int consumed = decryptPackets(reinterpret_cast<const unsigned char*>(m_pending.constData()),
        m_pending.size(), &result, int(DataTypes::kMaxBufferSize));
    if (consumed < 0) {
        return nullptr;
    }
    m_pending.remove(0, consumed);
    // Null without an error: this call gave no plaintext, for instance because it brought only key
    // packets or part of a packet. lastError tells this from a failure.
    if (result.isEmpty()) {
        return nullptr;
    }
    m_outCount += result.size();
    auto* out = new DataBuffer(static_cast<unsigned short>(result.size()));
    std::memcpy(out->data(), result.constData(), size_t(result.size()));
    return out;
}

int Decryptor::decryptPackets(const unsigned char* data, int length, QByteArray* out, int maxOutput)
{
    if (m_lastError == 1) {
        return -1;
    }
    if (length <= 0) {
        return 0;
    }
    const int start = out->size();
    // Room for the plaintext of every packet here (never longer than the packets) plus the block
    // the cipher may write ahead.
    bool grown = false;
    int produced = 0;
    int offset = 0;
    // Cuts off the plaintext of earlier packets of this call too, so a failure leaves `out` as it
    // came in.
    auto failed = [&](const char* message) {
        out->resize(start);
        fail(message);
        return -1;
    };
    while (length - offset >= DataTypes::kHeaderSize) {
        uint8_t type = 0;
        uint8_t version = 0;
        uint16_t packetLength = 0;
        HeaderParser(data + offset, DataTypes::kHeaderSize) >> type >> version >> packetLength;
        // A length below 4 does not even cover the header, and 0 would leave `offset` where it is
        // and repeat the loop forever.
        if (packetLength < DataTypes::kHeaderSize
            || (type != DataTypes::kSessionKeyPacket && type != DataTypes::kDataPacket)) {
            return failed(kDamagedData);
        }
        // Only a packet head shows that the text is encrypted data: without a key, text that is
        // none (damaged, or plain text under the flag) is told apart all the same.
        if (!m_keyAvailable) {
            return failed(kSymmetricKeyWasNotFound);
        }
        // If the header announces 1,044 bytes and 600 are there, the packet stays unconsumed and
        // uncounted; the caller passes it again from its first byte once more has arrived.
        if (length - offset < packetLength) {
            break;
        }
        const unsigned char* body = data + offset + DataTypes::kHeaderSize;
        const int bodyLength = packetLength - DataTypes::kHeaderSize;
        if (type == DataTypes::kSessionKeyPacket) {
            m_keyPacketBytes += packetLength;
            // The limit is 65,535 - 4 - 16 = 65,515 bytes, summed over calls until reset and
            // including key packets skipped after the key was found.
            if (m_keyPacketBytes > kMaxKeyPacketBytes) {
                return failed(kDamagedData);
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
            // Reached when data comes before any key packet that could be unwrapped, or when the
            // symmetric module holds no key.
            if (!m_sessionKeyFound || !m_symmetric.hasSymmetricKey()) {
                return failed(kDecryptionFailed);
            }
            if (!grown) {
                // One resize covers all the remaining packets, so later ones only write behind
                // `produced`; the surplus is cut off after the loop.
                out->resize(start + length - offset + DataTypes::kAesBlockSize);
                grown = true;
            }
            const int plain = m_symmetric.decryptInto(
                body, bodyLength, reinterpret_cast<unsigned char*>(out->data()) + start + produced);
            if (plain < 0) {
                return failed(kDecryptionFailed);
            }
            m_dataSeen = true;
            // decrypt passes 65,535 as the limit because the length of a DataBuffer has 16 bits.
            if (produced + plain > maxOutput) {
                return failed(kOutputTooLarge);
            }
            produced += plain;
        }
        offset += packetLength;
    }
    out->resize(start + produced);
    return offset;
}
