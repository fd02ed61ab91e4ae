#include "utils.h"

#include "share/tools/log/logger.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

static Log::Logger l("Utils");

namespace {
const char kApplicationName[] = "BrevantMailClient";
const char kConfigDirName[] = "config";
const char kLogsDirName[] = "logs";
const char kDataDirName[] = "data";
const char kFilesDirName[] = "files";
const char kTempFilesDirName[] = "files_";
const char kKeyStoreDirName[] = "keys";
const char kDictionariesDirName[] = "dics";
const char kPlatformName[] = "osx";

QString basePath()
{
    return QStringLiteral("%1/%2").arg(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QLatin1String(kApplicationName));
}

QString topLevelDirPath(const char* subDirName)
{
    const QString base = basePath();
    QDir baseDir(base);
    if (!baseDir.exists()) {
        QDir().mkpath(base);
    }
    const QString name = QLatin1String(subDirName);
    if (!baseDir.exists(name)) {
        baseDir.mkdir(name);
    }
    return QStringLiteral("%1/%2/").arg(base, name);
}

QString dataSubDirPath(const QString& name)
{
    const QString data = brevantDataDirPath();
    QDir dataDir(data);
    if (!dataDir.exists(name)) {
        dataDir.mkdir(name);
    }
    return QStringLiteral("%1%2/").arg(data, name);
}

QString randomUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

QString configDirPath()
{
    return topLevelDirPath(kConfigDirName);
}

QString logsDirPath()
{
    return topLevelDirPath(kLogsDirName);
}

QString brevantDataDirPath()
{
    return topLevelDirPath(kDataDirName);
}

QString keyStoreDirPath()
{
    return topLevelDirPath(kKeyStoreDirName);
}

QString dictionariesDirPath()
{
    return topLevelDirPath(kDictionariesDirName);
}

QString filesDirPath()
{
    return dataSubDirPath(QLatin1String(kFilesDirName));
}

QString tempFilesDirPath()
{
    return dataSubDirPath(QLatin1String(kTempFilesDirName));
}

QString tempFilesDirName()
{
    return QLatin1String(kTempFilesDirName);
}

void createProfileDirPath(int profileId)
{
    dataSubDirPath(QString::number(profileId));
}

QString getProfileDataDirPath(int profileId)
{
    return QStringLiteral("%1%2/").arg(brevantDataDirPath()).arg(profileId);
}

QString newAttachmentPath()
{
    return newAttachmentPath(randomUuidText);
}

QString newAttachmentPath(const std::function<QString()>& drawName)
{
    // Loop rather than recurse: a collision only costs another draw.
    for (;;) {
        const QString name = drawName();
        QDir dir(filesDirPath());
        for (int i = 0; i < 2; ++i) {
            const QString level = name.at(i);
            if (!dir.cd(level)) {
                dir.mkdir(level);
                dir.cd(level);
            }
        }
        if (!dir.exists(name)) {
            return QStringLiteral("%1/%2").arg(dir.absolutePath(), name);
        }
    }
}

QString getAttachmentAbsolutePath(const QString& relativePath)
{
    return filesDirPath() + relativePath;
}

bool createFolderIfNotExists(const QString& parentPath, const QString& name)
{
    QDir parent(parentPath);
    if (!parent.exists()) {
        l.error(nullptr) << "Dir does not exists:" << parentPath;
        return false;
    }
    QDir probe(parent);
    if (probe.cd(name)) {
        return true;
    }
    if (parent.mkdir(name)) {
        l.debug(nullptr) << "Directory" << name << "created in" << parentPath;
        return true;
    }
    l.error(nullptr) << "Failed to create directory:" << name << "in" << parentPath;
    return false;
}

QString createUuid()
{
    return randomUuidText();
}

QString detectPlatform()
{
    return QLatin1String(kPlatformName);
}
