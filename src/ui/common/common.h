#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QUrl>
#include <Qt>

#include <functional>

class Address;
class Contact;
class Attachment;
class Profile;
class QKeySequence;
class QObject;
class QStandardItem;
class QStandardItemModel;
class QTextEdit;
class QWidget;

// Functions the windows share: where the UI state file and the temporary folders lie,
// opening and saving stored attachments in plain form, address display strings, sizes
// for people, marks on invalid fields, the font scale and header box heights.

// Item data role of attachment rows: the attachment's record id.
const int AttachmentIdRole = Qt::UserRole + 15;

extern const char kInlineDirName[];
extern const char kAttachmentsDirName[];
extern const char kHighlightedBorderStyle[];

enum FontSizes : int { FontSize12 = 1, FontSize13 = 2, FontSize15 = 3, FontSize17 = 4, FontSize10 = 5, FontSize9 = 6 };

QString getConfigIniFilePath();
QString getRelativePathByUuid(const QString& uuid);
QString getUuidByRelativePath(const QString& relativePath);
// The two temporary folders under the platform's temporary folder and the application
// name, created when missing, each with a trailing "/".
QString getImagesTempDir();
QString getAttachmentTempDir();
QString getAttachmentTempDirByRelativePath(const QString& relativePath);
QString getAttachmentTempPath(const QString& relativePath, const QString& name);

void highlightWidget(QWidget* widget);
void clearHighlightWidget(QWidget* widget);

// String-based connections that assert success in debug builds.
void qzconnect(const QObject* sender, const char* signal, const QObject* receiver, const char* method,
    Qt::ConnectionType type = Qt::AutoConnection);
bool qzdisconnect(const QObject* sender, const char* signal, const QObject* receiver, const char* method);

void convertAddressesListToStrings(
    const QList<Address>& addresses, QString* to, QString* cc, QString* bcc, const QString& ownAddress);
QString buildFullAddress(const Address& address);
// A contact as a recipient entry: "Display <home>", "First Last <home>" or the bare home address,
// the name quoted where it must be (RecipientReader::entryText).
QString contactAddressEntry(const Contact& contact);
// The same with another of its addresses.
QString contactAddressEntry(const Contact& contact, const QString& address);
void buildAddressStringFromList(const QList<Address>& addresses, QString* to, QString* cc, QString* bcc);
// An account's row in the windows' trees: "Name(address)", or the name alone when it is the
// address. The name can come from the registry: both are shown as outside words are.
QString accountRowText(const Profile& account);

int fontSizePointsFor(FontSizes size);
void setFontSizeForWidget(QWidget* widget, FontSizes size);
void setMessageHeaderHeight(QTextEdit* edit);

qint64 attachmentSize(const Attachment& attachment);
QString fileSizeToHumanReadable(quint64 bytes);
// A row of an attachments list: the attachment's name as outside words are shown (OutsideText),
// so that its real extension shows, and its size.
QString attachmentRowText(const Attachment& attachment);
// `noProgram` tells a copy that no program took from one that could not be made.
bool openAttachWithDefaultProgram(QStandardItem* item, bool* noProgram = nullptr);
// The same, or a file of this computer, telling the user in a message box over `parent` why
// nothing opened.
void openAttachmentOrSay(QWidget* parent, QStandardItem* item);
void openFileOrSay(QWidget* parent, const QString& path);
// A tool tip naming its keys as this platform writes them ("Ctrl+N" here, "⌘N" on macOS).
QString toolTipWithKeys(const QString& text, const QKeySequence& keys);
// Removes the stored files of a message's attachments and inline images; a missing file is
// no error. False when the list could not be read or a file could not be removed.
bool deleteAttachmentFilesOfEmail(int emailId);
// Saving writes a whole decrypted copy or nothing; a failure is shown to the user. The names
// proposed are safe base names, in the folder last chosen in this run or the documents folder.
// Saving into a folder never replaces a file: a taken name is numbered ("name (2).ext").
void showSaveAttachmentDialog(QStandardItemModel* model, const QModelIndex& index);
void showSaveAttachmentsDialog(QStandardItemModel* model, const QList<QModelIndex>& indexes);
void saveAttachmentPassive(QStandardItemModel* model, const QModelIndex& index, const QString& folder);
// The path a save dialog proposes for a file named after outside words (a subject): `name` made a
// safe file name followed by `suffix` (".pdf"), or `fallback` when nothing of it is left, in the
// folder attachments are saved to. A separator in `name` never leads into another folder.
QString proposedSavePath(const QString& name, const QString& suffix, const QString& fallback);
// The folder of a path the user chose to save to: the next proposals are made there.
void rememberSaveFolder(const QString& path);
// The same without a dialog: false when nothing was written; `name` is the target's name.
bool saveAttachmentTo(QStandardItemModel* model, const QModelIndex& index, const QString& folder, QString* name);

QUrl copyImageToTempDir(const QUrl& url, bool generateName);
// Writes the image whole, in the format its name's suffix names, or leaves nothing new
// (a file there stays as it was).
bool writeImageFile(const QImage& image, const QString& target);
QByteArray getImageFormatSuffix(QImage::Format format);
QString generateImageNameInTempDir(const QString& suffix);
QString getImageNameInTempDir(const QString& path, const QString& suffix);

// Asks whether an account is to be removed with all its settings and messages.
bool confirmAccountRemoval(QWidget* parent);
// Asks the engine to remove the account (Manager::removeAccount) and hands whether it is gone to
// `done`, once, on the thread of `context`; nothing once `context` is gone.
void startAccountRemoval(int profileId, QObject* context, const std::function<void(bool removed)>& done);
