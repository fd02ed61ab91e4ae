#pragma once

#include "mime/mimemessage.h"
#include "mime/mimetree.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class HeaderFields;
class QIODevice;

// Turns one received message into a MimeMessage: from the MIME tree that MimeManager's split
// found (setTree()), or, without one, from a reading of the message file of its own (the
// received file when decryption failed), which cuts out no files. Text parts are joined, file
// parts become MimeAttachments, "cid:" references point at the stored inline images and the
// images no reference shows are listed as files. The message files stay until the caller has
// stored the message (removeMessageFiles()). parseMime() emits finished() exactly once, before
// it returns.
class MimeDecryptor;

class MimeParser : public QObject
{
    Q_OBJECT

public:
    explicit MimeParser(QObject* parent = nullptr);
    ~MimeParser() override;

    // A received message file decrypted (when `decryptor` holds its key) and its attachments cut
    // out, with a parser, without parent, set up for it: the caller connects finished() and calls
    // parseMime(). The receiver and the messages importer take mail in this one way.
    static MimeParser* forReceivedFile(const QString& uuid, const QString& filePath, MimeDecryptor* decryptor,
        const QString& profileEmail, int profileId);

    void setProfileEmail(const QString& email) { m_profileEmail = email; }
    void setProfileId(int profileId) { m_message.setProfileId(profileId); }
    void setDecryptedMimeFilePath(const QString& path) { m_decryptedPath = path; }
    void setOriginalMimeFilePath(const QString& path) { m_receivedPath = path; }
    void setDecryptFailed(bool failed) { m_decryptFailed = failed; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    // Keeps every Bcc address, not only the account's own: for the user's own export files.
    void setKeepAllBcc(bool keep) { m_keepAllBcc = keep; }
    // The message as MimeManager's split read it (MimeManager::tree()): parseMime() builds the
    // message from it and reads no file. Its files that the message does not name are removed at
    // the end of the parse.
    void setTree(const MimeTree& tree);
    // The stored files made for this message.
    QSet<QString> attachmentFilePaths() const { return m_tree.files; }

    void parseMime();
    // The import variant: reads the plain export file at `path` in the same way as the split,
    // decodes every attachment part from it into a new stored file (encrypted under the
    // application password when one is set), deletes nothing and emits nothing.
    void parseMimeImport(const QString& path);
    MimeMessage mimeMessage() const { return m_message; }
    // The message file could not be split or read (a local failure, not a decryption one): the
    // message is to be stored neither whole nor as a placeholder.
    bool isReadFailed() const { return m_readFailed; }
    // Deletes the message's received and decrypted files: for the caller once the message is
    // stored (a placeholder keeps its received file for a later decryption).
    void removeMessageFiles() const;
    // Those files, for a caller that removes them later on another thread.
    QStringList messageFilePaths() const;
    void stopParsing() { m_stop = true; }

signals:
    void finished(QString uuid);

private:
    void parseHeader(MimeMessage* message, const HeaderFields& header);
    void parseImportance(MimeMessage* message, const HeaderFields& header);
    void parseMessageIdRelatedHeaders(MimeMessage* message, const HeaderFields& header);
    // Reads the message from `device` into the tree (MimeSplitter), cutting its file parts into
    // stored files when `cut`. False on a read error.
    bool readTree(QIODevice* device, bool cut);
    void parseTopHeader();
    // The message from the tree: header fields, text, HTML and attachments.
    void buildMessage();
    void saveNewHtmlImport(const QString& html);
    void saveNewHtml(const QString& html);
    void removeUnusedAttachmentFiles();

    QString m_html;
    QString m_profileEmail;
    QString m_receivedPath;
    QString m_decryptedPath;
    bool m_decryptFailed = false;
    bool m_readFailed = false;
    QString m_uuid;
    MimeMessage m_message;
    std::atomic_bool m_stop { false };
    MimeTree m_tree;
    bool m_hasTree = false;
    QSet<QString> m_usedAttachmentPaths;
    bool m_keepAllBcc = false;
};
