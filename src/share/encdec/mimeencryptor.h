#pragma once

#include "share/encdec/encryptor.h"

#include <QByteArray>

// Streaming encryptor of a whole MIME message: takes the text in parts of any size and returns
// the encrypted message text (fixed header lines, then the packet stream as Base64 with a CRLF
// every 72 columns) to append to the output in order.
class MimeEncryptor
{
public:
    static const char* const kHeaderEncryptionFlag;
    static const char* const kHeaderExtraInfo;

    MimeEncryptor();
    ~MimeEncryptor();
    MimeEncryptor(const MimeEncryptor&) = delete;
    MimeEncryptor& operator=(const MimeEncryptor&) = delete;

    // Adds a recipient's RSA public key (PEM "PUBLIC KEY"); creates the session key on the first
    // call. A key that cannot be read fails the whole encryption (see hasFailed()).
    bool addPublicKey(const QByteArray& pem);
    void reset();
    // The text to append; may be empty. `ok` (when given) turns false once the encryption has
    // failed: nothing more is returned then, and the output must not be sent.
    QByteArray encrypt(const QByteArray& data, bool final, bool* ok = nullptr);
    // The session key as 64 lowercase hex characters; empty when there is none.
    QByteArray key() const;
    void setKey(const QByteArray& hex);
    bool hasKey() const;
    bool generateKey();
    bool hasPublicKeys() const { return m_publicKeyAdded; }
    bool hasFailed() const { return m_failed || m_encryptor.hasFailed(); }

    static bool isMimeEncrypted(const QByteArray& text);

private:
    bool encryptChunks(const char* data, int length);
    void appendBase64(QByteArray& result, bool final);

    QByteArray m_pendingInput;
    QByteArray m_pendingOutput;
    // The last result: once the caller has let go of it, the next call reuses its memory.
    QByteArray m_output;
    Encryptor m_encryptor;
    unsigned char m_lineLength = 0;
    bool m_headerPending = true;
    bool m_publicKeyAdded = false;
    // Totals for the log over the object's life, which may pass 2 GiB.
    qint64 m_inCount = 0;
    qint64 m_outCount = 0;
    bool m_failed = false;
};
