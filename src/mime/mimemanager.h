#pragma once

#include "mime/mimetree.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class CryptFileDevice;
class MimeDecryptor;
class MimeSplitter;

// Turns one received message file into its decrypted message file (the received path
// followed by "_dec"): the text goes through the account's MimeDecryptor, and the body
// of every leaf part that is not message text is decoded into a new stored file and replaced
// by an attachment placeholder ("attach", LF, Base64 of the file's absolute path, CR LF). The
// file is read in blocks and handled line by line (MimeSplitter), so memory stays bounded by
// one block, one line piece and one buffer of attachment bytes, besides the text parts.
//
// One manager serves one file: decryptMime() once, then tree() for the parser: the MIME tree
// that this one reading found. A failed or stopped run leaves only the received file behind.
class MimeManager : public QObject
{
    Q_OBJECT

public:
    explicit MimeManager(QObject* parent = nullptr);
    ~MimeManager() override;

    // The decrypted file's path, or an empty string when the run failed or was stopped.
    // `ok` becomes true on success and false on failure; a stop leaves it untouched.
    QString decryptMime(const QString& uuid, const QString& path, MimeDecryptor* decryptor, bool* ok);
    // A caller that reads tree() alone needs no decrypted file: with false, decryptMime() writes
    // none and returns (and tells) an empty path on success too; `ok` tells the outcome.
    void setDecryptedFileKept(bool kept) { m_decryptedFileKept = kept; }
    // Stops a running decryptMime() before its next block.
    void stopRequested();

    // The message's MIME tree with the stored files this run made (MimeParser::setTree).
    const MimeTree& tree() const { return m_tree; }

signals:
    void fileDecrypted(QString uuid, QString decryptedFilePath);

private:
    QString fail(const QString& uuid, bool* ok);
    void discardOutput();

    QByteArray m_lineBuffer;
    CryptFileDevice* m_decryptedFile = nullptr;
    std::unique_ptr<MimeSplitter> m_splitter;
    MimeTree m_tree;
    bool m_stop = false;
    bool m_decryptedFileKept = true;
};
