#pragma once

#include "share/encdec/base64decoder.h"
#include "share/encdec/decryptor.h"

#include <QByteArray>

// Streaming decryptor of a received message: takes the text in blocks of any size, passes a
// plain message through unchanged, and turns the encrypted message text (recognised by its flag
// header in the message's own header block) back into the MIME text it carries.
class MimeDecryptor
{
public:
    MimeDecryptor();
    ~MimeDecryptor();
    MimeDecryptor(const MimeDecryptor&) = delete;
    MimeDecryptor& operator=(const MimeDecryptor&) = delete;

    bool addPrivateKey(const char* pem);
    // Consumes the next block and returns the output of its complete lines; bytes after the last
    // line feed wait for the next call or for finish(). `ok` turns false on a decryption error.
    QByteArray decrypt(const QByteArray& text, bool* ok = nullptr);
    // End of the text: returns the output of a last line without a line feed and checks that
    // the encrypted data was complete.
    QByteArray finish(bool* ok = nullptr);
    void reset();
    int lastError() const;
    const char* lastErrorMsg() const;
    bool isEncryptedData() const { return m_inBody; }
    // The flag was there, but what follows is no encrypted data any key could open: damaged,
    // cut short, or plain text.
    bool isDamagedData() const;
    // Passes everything through: the flag is one more header field.
    void setPlain() { m_plain = true; }
    // A message key (64 hex characters) delivered separately, used instead of a key packet.
    void setKey(const QByteArray& hex);

private:
    QByteArray processHeaderLine(const char* line, int length);
    // Appends the plaintext of the packets this body text completes to `out`; false on an error.
    bool decryptBody(const char* text, int length, QByteArray* out);
    void failText(const char* message);

    Decryptor m_decryptor;
    Base64Decoder m_base64;
    QByteArray m_pendingText;
    // Decoded packet bytes of a packet not yet complete.
    QByteArray m_stream;
    // The last result: once the caller has let go of it, the next call reuses its memory.
    QByteArray m_output;
    bool m_flagSeen = false;
    bool m_inBody = false;
    bool m_plain = false;
    // Totals for the log over the object's life, which may pass 2 GiB.
    qint64 m_inCount = 0;
    qint64 m_outCount = 0;
    // Still inside the message's own header block: only there does the flag count.
    bool m_topHeaders = true;
    const char* m_textError = nullptr;
};
