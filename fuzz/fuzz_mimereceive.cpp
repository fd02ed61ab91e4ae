// A received message file as the receiver handles it (MimeParser::forReceivedFile): MimeManager
// decrypts it (plain texts, and flagged texts that are no encrypted data, pass through) and cuts
// the attachments out into stored files, then MimeParser reads the decrypted file. A message may
// only ever name the attachment files its own split made, every file cut out is an attachment of
// the message, no part lies deeper than the nesting cap, and nothing is written outside the
// per-user data folder.
#include "fuzzsupport.h"
#include "mime/mimeparser.h"
#include "mime/mimestructure.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimedecryptor.h"
#include "utils.h"

#include <QDirIterator>

#include <algorithm>
#include <memory>

namespace {
// Loading the key costs far more than a run: one decryptor, reset before every input.
MimeDecryptor* g_decryptor = nullptr;

QString absolutePath(const MimeAttachment& attachment)
{
    const QString name = attachment.contentFileName();
    return name.startsWith(QLatin1Char('/')) ? name : getAttachmentAbsolutePath(name);
}

// The structure as the splitter and the parser read it never goes deeper than the cap.
void checkNesting(const uint8_t* data, size_t size)
{
    QByteArray text(reinterpret_cast<const char*>(data), int(size));
    MimeStructure structure;
    MimeLineCutter cutter(819200);
    cutter.cut(&text, true, [&structure](const char* line, int length, bool lineStarts, bool lineEnds) {
        if (structure.feed(line, length, lineStarts, lineEnds) == MimeStructure::HeaderEnd
            && structure.part().depth > MimeStructure::kMaxDepth) {
            std::abort();
        }
        return true;
    });
}

// Every file below the scratch folder; the data tree is emptied for the next run in the same
// walk (the folder walks cost more than the parsing).
QSet<QString> takeScratchFiles()
{
    QSet<QString> files;
    QStringList dataFolders;
    const QString data = FuzzSupport::scratchDir() + QStringLiteral("/data");
    QDirIterator it(FuzzSupport::scratchDir(),
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isDir()) {
            files.insert(path);
        } else if (path.startsWith(data)) {
            dataFolders.append(path);
        }
    }
    for (const QString& file : qAsConst(files)) {
        if (file.startsWith(data)) {
            QFile::remove(file);
        }
    }
    // Deepest first: a folder is empty once the ones below it are gone.
    std::sort(dataFolders.begin(), dataFolders.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : qAsConst(dataFolders)) {
        QDir().rmdir(folder);
    }
    return files;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    FuzzSupport::useScratchHome();
    FuzzSupport::guiApplication(argc, argv);
    g_decryptor = new MimeDecryptor;
    if (!g_decryptor->addPrivateKey(FuzzSupport::testPrivateKey().constData())) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every run starts from an empty data tree: the previous run's walk emptied it.
    createProfileDirPath(1);
    const QString path = getProfileDataDirPath(1) + QStringLiteral("message.mime");
    {
        PasswordKeeper* keeper = PasswordKeeper::instance();
        CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::abort();
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    g_decryptor->reset();
    std::unique_ptr<MimeParser> parser(
        MimeParser::forReceivedFile(QStringLiteral("uid-1"), path, g_decryptor, QStringLiteral("me@example.com"), 1));
    parser->parseMime();
    const MimeMessage message = parser->mimeMessage();
    const bool ok = !message.isDecryptFailed() && !parser->isReadFailed();
    const QSet<QString> made = parser->attachmentFilePaths();
    QSet<QString> attached;
    for (const MimeAttachment& attachment : message.attachments()) {
        if (!made.contains(absolutePath(attachment))) {
            std::abort();
        }
        attached.insert(absolutePath(attachment));
    }
    const QString storedFolder = filesDirPath();
    const QSet<QString> files = takeScratchFiles();
    const QString dataFolder = FuzzSupport::scratchDir() + QStringLiteral("/data/");
    QSet<QString> stored;
    for (const QString& file : files) {
        if (!file.startsWith(dataFolder)) {
            std::abort();
        }
        if (file.startsWith(storedFolder)) {
            stored.insert(file);
        }
    }
    // What was cut out is an attachment: nothing is lost, nothing left behind.
    if (ok && stored != attached) {
        std::abort();
    }
    checkNesting(data, size);
    return 0;
}
