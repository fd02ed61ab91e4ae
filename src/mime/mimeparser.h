#pragma once

#include "mime/bodystreamdecoder.h"
#include "mime/mimemessage.h"
#include "mime/mimestructure.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class CryptFileDevice;
class QIODevice;

namespace mimetic {
struct Header;
} // namespace mimetic

// Turns one stored message file into a MimeMessage: the decrypted file that MimeManager
// wrote (or the received file when decryption failed). Attachment placeholders become
// MimeAttachments and "cid:" references point at the stored inline images. The message files
// stay until the caller has stored the message (removeMessageFiles()). parseMime() emits
// finished() exactly once, before it returns.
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
    // The attachment files that MimeManager cut out of this message: a placeholder is
    // accepted only for one of them, so a message can never name another local file.
    // Those the message does not reference are removed at the end of the parse.
    void setAttachmentFilePaths(const QSet<QString>& paths) { m_attachmentPaths = paths; }
    QSet<QString> attachmentFilePaths() const { return m_attachmentPaths; }

    void parseMime();
    // The import variant: reads the plain export file at `path` directly, decodes every
    // attachment part from it into a new stored file (encrypted under the application
    // password when one is set), deletes nothing and emits nothing.
    void parseMimeImport(const QString& path);
    MimeMessage mimeMessage() const { return m_message; }
    // The message file could not be split or read (a local failure, not a decryption one): the
    // message is to be stored neither whole nor as a placeholder.
    bool isReadFailed() const { return m_readFailed; }
    // Deletes the message's received and decrypted files: for the caller once the message is
    // stored (a placeholder keeps its received file for a later decryption).
    void removeMessageFiles() const;
    void stopParsing() { m_stop = true; }

signals:
    void finished(QString uuid);

private:
    void parseHeader(MimeMessage* message, const mimetic::Header& header);
    void parseImportance(MimeMessage* message, const mimetic::Header& header);
    void parseMessageIdRelatedHeaders(MimeMessage* message, const mimetic::Header& header);
    // Reads the message from `device` line by line through MimeStructure, as the splitter did:
    // the top-level header, then every leaf as text, HTML or a file. False on a read error.
    bool readMessage(QIODevice* device);
    void readLine(const char* data, int length, bool lineStarts, bool lineEnds);
    void takeTopHeader();
    void startLeaf(const MimePartHeader& part);
    void addLeafLine(const char* data, int length, bool lineStarts, bool lineEnds);
    void endLeaf();
    // A multipart in which no delimiter of its own ever comes: its body is text, not a preamble.
    void endPreamble(bool keep, bool atEnd = false);
    // A placeholder of the splitter naming a file it cut out of this message.
    bool takePlaceholder(const MimePartHeader& part, const QByteArray& body);
    // The import variant's attachment file, decoded from the part's own body.
    void startImportFile();
    void endImportFile(const MimePartHeader& part);
    void addAttachment(const MimePartHeader& part, const QString& path);
    void saveNewHtmlImport(const QString& html);
    void resolveInlineImages();
    void saveNewHtml(const QString& html);
    void removeUnusedAttachmentFiles();

    QString m_html;
    QHash<QString, QString> m_inlineImages;
    QString m_profileEmail;
    QString m_receivedPath;
    QString m_decryptedPath;
    bool m_decryptFailed = false;
    bool m_readFailed = false;
    QString m_uuid;
    MimeMessage m_message;
    std::atomic_bool m_stop { false };
    QSet<QString> m_attachmentPaths;
    QSet<QString> m_usedAttachmentPaths;
    bool m_import = false;
    bool m_keepAllBcc = false;

    // Reading state.
    MimeStructure m_structure;
    QByteArray m_topHeader;
    bool m_topHeaderDone = false;
    bool m_firstLine = true;
    bool m_inLeaf = false;
    MimePartHeader m_leaf;
    BodyStreamDecoder m_leafDecoder;
    QByteArray m_leafBytes;
    bool m_leafTooLong = false;
    bool m_inPreamble = false;
    int m_preambleDepth = 0;
    QByteArray m_preamble;
    QByteArray m_preambleCharset;
    std::unique_ptr<CryptFileDevice> m_importFile;
    QString m_importPath;
    bool m_importFailed = false;
};
