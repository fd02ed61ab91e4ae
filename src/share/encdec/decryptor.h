#pragma once

#include "share/encdec/datatypes.h"
#include "share/encdec/modules/asymmetricmodule.h"
#include "share/encdec/modules/symmetricmodule.h"

#include <QByteArray>

#include <climits>

// The packet state machine of the receiving side: collects packet bytes across calls, finds the
// session-key packet one of the account's private keys unwraps, and decrypts the data packets.
class Decryptor
{
public:
    static const char* const kSymmetricKeyWasNotFound;
    static const char* const kDecryptionFailed;
    static const char* const kDamagedData;
    static const char* const kTruncatedData;
    static const char* const kOutputTooLarge;

    Decryptor();
    ~Decryptor();
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;

    bool addPrivateKey(const unsigned char* pem);
    // The plaintext of the data packets this call completes (the caller owns it), or null.
    DataBuffer* decrypt(const unsigned char* data, unsigned short length);
    // Decrypts the whole packets at the front of `data`, appending their plaintext to `out`; a
    // packet cut at the end is left to the caller. Returns the bytes consumed, or -1 on failure
    // (nothing appended then). More than `maxOutput` bytes of plaintext fail as too large.
    int decryptPackets(const unsigned char* data, int length, QByteArray* out, int maxOutput = INT_MAX);
    // End of the stream: false (code 1) when a packet is left incomplete or key packets came
    // without any data packet.
    bool finish();
    bool setKey(const char* key, int length);
    void reset();
    int lastError() const { return m_lastError; }
    const char* lastErrorMessage() const { return m_lastErrorMessage; }

private:
    DataBuffer* fail(const char* message);

    int m_lastError = 0;
    bool m_keyAvailable = false;
    bool m_sessionKeyFound = false;
    AsymmetricModule m_asymmetric;
    SymmetricModule m_symmetric;
    QByteArray m_pending;
    const char* m_lastErrorMessage = "";
    // Totals for the log over the object's life, which may pass 2 GiB.
    qint64 m_inCount = 0;
    qint64 m_outCount = 0;
    // Bytes of session-key packets seen, and whether any data packet followed them.
    int m_keyPacketBytes = 0;
    bool m_dataSeen = false;
};
