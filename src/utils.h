#pragma once

#include <QString>

#include <functional>

// Per-user folders. Every folder path ends with "/" and is created on demand.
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

// Stored-file names: a fresh UUID under files/<first char>/<second char>/.
QString newAttachmentPath();
// The same with the name drawn by `drawName`, for tests that need a collision.
QString newAttachmentPath(const std::function<QString()>& drawName);
QString getAttachmentAbsolutePath(const QString& relativePath);

bool createFolderIfNotExists(const QString& parentPath, const QString& name);
QString createUuid();
QString detectPlatform();
