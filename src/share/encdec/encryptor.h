#pragma once

#include "share/encdec/datatypes.h"
#include "share/encdec/modules/asymmetricmodule.h"
#include "share/encdec/modules/symmetricmodule.h"

#include <QByteArray>

// Turns plaintext chunks into packets: on the first call the session-key packets of every
// recipient, then one data packet per chunk.
class Encryptor
{
public:
    // The most recipient keys one message may carry: their packets and the first data packet
    // must fit in one 16-bit output.
    static constexpr int kMaxPublicKeys = 120;

    enum State { kNoKey = 0, kKeyPacketsPending = 1, kDataOnly = 2 };

    Encryptor() = default;
    ~Encryptor();
    Encryptor(const Encryptor&) = delete;
    Encryptor& operator=(const Encryptor&) = delete;

    void reset();
    // False when the key cannot be read or served (beyond the limit, or after the packets were
    // written); the encryption has then failed, so no recipient gets a message it cannot open.
    bool addPublicKey(const unsigned char* pem);
    bool generateKey();
    bool setKey(const char* key, int length);
    // The 32 session-key bytes, or null.
    const unsigned char* key() const;
    // The packets for this chunk (the caller owns them), or null.
    DataBuffer* encrypt(const unsigned char* data, unsigned short length);
    // The same appended to `out`; false when nothing was appended.
    bool encryptInto(const unsigned char* data, unsigned short length, QByteArray* out);
    bool hasPublicKeys() const { return m_asymmetric.getKeysNumber() > 0; }

    // A recipient could not be served or an output would not fit: nothing more is produced.
    bool hasFailed() const { return m_failed; }
    int state() const { return m_state; }

private:
    bool proceedWithKey();
    DataBuffer* keyPackets(const unsigned char* data, unsigned short length);
    DataBuffer* fail(const char* reason);

    int m_state = kNoKey;
    bool m_keyPresent = false;
    AsymmetricModule m_asymmetric;
    SymmetricModule m_symmetric;
    // Totals for the log over the object's life, which may pass 2 GiB.
    qint64 m_inCount = 0;
    qint64 m_outCount = 0;
    bool m_failed = false;
};
