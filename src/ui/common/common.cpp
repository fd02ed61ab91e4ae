/*
 * Collects helpers the windows share: attachment paths, opening and saving attachments, address
 * texts, sizes and fonts, temporary images and account removal. Attachment rows carry an id, and
 * the record behind it is read from the Manager when needed. Stored attachments are encrypted, so
 * both opening and saving go through writeDecryptedCopy. The save functions share one remembered
 * folder, which the next save dialog starts in. Inner helpers report failure by their return
 * value, and the functions facing the user turn that into a message box.
 */
#include "ui/common/common.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/contact.h"
#include "database/profile.h"
#include "engine/accountremovals.h"
#include "engine/manager.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/fileutils.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "share/tools/recipientreader.h"
#include "share/tools/tempfolders.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QKeySequence>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>
#include <QWidget>

static Log::Logger l("common");

const char kInlineDirName[] = "inline";
const char kAttachmentsDirName[] = "attachments";
// Appended to a widget's style sheet and later searched for literally, so setting and clearing the
// highlight depend on the same text.
const char kHighlightedBorderStyle[] = "QWidget {border: 1px solid #F08080;}";

namespace {
const char kIniFileName[] = "BrevantMailClient.ini";
// In bytes; bounds the memory a copy takes, however large the attachment is.
const qint64 kCopyChunkSize = 819200;
const int kMaxHeaderHeight = 100;

// Goes from a model row to its database record through the id kept under AttachmentIdRole. A null
// model or an index without an item looks up id 0. Callers use `attachment` only when this returns
// true.
bool readAttachment(const QModelIndex& index, QStandardItemModel* model, Attachment* attachment)
{
    QStandardItem* item = model ? model->itemFromIndex(index) : nullptr;
    const int id = item ? item->data(AttachmentIdRole).toInt() : 0;
    bool ok = false;
    *attachment = Manager::instance()->attachment(id, &ok);
    if (!ok) {
        l.error(nullptr) << "Cannot find attachment with id: " << id;
    }
    return ok;
}

// Writes the stored file, decrypted, to `targetPath` in bounded chunks. The copy
// appears whole or not at all: every read, write and the final flush are checked,
// and on any failure nothing is left at the target (a file there is kept as it was).
bool writeDecryptedCopy(const Attachment& attachment, const QString& targetPath)
{
    const QString source = getAttachmentAbsolutePath(attachment.relativeFilePath());
    CryptFileDevice device(source, PasswordKeeper::instance()->cipherPassword(),
        PasswordKeeper::instance()->cipherSalt());
    // An empty source means the row's path is not that of a stored file, so it is refused before
    // the device is opened.
    if (source.isEmpty() || !device.open(QIODevice::ReadOnly)) {
        l.error(nullptr) << "Cannot open cryptfiledevice: " << source;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, which is what
    // keeps an existing file intact on failure.
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly)) {
        l.error(nullptr) << "Cannot open file: " << targetPath << target.errorString();
        return false;
    }
    QByteArray chunk(int(kCopyChunkSize), Qt::Uninitialized);
    bool ok = true;
    while (ok && !device.atEnd()) {
        const qint64 read = device.read(chunk.data(), chunk.size());
        // A read of 0 bytes or less before the end counts as a failure; accepting it could keep
        // the loop running without progress. A short write ends the loop too.
        ok = read > 0 && target.write(chunk.constData(), read) == read;
    }
    device.close();
    if (!ok) {
        l.error(nullptr) << "Cannot copy to file: " << targetPath << target.errorString() << device.errorString();
        target.cancelWriting();
        return false;
    }
    return FileUtils::commitWhole(&target);
}

// An attachment without a name is offered under its relative path, which callers still have to
// reduce to a plain file name.
QString proposedName(const Attachment& attachment)
{
    return attachment.name().isEmpty() ? attachment.relativeFilePath() : attachment.name();
}

// A base name of our own making: the sender's name never leads out of the chosen folder.
QString safeProposedName(const Attachment& attachment)
{
    return TempFolders::safeFileName(proposedName(attachment), getUuidByRelativePath(attachment.relativeFilePath()));
}

// The folder the user last saved attachments to in this run, else the documents folder.
QString& lastSaveFolder()
{
    static QString folder;
    return folder;
}

// The remembered folder may have been deleted or unmounted since the last save, so it is checked
// on each call.
QString saveFolder()
{
    const QString& last = lastSaveFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Takes all failed names at once and lists them one per line, so a batch save ends in a single
// message.
void reportSaveFailure(const QStringList& names)
{
    DialogSeam::messageBox(nullptr, QMessageBox::Warning, QCoreApplication::applicationName(),
        QCoreApplication::translate("common", "The attachment could not be saved:\n%1")
            .arg(names.join(QLatin1Char('\n'))),
        QMessageBox::Ok);
}
} // namespace

// The two parts are joined without a separator, so configDirPath() has to end with one.
QString getConfigIniFilePath()
{
    return configDirPath() + QLatin1String(kIniFileName);
}

// Spreads the stored files over two folder levels named after the first two characters: "abcd"
// becomes "a/b/abcd".
QString getRelativePathByUuid(const QString& uuid)
{
    return uuid.left(1) + QLatin1Char('/') + uuid.mid(1, 1) + QLatin1Char('/') + uuid;
}

// Reverses getRelativePathByUuid by dropping the four characters of "a/b/": "a/b/abcd" gives
// "abcd". The layout is not checked here, and a path of four characters or fewer gives an empty
// string.
QString getUuidByRelativePath(const QString& relativePath)
{
    return relativePath.mid(4);
}

// The folders are the user's own (TempFolders); a refused level gives an empty path, so
// nothing is written through a folder someone else controls.
QString getImagesTempDir()
{
    return TempFolders::imagesDir();
}

QString getAttachmentTempDir()
{
    return TempFolders::attachmentsDir();
}

QString getAttachmentTempDirByRelativePath(const QString& relativePath)
{
    return TempFolders::attachmentDir(relativePath);
}

QString getAttachmentTempPath(const QString& relativePath, const QString& name)
{
    return TempFolders::attachmentPath(relativePath, name);
}

// The rule is added after the widget's own style and only if it is not there yet, so repeated
// calls do not pile up copies.
void highlightWidget(QWidget* widget)
{
    Q_ASSERT(widget);
    const QString style = widget->styleSheet();
    if (!style.contains(QLatin1String(kHighlightedBorderStyle))) {
        widget->setStyleSheet(style + QLatin1String(kHighlightedBorderStyle));
    }
}

void clearHighlightWidget(QWidget* widget)
{
    Q_ASSERT(widget);
    QString style = widget->styleSheet();
    // The sheet is set again only when it really changes, which spares the widget a needless
    // restyling.
    if (style.contains(QLatin1String(kHighlightedBorderStyle))) {
        style.remove(QLatin1String(kHighlightedBorderStyle));
        widget->setStyleSheet(style);
    }
}

// Connections made from signal and slot strings are checked only at run time; the assert makes a
// misspelt one stop a debug build. Release builds compile the assert out, hence the Q_UNUSED.
void qzconnect(
    const QObject* sender, const char* signal, const QObject* receiver, const char* method, Qt::ConnectionType type)
{
    const bool connected = bool(QObject::connect(sender, signal, receiver, method, type));
    Q_ASSERT(connected);
    Q_UNUSED(connected);
}

// Asserts in debug builds when there was nothing to disconnect; a release build only returns
// false.
bool qzdisconnect(const QObject* sender, const char* signal, const QObject* receiver, const char* method)
{
    const bool disconnected = QObject::disconnect(sender, signal, receiver, method);
    Q_ASSERT(disconnected);
    return disconnected;
}

namespace {
// Appends one entry to the list its type selects. Each list has its own flag, as To, Cc and Bcc
// entries may come mixed: the separator goes before every entry but the first of its own list.
void appendByType(const Address& address, const QString& text, QString* to, QString* cc, QString* bcc,
    bool* firstTo, bool* firstCc, bool* firstBcc)
{
    QString* target = nullptr;
    bool* first = nullptr;
    switch (address.type()) {
    case Address::To:
        target = to;
        first = firstTo;
        break;
    case Address::Cc:
        target = cc;
        first = firstCc;
        break;
    case Address::Bcc:
        target = bcc;
        first = firstBcc;
        break;
    // An address of another type belongs in none of the three lists.
    default:
        return;
    }
    if (!*first) {
        target->append(QLatin1String(", "));
    }
    target->append(text);
    *first = false;
}
} // namespace

// Joins the stored texts as they are, leaving out empty entries and the user's own address. An
// empty `ownAddress` switches that filter off. The results are appended, so callers pass in empty
// strings to get just these lists.
void convertAddressesListToStrings(
    const QList<Address>& addresses, QString* to, QString* cc, QString* bcc, const QString& ownAddress)
{
    bool firstTo = true;
    bool firstCc = true;
    bool firstBcc = true;
    for (const Address& address : addresses) {
        const QString text = address.address();
        // A draft's entry still without an address is no one to write to. A received row holds
        // its whole entry: its address is the one in its angle brackets, whatever its name holds.
        if (text.isEmpty() || (!ownAddress.isEmpty() && RecipientReader::readStored(text).address == ownAddress)) {
            continue;
        }
        appendByType(address, text, to, cc, bcc, &firstTo, &firstCc, &firstBcc);
    }
}

QString buildFullAddress(const Address& address)
{
    // A received row holds its whole entry in the address; a written one its name in the alias.
    // Either way the address shown is the one in the angle brackets, whatever the name holds.
    const RecipientReader::Entry entry = RecipientReader::readStored(
        address.alias().isEmpty() ? address.address() : RecipientReader::entryText(address.alias(), address.address()));
    // Without a usable address the name is kept as "Name <>", so the entry stays visible; with no
    // name either the result is empty.
    if (!entry.isAddress()) {
        return entry.name.isEmpty() ? QString() : entry.name + QStringLiteral(" <>");
    }
    return RecipientReader::entryText(entry.name, entry.address);
}

QString contactAddressEntry(const Contact& contact)
{
    return contactAddressEntry(contact, contact.emailHome());
}

// The display name comes first, then the first name with the last name if there is one. A contact
// with only a last name gets an entry with an empty name.
QString contactAddressEntry(const Contact& contact, const QString& address)
{
    QString name = contact.displayAs();
    if (name.isEmpty() && !contact.firstName().isEmpty()) {
        name = contact.firstName();
        if (!contact.lastName().isEmpty()) {
            name += QLatin1Char(' ') + contact.lastName();
        }
    }
    return RecipientReader::entryText(name, address);
}

// Differs from convertAddressesListToStrings in that it leaves out no entry, not even the user's
// own address, and rebuilds each one as name and address.
void buildAddressStringFromList(const QList<Address>& addresses, QString* to, QString* cc, QString* bcc)
{
    bool firstTo = true;
    bool firstCc = true;
    bool firstBcc = true;
    for (const Address& address : addresses) {
        appendByType(address, buildFullAddress(address), to, cc, bcc, &firstTo, &firstCc, &firstBcc);
    }
}

QString accountRowText(const Profile& account)
{
    const QString name = OutsideText::shown(account.name());
    // The raw values are compared, and only the output goes through OutsideText. Passing both
    // texts to one arg() call keeps a "%2" inside the name from being replaced by the address.
    return account.name() == account.email() ? name
                                             : QStringLiteral("%1(%2)").arg(name, OutsideText::shown(account.email()));
}

// The points do not follow the order of the values: 1 to 4 grow from 12 to 17, while 5 and 6 give
// 10 and 9. Anything else gives -1, which setFontSizeForWidget takes as "leave the font alone".
int fontSizePointsFor(FontSizes size)
{
    switch (int(size)) {
    case 1:
        return 12;
    case 2:
        return 13;
    case 3:
        return 15;
    case 4:
        return 17;
    case 5:
        return 10;
    case 6:
        return 9;
    default:
        return -1;
    }
}

void setFontSizeForWidget(QWidget* widget, FontSizes size)
{
    if (!widget) {
        return;
    }
    const int points = fontSizePointsFor(size);
    if (points <= 0) {
        return;
    }
    // Starts from the widget's current font so that family and weight are kept.
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

void setMessageHeaderHeight(QTextEdit* edit)
{
    if (!edit) {
        return;
    }
    // The document's height comes from its current layout, so the text and the width should be in
    // place before the call.
    const qreal height = edit->document()->size().height();
    // Five pixels are added to a document within the limit: a height of 40 gives 45, while 250
    // gives 100.
    edit->setFixedHeight(height > kMaxHeaderHeight ? kMaxHeaderHeight : int(height + 5));
}

qint64 attachmentSize(const Attachment& attachment)
{
    // The file's own size: a stored file encrypted under the application password is larger.
    const QString path = filesDirPath() + QLatin1Char('/') + attachment.relativeFilePath();
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    if (file.open(QIODevice::ReadOnly)) {
        return file.size();
    }
    // A file that does not open as an encrypted one counts with its size on disk, and a missing
    // one with 0.
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString attachmentRowText(const Attachment& attachment)
{
    // The clamp matters because a negative size cast to quint64 would show as an enormous number.
    // The single arg() call leaves any "%2" in the attachment's name untouched.
    return QStringLiteral("%1 (%2)").arg(OutsideText::shown(attachment.name()),
        fileSizeToHumanReadable(quint64(qMax<qint64>(0, attachmentSize(attachment)))));
}

// Divides by 1024 until the value drops below it or TB is reached: 1536 gives "1.50 KB", 1023
// gives "1023.00 bytes". Larger amounts stay in TB, since `unit` must not run past the five names.
QString fileSizeToHumanReadable(quint64 bytes)
{
    static const char* const units[] = { "bytes", "KB", "MB", "GB", "TB" };
    float value = float(bytes);
    int unit = 0;
    while (value >= 1024.0f && unit < 4) {
        value /= 1024.0f;
        ++unit;
    }
    return QString::number(double(value), 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

// Decrypts the attachment into its temporary folder and hands that copy to the desktop. False
// covers every failure; `noProgram`, which may be null, becomes true only when the copy was
// written but nothing opened it, so callers can tell the two cases apart.
bool openAttachWithDefaultProgram(QStandardItem* item, bool* noProgram)
{
    if (noProgram) {
        *noProgram = false;
    }
    const int id = item ? item->data(AttachmentIdRole).toInt() : 0;
    bool ok = false;
    const Attachment attachment = Manager::instance()->attachment(id, &ok);
    if (!ok) {
        l.error(nullptr) << "bool openAttachWithDefaultProgram(QStandardItem *)"
                         << "Cannot find attachment in db with id: " << id;
        return false;
    }
    const QString folder = getAttachmentTempDirByRelativePath(attachment.relativeFilePath());
    const QString target = getAttachmentTempPath(attachment.relativeFilePath(), attachment.name());
    l.trace(nullptr) << "Creating Temp dir for attachment:" << folder;
    // An empty folder means that TempFolders refused it. mkpath also succeeds when the folder
    // already exists, so opening an attachment twice works.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        l.error(nullptr) << "Cannot create Temp dir:" << folder;
        return false;
    }
    if (!writeDecryptedCopy(attachment, target)) {
        l.error(nullptr) << "bool openAttachWithDefaultProgram(QStandardItem *)" << "Cannot open cryptfiledevice file";
        return false;
    }
    // The local-file form: '#', '?' and '%' in a name are part of the path, not of the URL.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(target))) {
        l.warn(nullptr) << "bool openAttachWithDefaultProgram(QStandardItem *)" << "No program opened" << target;
        if (noProgram) {
            *noProgram = true;
        }
        return false;
    }
    // The decrypted copy stays in place, because openUrl does not wait for the program that reads
    // it.
    return true;
}

namespace {
void sayNoProgram(QWidget* parent, const QString& name)
{
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(),
        QObject::tr("No program is set up to open \"%1\". Save the file and open it with a program of your choice.")
            .arg(OutsideText::shown(name)),
        QMessageBox::Ok);
}
} // namespace

void openAttachmentOrSay(QWidget* parent, QStandardItem* item)
{
    bool noProgram = false;
    // Without an item there is nothing to open, and no message is shown either.
    if (!item || openAttachWithDefaultProgram(item, &noProgram)) {
        return;
    }
    if (noProgram) {
        bool ok = false;
        // Only the flag came back from the attempt, so the record is read again to get the name
        // for the message.
        sayNoProgram(parent, Manager::instance()->attachment(item->data(AttachmentIdRole).toInt(), &ok).name());
        return;
    }
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(),
        QObject::tr("An error occurred while opening the file."), QMessageBox::Ok);
}

void openFileOrSay(QWidget* parent, const QString& path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        sayNoProgram(parent, QFileInfo(path).fileName());
    }
}

// NativeText writes the keys in the platform's own notation, for example "Save (Ctrl+S)" on
// Windows.
QString toolTipWithKeys(const QString& text, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

void showSaveAttachmentDialog(QStandardItemModel* model, const QModelIndex& index)
{
    Attachment attachment;
    if (!readAttachment(index, model, &attachment)) {
        return;
    }
    // The proposal is made of the attachment's name and the last save folder; the uuid serves when
    // nothing usable is left of the name.
    const QString fileName = DialogSeam::getSaveFileName(nullptr, QObject::tr("Save Attachment"),
        proposedSavePath(proposedName(attachment), QString(), getUuidByRelativePath(attachment.relativeFilePath())),
        QObject::tr("All Files (*.*)"));
    if (fileName.isEmpty()) {
        return;
    }
    // Remembered before the copy is made, so the folder is proposed next time even if this write
    // fails.
    rememberSaveFolder(fileName);
    if (!writeDecryptedCopy(attachment, fileName)) {
        reportSaveFailure({ QDir::toNativeSeparators(fileName) });
    }
}

void showSaveAttachmentsDialog(QStandardItemModel* model, const QList<QModelIndex>& indexes)
{
    const QString folder = DialogSeam::getExistingDirectory(
        nullptr, QObject::tr("Select Folder to Save Attachments"), saveFolder());
    if (folder.isEmpty()) {
        return;
    }
    lastSaveFolder() = folder;
    // Failures are gathered rather than reported at once, so one bad attachment neither stops the
    // others nor opens a message of its own.
    QStringList failed;
    for (const QModelIndex& index : indexes) {
        QString name;
        if (!saveAttachmentTo(model, index, folder, &name)) {
            failed << name;
        }
    }
    if (!failed.isEmpty()) {
        reportSaveFailure(failed);
    }
}

QString proposedSavePath(const QString& name, const QString& suffix, const QString& fallback)
{
    // With no fallback passed in, a name that yields nothing usable comes back empty, and the
    // caller's `fallback` is then taken as it is, without the suffix.
    const QString base = TempFolders::safeFileName(name, QString());
    return QDir(saveFolder()).filePath(base.isEmpty() ? fallback : FileUtils::fitName(base, suffix));
}

void rememberSaveFolder(const QString& path)
{
    // Keeps the folder part only: "/data/out/a.pdf" is remembered as "/data/out".
    lastSaveFolder() = QFileInfo(path).absolutePath();
}

// Saves one attachment into a folder already chosen. No dialog asks for a place and the remembered
// folder is left as it was; only a failure is shown.
void saveAttachmentPassive(QStandardItemModel* model, const QModelIndex& index, const QString& folder)
{
    QString name;
    if (!saveAttachmentTo(model, index, folder, &name)) {
        reportSaveFailure({ name });
    }
}

// Saves one row's attachment under a name that is still free in `folder`. `name` may be null;
// otherwise it receives the full path, on success as well, or the row's text when the record
// cannot be read, so a failure can always be reported with it.
bool saveAttachmentTo(QStandardItemModel* model, const QModelIndex& index, const QString& folder, QString* name)
{
    Attachment attachment;
    if (!readAttachment(index, model, &attachment)) {
        if (name) {
            *name = index.data().toString();
        }
        return false;
    }
    // Into a folder nothing is replaced: a name taken by a file there, or by an attachment saved
    // before in the same save, gets a number.
    const QString proposed = safeProposedName(attachment);
    // Filled in beforehand so that a path can be reported if no file gets created.
    QString path = QDir(folder).filePath(proposed);
    // Reserves the name by creating the file; the decrypted copy then replaces it.
    const bool created = FileUtils::createFreshFile(folder, proposed, &path);
    if (name) {
        *name = QDir::toNativeSeparators(path);
    }
    if (!created) {
        return false;
    }
    if (!writeDecryptedCopy(attachment, path)) {
        // writeDecryptedCopy leaves an existing target alone when it fails, so the file created
        // above has to be removed here.
        QFile::remove(path);
        return false;
    }
    return true;
}

QByteArray getImageFormatSuffix(QImage::Format format)
{
    l.trace(nullptr) << "Image Format:" << int(format);
    // RGB32 has no alpha channel, so JPEG loses no transparency; all other formats go to PNG,
    // which can store it.
    if (format == QImage::Format_RGB32) {
        return QByteArrayLiteral("jpg");
    }
    return QByteArrayLiteral("png");
}

// A new uuid for each call keeps images of the same name from overwriting one another.
QString generateImageNameInTempDir(const QString& suffix)
{
    return getImagesTempDir() + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + suffix;
}

// Keeps the source's file name and adds the suffix only if there is none: "photo" with "png"
// becomes "photo.png", while "photo.jpg" stays. Sources of the same name share one target, so the
// later copy replaces the earlier.
QString getImageNameInTempDir(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    if (info.suffix().isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return getImagesTempDir() + name;
}

// Decodes the image and encodes it again rather than copying bytes, so a file that is no readable
// image never reaches the folder. An empty QUrl stands for every failure.
QUrl copyImageToTempDir(const QUrl& url, bool generateName)
{
    if (!url.isLocalFile()) {
        l.warn(nullptr) << "Image is not local file. Can't copy it to temp directory";
        return QUrl();
    }
    QImageReader reader(url.toLocalFile());
    // The content decides the decoder, so a PNG file named ".jpg" can still be read.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        l.error(nullptr) << "QUrl copyImageToTempDir(const QUrl &, bool)" << reader.errorString();
        return QUrl();
    }
    const QString suffix = QString::fromLatin1(getImageFormatSuffix(image.format()));
    const QString target
        = generateName ? generateImageNameInTempDir(suffix) : getImageNameInTempDir(url.toLocalFile(), suffix);
    // A refused images folder leaves a bare name: never written relative to the working folder.
    if (!QFileInfo(target).isAbsolute() || !writeImageFile(image, target)) {
        l.error(nullptr) << "QUrl copyImageToTempDir(const QUrl &, bool)" << "Cannot write" << target;
        return QUrl();
    }
    return QUrl::fromLocalFile(target);
}

bool writeImageFile(const QImage& image, const QString& target)
{
    // QImageWriter ignores its file's final flush: the image goes through a QSaveFile instead.
    QSaveFile file(target);
    // The target's suffix picks the encoder, so it has to name a format Qt can write.
    QImageWriter writer(&file, QFileInfo(target).suffix().toLatin1());
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image)) {
        l.error(nullptr) << "Cannot write image:" << target << writer.errorString();
        // Leaving without a commit makes QSaveFile discard what was written; a file already at the
        // target stays.
        return false;
    }
    return FileUtils::commitWhole(&file);
}

// Removes the files only, not the database rows. A failed removal does not stop the loop: the
// remaining files are still tried, and the result is false if the list could not be read or any
// removal failed.
bool deleteAttachmentFilesOfEmail(int emailId)
{
    bool ok = false;
    const QList<Attachment> attachments = Manager::instance()->attachmentsList(emailId, &ok);
    for (const Attachment& attachment : attachments) {
        // Empty for anything but a stored-file path, so no row can point outside the store. A file
        // a compose window still copies from goes when that window lets go of it.
        const QString path = getAttachmentAbsolutePath(attachment.relativeFilePath());
        // A row with an empty path is skipped and does not count as a failure.
        if (!path.isEmpty() && !HeldFiles::remove(path)) {
            ok = false;
        }
    }
    return ok;
}

bool confirmAccountRemoval(QWidget* parent)
{
    // Only an explicit Yes confirms; any other answer counts as a refusal.
    return DialogSeam::messageBox(parent, QMessageBox::Question, QCoreApplication::applicationName(),
               QCoreApplication::translate("MainWindow",
                   "Are you sure you want to delete selected account permanently?\nAll settings and messages "
                   "will be deleted!"),
               QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// Starts the removal and returns; the outcome arrives through the Manager's accountRemoved signal.
// `done` runs at most once, and not at all if `context` is destroyed first.
void startAccountRemoval(int profileId, QObject* context, const std::function<void(bool removed)>& done)
{
    l.debug(nullptr) << "void startAccountRemoval(int, QObject *, const std::function<void (bool)> &)"
                     << "Removing profile with id =" << profileId;
    Manager* manager = Manager::instance();
    // Lives until the answer: the connection goes with it, or with `context`.
    auto* answer = new QObject(context);
    QObject::connect(
        manager, &Manager::accountRemoved, answer, [manager, answer, profileId, done](int id, bool removed) {
            // The signal reports every account's removal, so answers for other ids are passed over
            // and the wait goes on.
            if (id != profileId) {
                return;
            }
            // deleteLater only takes effect back in the event loop; disconnecting now keeps
            // another signal for the same id from calling `done` again.
            QObject::disconnect(manager, nullptr, answer, nullptr);
            answer->deleteLater();
            done(removed);
        });
    // Comes after the connect, so an answer emitted during this very call is not missed.
    manager->removeAccount(profileId);
}
