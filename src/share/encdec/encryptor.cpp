/*
 * Encrypts a message chunk by chunk into packets, with m_state deciding what the next output
 * holds. The first recipient key also creates the session key and sets kKeyPacketsPending; the
 * first chunk then leaves together with a wrapped session key for each recipient, and the state
 * moves to kDataOnly. A session key set or generated without recipients leads straight to
 * kDataOnly, with no key packets. A recorded failure stops all output until reset.
 */
#include "encryptor.h"

#include "share/encdec/packets/sessionkeypacket.h"
#include "share/tools/log/logger.h"

#include <cstring>
#include <memory>

static Log::Logger l("Encryptor");

Encryptor::~Encryptor()
{
    l.trace(this) << "IN:" << m_inCount << "; OUT:" << m_outCount;
}

void Encryptor::reset()
{
    m_state = kNoKey;
    m_keyPresent = false;
    m_failed = false;
    m_asymmetric.reset();
    m_symmetric.reset();
}

bool Encryptor::addPublicKey(const unsigned char* pem)
{
    // This state also follows setKey or generateKey without recipients, so the first recipient key
    // has to come before either of them.
    if (m_state == kDataOnly) {
        fail("a recipient key was added after the key packets were written");
        return false;
    }
    // The limit of 120 leaves about 537 bytes for each key packet beside a first data packet of
    // 1,044 bytes: (65,535 - 1,044) / 120.
    if (m_asymmetric.getKeysNumber() >= kMaxPublicKeys) {
        fail("more recipient keys than one message can carry");
        return false;
    }
    if (!m_asymmetric.addPublicKey(pem)) {
        fail("a recipient key could not be read");
        return false;
    }
    if (!m_keyPresent && !generateKey()) {
        return false;
    }
    // For the first recipient, generateKey has just set kDataOnly; without this line the key
    // packets would never be written.
    m_state = kKeyPacketsPending;
    return true;
}

bool Encryptor::generateKey()
{
    // A session key that is already there is kept, so a repeated call does not change it.
    if (!m_symmetric.hasSymmetricKey() && !m_symmetric.generateSessionKey()) {
        fail("no session key could be made");
        return false;
    }
    return proceedWithKey();
}

bool Encryptor::setKey(const char* key, int length)
{
    // A refused key leaves the state as it was and does not mark the encryption as failed.
    if (length < 0 || length > 0xFFFF
        || !m_symmetric.setKey(reinterpret_cast<const unsigned char*>(key), static_cast<unsigned short>(length))) {
        return false;
    }
    return proceedWithKey();
}

bool Encryptor::proceedWithKey()
{
    m_keyPresent = true;
    // Recipients still waiting for their key packets keep that state, so a session key replaced
    // before the first chunk is wrapped for them as well.
    if (m_state != kKeyPacketsPending) {
        m_state = kDataOnly;
    }
    return true;
}

const unsigned char* Encryptor::key() const
{
    return m_symmetric.hasSymmetricKey() ? m_symmetric.getSessionKey() : nullptr;
}

DataBuffer* Encryptor::fail(const char* reason)
{
    l.error(this) << "Encryptor" << reason;
    m_failed = true;
    return nullptr;
}

DataBuffer* Encryptor::encrypt(const unsigned char* data, unsigned short length)
{
    QByteArray packets;
    if (!encryptInto(data, length, &packets)) {
        return nullptr;
    }
    // The cast cuts nothing: a data packet takes at most 4 + 1,024 + 16 = 1,044 bytes, and the
    // first output was itself a DataBuffer.
    auto* out = new DataBuffer(static_cast<unsigned short>(packets.size()));
    std::memcpy(out->data(), packets.constData(), size_t(packets.size()));
    return out;
}

bool Encryptor::encryptInto(const unsigned char* data, unsigned short length, QByteArray* out)
{
    m_inCount += length;
    if (!data || length == 0) {
        l.debug(this) << "bool Encryptor::encryptInto(const unsigned char*, unsigned short, QByteArray*)"
                      << ErrorMessage::kEmptyEntryData;
        return false;
    }
    if (m_failed) {
        return false;
    }
    if (length > DataTypes::kChunkSize) {
        fail("a chunk is longer than one data packet holds");
        return false;
    }
    if (!m_keyPresent || !m_symmetric.hasSymmetricKey()) {
        l.warn(this) << "bool Encryptor::encryptInto(const unsigned char*, unsigned short, QByteArray*)"
                     << ErrorMessage::kEncryptionIsImpossible;
        return false;
    }
    if (m_state == kKeyPacketsPending) {
        std::unique_ptr<DataBuffer> packets(keyPackets(data, length));
        // keyPackets has already recorded the failure, so later chunks are refused too.
        if (!packets) {
            return false;
        }
        out->append(reinterpret_cast<const char*>(packets->data()), packets->length());
        m_outCount += packets->length();
        return true;
    }
    // A data packet written in place: header, then the chunk encrypted behind it.
    const int start = out->size();
    // The resize may move the bytes, so `packet` is taken only after it; the unused part of the
    // extra block is cut off below.
    out->resize(start + DataTypes::kHeaderSize + length + DataTypes::kAesBlockSize);
    auto* packet = reinterpret_cast<unsigned char*>(out->data()) + start;
    const int body = m_symmetric.encryptInto(data, length, packet + DataTypes::kHeaderSize);
    if (body <= 0) {
        out->resize(start);
        fail("AES encryption failed");
        return false;
    }
    const int packetLength = DataTypes::kHeaderSize + body;
    DataTypes::Header header;
    SessionKeyPacket::formHeader(&header, static_cast<unsigned short>(packetLength), DataTypes::kDataPacket);
    size_t offset = 0;
    SessionKeyPacket::writeHeader(header, packet, &offset);
    out->resize(start + packetLength);
    m_outCount += packetLength;
    return true;
}

// The first output: a key packet for every recipient, then the first data packet.
DataBuffer* Encryptor::keyPackets(const unsigned char* data, unsigned short length)
{
    std::unique_ptr<DataBuffer> encrypted(m_symmetric.getEncryptedData(data, length));
    if (!encrypted) {
        return fail("AES encryption failed");
    }
    DataBuffer* out = nullptr;
    for (int i = 0; i < m_asymmetric.getKeysNumber(); ++i) {
        std::unique_ptr<DataBuffer> body(m_asymmetric.getEncryptedBody(m_symmetric.getSessionKey(), i));
        // `out` starts as null and gathers one key packet per round; until it is returned, each
        // failure path has to free it.
        if (!body || !SessionKeyPacket::createPacket(body.get(), out)) {
            delete out;
            return fail(body ? "the key packets do not fit in one output" : "a recipient key could not wrap");
        }
    }
    // The data packet goes last because the receiver needs the session key before it can decrypt
    // any data.
    if (!SessionKeyPacket::addEncryptedData(encrypted.get(), out)) {
        delete out;
        return fail("the key packets and the first chunk do not fit in one output");
    }
    m_state = kDataOnly;
    return out;
}
