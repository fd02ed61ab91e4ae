#pragma once

#include "mime/mimemessage.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>

namespace mimetic {
class MimeEntity;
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
    void parseEntity(MimeMessage* message, const mimetic::MimeEntity& entity);
    bool parseAttachment(MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName,
        bool isInline);
    // An attachment of either variant: a placeholder of the splitter, or the body itself on import.
    bool takeAttachment(MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName, bool isInline);
    void addAttachment(MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName, bool isInline,
        const QString& path);
    void parseEntityImport(MimeMessage* message, const mimetic::MimeEntity& entity);
    bool parseAttachmentImport(MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName,
        bool isInline);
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
};

// The body of a part decoded by its Content-Transfer-Encoding ("7bit" when it has none).
QByteArray decodeBody(const mimetic::MimeEntity& entity);
// Bytes decoded by a transfer encoding, compared without regard to case: "base64",
// "quoted-printable"; "7bit", "8bit" and "binary" unchanged; anything else gives nothing.
QByteArray decodeDataByMechanism(const QByteArray& data, const QByteArray& mechanism);
// The part's transfer encoding in lower case, "7bit" when it has none.
QByteArray transferEncoding(const mimetic::MimeEntity& entity);
