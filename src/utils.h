#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Per-user folders. Every folder path ends with "/" and is created on demand,
// readable by the user alone (0700).
QString configDirPath();
QString logsDirPath();
QString brevantDataDirPath();
QString keyStoreDirPath();
QString dictionariesDirPath();
QString filesDirPath();
QString tempFilesDirPath();
QString tempFilesDirName();
void createProfileDirPath(int profileId);
QString getProfileDataDirPath(int profileId);
// Takes group and other access away from every per-user folder (start-up repair of
// folders made by earlier versions with the process umask).
void restrictUserFolders();
// A file in the config folder, created empty and owner-only (0600) when missing;
// QSettings keeps that mode when it writes the file.
QString configFilePath(const QString& name);

// Stored-file names: a fresh UUID under files/<first char>/<second char>/.
QString newAttachmentPath();
// The same with the name drawn by `drawName`, for tests that need a collision.
QString newAttachmentPath(const std::function<QString()>& drawName);
// The absolute path of a stored file's relative path; empty for anything that is
// not of the form first-char/second-char/NAME, so no row can point outside the tree.
QString getAttachmentAbsolutePath(const QString& relativePath);
// A stored-file name: two or more ASCII letters, digits, "-" or "_".
bool isStoredFileName(const QString& name);
// "C0/C1/NAME": NAME a stored-file name, C0 and C1 its first two characters.
bool isStoredFileRelativePath(const QString& relativePath);
// The relative path of an absolute path in the stored-file tree; empty for any other path.
QString storedFileRelativePath(const QString& absolutePath);

bool createFolderIfNotExists(const QString& parentPath, const QString& name);
QString createUuid();
QString detectPlatform();

// Address patterns (QRegExp syntax, case-sensitive): one address, and a display name (plain or in
// double quotes), one white-space character and the address in angle brackets.
extern const char regexEmail[];
extern const char regexEmailWithAlias[];
extern const char regexAlias[];

QString getEmailFromAddressString(const QString& addressString);
QString getAliasFromAddressString(const QString& addressString);
QString composeSenderName(const QString& address, const QString& firstName, const QString& lastName);
// Drops the dots of the local part for the domains whose mailboxes ignore them.
QString emailAddressWithoutDots(const QString& address);
// Escapes a search text for LIKE patterns whose escape character is the backslash.
QString escape(const QString& text);
void wrapUrlsWithAnchor(QString* text);
QString generateMessageId();

void setOk(bool* ok, bool value);

// Base64 with every "=" written as "_", as the service's lines and forms carry it.
QByteArray encodeUnderscoreBase64(const QByteArray& data);
QByteArray decodeUnderscoreBase64(const QByteArray& text);
