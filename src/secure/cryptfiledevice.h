#pragma once

#include <QByteArray>
#include <QIODevice>

class QFileDevice;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// A file whose content is kept encrypted: a 128-byte header that proves the
// password, then the content in AES-ECB blocks with PKCS#7 padding. With an
// empty password the device is a plain pass-through to the file.
//
// Opening WriteOnly (without ReadOnly, Append or Truncate) replaces the
// content, as QFile does, once the header proved the key. Files the device
// creates are readable by their owner only.
//
// Positions and sizes are those of the plaintext. Writes collect in a
// plaintext window that starts on a block boundary; whole blocks go to disk
// once the window grows, and the padded tail at every flush and close.
class CryptFileDevice : public QIODevice
{
    Q_OBJECT

public:
    enum AesKeyLength { kAesKeyLength128 = 0, kAesKeyLength192 = 1, kAesKeyLength256 = 2 };

    static const int kHeaderLength = 128;
    static const int kBlockSize = 16;

    explicit CryptFileDevice(QObject* parent = nullptr);
    CryptFileDevice(QFileDevice* device, QObject* parent = nullptr);
    CryptFileDevice(QFileDevice* device, const QByteArray& password, const QByteArray& salt, QObject* parent = nullptr);
    CryptFileDevice(
        const QString& fileName, const QByteArray& password, const QByteArray& salt, QObject* parent = nullptr);
    ~CryptFileDevice() override;

    void setPassword(const QByteArray& password);
    void setSalt(const QByteArray& salt);
    void setKeyLength(AesKeyLength keyLength);
    void setNumRounds(int numRounds);

    void setFileName(const QString& fileName);
    void setFileDevice(QFileDevice* device);
    QString fileName() const;

    bool isEncrypted() const { return m_encrypted; }
    bool exists() const;
    bool remove();
    bool rename(const QString& newName);

    // Writes pending data; false only when the file refused it.
    bool flush();
    // True when a write, flush or close failed since the last open(); it stays
    // set after close(), whose final flush can fail too.
    bool hasWriteError() const { return m_failed; }

    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    // False at the end of a damaged body: the next read gives -1, not 0.
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void releaseFileDevice();
    bool initCiphers();
    void freeCiphers();
    QByteArray makeHeader() const;
    bool checkHeader(const QByteArray& header) const;
    bool readContentSize();

    bool crypt(EVP_CIPHER_CTX* ctx, const char* in, int length, char* out) const;
    QByteArray encryptTail(const QByteArray& plain) const;
    bool readBlocks(qint64 blockStart, qint64 end, QByteArray* plain);
    bool seekBody(qint64 offset);
    bool writeBody(qint64 offset, const QByteArray& cipher);
    bool writeWindow(bool whole);
    bool spillWindow();
    bool flushWindow();
    bool setError(const QString& text);

    QFileDevice* m_device = nullptr;
    bool m_ownsDevice = false;
    bool m_encrypted = false;
    QByteArray m_password;
    QByteArray m_salt;
    int m_keyLength = kAesKeyLength256;
    int m_numRounds = 5;
    EVP_CIPHER_CTX* m_encCtx = nullptr;
    EVP_CIPHER_CTX* m_decCtx = nullptr;

    qint64 m_size = 0; // plaintext length, pending writes included
    qint64 m_pos = 0; // plaintext position of the next readData/writeData
    bool m_failed = false; // a write to the file failed since open
    bool m_damaged = false; // the body does not end in a whole, validly padded block

    // Plaintext that supersedes the disk from m_windowStart (a block
    // boundary) on. It ends on a block boundary unless it ends the content.
    bool m_windowActive = false;
    qint64 m_windowStart = 0;
    QByteArray m_window;
    QByteArray m_cipher; // reused for blocks on their way to disk

    // Decrypted run last read from disk, kept for small and repeated reads.
    qint64 m_cacheStart = 0;
    QByteArray m_cache;
};
