// A received message file as the receiver handles it (MimeParser::forReceivedFile): MimeManager
// decrypts it (plain texts, and flagged texts that are no encrypted data, pass through) and cuts
// the attachments out into stored files while it records the MIME tree, then MimeParser builds the
// message from that tree. Checked on every input:
// - the stored files are exactly the files the message names, and every file the split made is
//   one of them (but for a named text part that became the body);
// - no placeholder and no local path shows in the text or the HTML (the HTML names only the
//   stored paths of its inline images);
// - no part lies deeper than the nesting cap, and nothing is written outside the data folder;
// - time is linear: the input twice over takes at most about twice as long (thread CPU time;
//   a suspicion is measured again, and then on longer repetitions, before it counts:
//   FuzzSupport::checkLinear).
//
// With BREVANT_MIME_DUMP set to a folder, each input is run once and what a reader sees of it
// (text, HTML, files with their contents) goes to <folder>/<SHA-1 of the input>.json, for the
// comparison with Python's email package (fuzz/compare_mimereceive.py).
#include "fuzzsupport.h"
#include "mime/mimeparser.h"
#include "mime/mimestructure.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimedecryptor.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// Loading the key costs far more than a run: one decryptor, reset before every input.
MimeDecryptor* g_decryptor = nullptr;
QString g_dumpFolder;
// Thread CPU time that no run's cost is judged below: constant costs and noise.
constexpr qint64 kTimeSlackNs = 5 * 1000 * 1000;

QString absolutePath(const MimeAttachment& attachment)
{
    const QString name = attachment.contentFileName();
    return name.startsWith(QLatin1Char('/')) ? name : getAttachmentAbsolutePath(name);
}

void fail(const char* what)
{
    std::fprintf(stderr, "mimereceive oracle: %s\n", what);
    std::abort();
}

// The structure never goes deeper than the cap.
class NestingCheck : public MimeStructure::Listener
{
public:
    void headerLine(const MimePartHeader&, const char*, int, bool, bool) override { }
    void partStarted(const MimePartHeader& part, bool) override
    {
        if (part.depth > MimeStructure::kMaxDepth) {
            fail("a part deeper than the nesting cap");
        }
    }
    void bodyLine(const char*, int, bool, bool) override { }
    void otherLine(const char*, int, bool, bool) override { }
    void delimiter(const char*, int, int, bool) override { }
};

void checkNesting(QByteArray text)
{
    NestingCheck check;
    MimeStructure structure(&check);
    MimeLineCutter cutter(819200);
    cutter.cut(&text, true, [&structure](const char* line, int length, bool lineStarts, bool lineEnds) {
        structure.feed(line, length, lineStarts, lineEnds);
        return true;
    });
    structure.finish();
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

// No placeholder and no local path in what a reader sees.
void checkTexts(const MimeMessage& message, const QSet<QString>& made)
{
    const QString text = message.emailText();
    const QString html = message.emailHtml();
    const QString dataFolder = FuzzSupport::scratchDir() + QStringLiteral("/data");
    if (text.contains(dataFolder) || html.contains(dataFolder)) {
        fail("a local path in the text or the HTML");
    }
    QSet<QString> shown;
    for (const MimeAttachment& attachment : message.inlineAttachments()) {
        shown.insert(attachment.contentFileName());
    }
    for (const QString& path : made) {
        const QString placeholder = QString::fromLatin1(path.toLocal8Bit().toBase64());
        const QString relative = storedFileRelativePath(path);
        if (text.contains(placeholder) || html.contains(placeholder)) {
            fail("a placeholder in the text or the HTML");
        }
        if (text.contains(relative) || (html.contains(relative) && !shown.contains(relative))) {
            fail("a stored path in the text, or in the HTML for no inline image");
        }
    }
}

void dump(const QByteArray& input, const MimeMessage& message, bool ok)
{
    QJsonArray files;
    for (const MimeAttachment& attachment : message.attachments()) {
        PasswordKeeper* keeper = PasswordKeeper::instance();
        CryptFileDevice file(absolutePath(attachment), keeper->cipherPassword(), keeper->cipherSalt());
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        files.append(QJsonObject { { QStringLiteral("name"), attachment.fileName() },
            { QStringLiteral("inline"), attachment.type() == MimeAttachment::Inline },
            { QStringLiteral("content"), QString::fromLatin1(content.toBase64()) } });
    }
    const QJsonObject object { { QStringLiteral("ok"), ok }, { QStringLiteral("text"), message.emailText() },
        { QStringLiteral("html"), message.emailHtml() }, { QStringLiteral("files"), files } };
    const QString name = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex());
    QFile out(g_dumpFolder + QLatin1Char('/') + name + QStringLiteral(".json"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0) {
        fail("cannot write the dump");
    }
}

// One receive with every check but time; returns the thread CPU time of the receive itself.
qint64 receive(const QByteArray& input)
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
        file.write(input);
    }
    g_decryptor->reset();
    const qint64 start = FuzzSupport::threadCpuNs();
    std::unique_ptr<MimeParser> parser(
        MimeParser::forReceivedFile(QStringLiteral("uid-1"), path, g_decryptor, QStringLiteral("me@example.com"), 1));
    parser->parseMime();
    const qint64 cpu = FuzzSupport::threadCpuNs() - start;
    const MimeMessage message = parser->mimeMessage();
    const bool ok = !message.isDecryptFailed() && !parser->isReadFailed();
    const QSet<QString> made = parser->attachmentFilePaths();
    QSet<QString> attached;
    for (const MimeAttachment& attachment : message.attachments()) {
        if (!made.contains(absolutePath(attachment))) {
            fail("an attachment of no file this message's split made");
        }
        attached.insert(absolutePath(attachment));
    }
    // Every file the split made is named, but a named text part that became the body.
    if (ok && made.size() - attached.size() > 1) {
        fail("files the split made that the message does not name");
    }
    checkTexts(message, made);
    if (!g_dumpFolder.isEmpty()) {
        dump(input, message, ok);
    }
    const QString storedFolder = filesDirPath();
    const QSet<QString> files = takeScratchFiles();
    const QString dataFolder = FuzzSupport::scratchDir() + QStringLiteral("/data/");
    QSet<QString> stored;
    for (const QString& file : files) {
        if (!file.startsWith(dataFolder)) {
            fail("a file outside the data folder");
        }
        if (file.startsWith(storedFolder)) {
            stored.insert(file);
        }
    }
    // What was cut out is an attachment: nothing is lost, nothing left behind.
    if (ok && stored != attached) {
        fail("the stored files are not the message's attachments");
    }
    return cpu;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    FuzzSupport::useScratchHome();
    FuzzSupport::guiApplication(argc, argv);
    g_dumpFolder = QString::fromLocal8Bit(qgetenv("BREVANT_MIME_DUMP"));
    g_decryptor = new MimeDecryptor;
    if (!g_decryptor->addPrivateKey(FuzzSupport::testPrivateKey().constData())) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qint64 once = receive(input);
    checkNesting(input);
    if (g_dumpFolder.isEmpty()) {
        FuzzSupport::checkLinear(input, once, receive, kTimeSlackNs);
    }
    return 0;
}
