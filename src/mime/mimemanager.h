#pragma once

#include "mime/bodystreamdecoder.h"
#include "mime/mimestructure.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class CryptFileDevice;
class MimeDecryptor;

// Turns one received message file into its decrypted message file (the received path
// followed by "_dec"): the text goes through the account's MimeDecryptor, and the body
// of every leaf part that is not message text (MimeStructure decides, as the parser does)
// is decoded into a new stored file and replaced by an attachment placeholder ("attach", LF, Base64 of the file's absolute
// path, CR LF). The file is read in blocks and handled line by line, so memory stays
// bounded by one block, one line piece and one buffer of attachment bytes.
//
// One manager serves one file: decryptMime() once, then attachmentFilePaths() for the
// parser. A failed or stopped run leaves only the received file behind.
class MimeManager : public QObject
{
    Q_OBJECT

public:
    explicit MimeManager(QObject* parent = nullptr);
    ~MimeManager() override;

    // The decrypted file's path, or an empty string when the run failed or was stopped.
    // `ok` becomes true on success and false on failure; a stop leaves it untouched.
    QString decryptMime(const QString& uuid, const QString& path, MimeDecryptor* decryptor, bool* ok);
    // Stops a running decryptMime() before its next block.
    void stopRequested();

    // The attachment files this run created (absolute paths): the only files a
    // placeholder of this message may name (MimeParser::setAttachmentFilePaths).
    QSet<QString> attachmentFilePaths() const { return m_attachmentPaths; }

signals:
    void fileDecrypted(QString uuid, QString decryptedFilePath);

private:
    enum LineState { Outside = 0, AttachmentBody = 3, AttachmentEnded = 4 };

    QString fail(const QString& uuid, bool* ok);
    void discardOutput();
    bool processDecryptedBuffer(bool endOfInput);
    void processMime(const char* line, int length, bool lineStarts, bool lineEnds);
    void finishStructure();
    void startAttachment(const MimePartHeader& part);
    void addAttachmentBody(const char* line, int length, bool lineEnds);
    void endAttachment();
    void writeDecrypted(const char* data, int length);
    void writeAttachmentBuffer();

    QByteArray m_lineBuffer;
    CryptFileDevice* m_decryptedFile = nullptr;
    std::unique_ptr<CryptFileDevice> m_attachmentFile;
    QByteArray m_attachmentBuffer;
    int m_lineState = Outside;
    bool m_stop = false;
    MimeStructure m_structure;

    BodyStreamDecoder m_decoder;
    QSet<QString> m_attachmentPaths;
    MimeLineCutter m_cutter { 819200 };
    bool m_failed = false; // a write or an attachment file failed
    QByteArray m_password;
    QByteArray m_salt;
};
