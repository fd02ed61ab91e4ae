#include "utils.h"

#include "share/serviceconstants.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegExp>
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

// The tree holds mail, keys and, without an application password, account
// passwords in the clear: every folder of it is the owner's alone.
QString topLevelDirPath(const char* subDirName)
{
    const QString base = basePath();
    if (!QFileInfo(base).isDir()) {
        // The parents are the platform's; only our own folder is restricted.
        QDir().mkpath(QFileInfo(base).absolutePath());
        FileUtils::makeOwnerOnlyDir(base);
    }
    const QString name = QLatin1String(subDirName);
    const QString path = QStringLiteral("%1/%2").arg(base, name);
    FileUtils::makeOwnerOnlyDir(path);
    return path + QLatin1Char('/');
}

QString dataSubDirPath(const QString& name)
{
    const QString data = brevantDataDirPath();
    FileUtils::makeOwnerOnlyDir(data + name);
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
                FileUtils::makeOwnerOnlyDir(dir.filePath(level));
                // A new folder's name is on the disk before any stored file in it is named by
                // a committed row (the file and its own folder are synced before that commit).
                FileUtils::syncToDisk(dir.path());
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
    if (!isStoredFileRelativePath(relativePath)) {
        l.warn(nullptr) << "QString getAttachmentAbsolutePath(const QString &)"
                        << "refused a path outside the stored-file form";
        return QString();
    }
    return filesDirPath() + relativePath;
}

bool isStoredFileName(const QString& name)
{
    if (name.size() < 2) {
        return false;
    }
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool allowed
            = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool isStoredFileRelativePath(const QString& relativePath)
{
    if (relativePath.size() < 6 || relativePath.at(1) != QLatin1Char('/') || relativePath.at(3) != QLatin1Char('/')) {
        return false;
    }
    const QString name = relativePath.mid(4);
    return isStoredFileName(name) && relativePath.at(0) == name.at(0) && relativePath.at(2) == name.at(1);
}

QString storedFileRelativePath(const QString& absolutePath)
{
    const QString root = filesDirPath();
    if (!absolutePath.startsWith(root)) {
        return QString();
    }
    const QString relative = absolutePath.mid(root.size());
    return isStoredFileRelativePath(relative) ? relative : QString();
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

void restrictUserFolders()
{
    const QString base = basePath();
    if (QFileInfo(base).isDir() && !FileUtils::restrictDirTree(base)) {
        l.error(nullptr) << "void restrictUserFolders()"
                         << "Cannot make every folder private to the user in" << base;
    }
}

QString configFilePath(const QString& name)
{
    const QString path = configDirPath() + name;
    FileUtils::makeOwnerOnlyFile(path);
    return path;
}

QString createUuid()
{
    return randomUuidText();
}

QString detectPlatform()
{
    return QLatin1String(kPlatformName);
}

#define BMC_EMAIL_PATTERN                                                                                              \
    "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"                                          \
    "(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"

const char regexEmail[] = BMC_EMAIL_PATTERN;
// A quoted display name may hold escaped quotes and backslashes, as the compose field writes them.
const char regexEmailWithAlias[] = "([^\"]*|\"(?:[^\"\\\\]|\\\\.)*\")\\s<" BMC_EMAIL_PATTERN ">";
const char regexAlias[] = ".*(?=<)";

#undef BMC_EMAIL_PATTERN

namespace {
const char kUrlPattern[]
    = R"re(((([A-Za-z]{3,9}:(?:\/\/)?)(?:[\-;:&=\+\$,\w]+@)?[A-Za-z0-9\.\-]+|(?:www\.|[\-;:&=\+\$,\w]+@)[A-Za-z0-9\.\-]+)((?:\/[\+~%\/\.\w\-]*)?\??(?:[\-\+=&;%@\.\w]*)#?(?:[\.\!\/\\\w]*))?))re";
} // namespace

QString getEmailFromAddressString(const QString& addressString)
{
    QRegExp rx { QLatin1String(regexEmail) };
    if (rx.indexIn(addressString) < 0) {
        return QString();
    }
    return rx.cap(0);
}

QString getAliasFromAddressString(const QString& addressString)
{
    QString rest = addressString;
    rest.remove(QRegExp(QLatin1String(regexEmail)));
    QRegExp alias { QLatin1String(regexAlias) };
    if (alias.indexIn(rest) < 0) {
        return QString();
    }
    return alias.cap(0).simplified();
}

QString composeSenderName(const QString& address, const QString& firstName, const QString& lastName)
{
    if (firstName.isEmpty() && lastName.isEmpty()) {
        return address;
    }
    return QStringLiteral("%1 %2<%3>").arg(firstName, lastName, address);
}

QString emailAddressWithoutDots(const QString& address)
{
    using namespace BrevantMail;
    const QString at = QStringLiteral("@");
    const QString dot = QStringLiteral(".");
    const QString service = QLatin1String(kServiceMailDomain);
    const QString second = QLatin1String(kServiceSecondMailDomain);
    const bool qualifies = address.endsWith(at + service) || address.endsWith(dot + service)
        || address.endsWith(at + second) || address.endsWith(dot + second)
        || address.endsWith(at + QLatin1String(kDotlessWebMailDomain));
    if (!qualifies) {
        return address;
    }
    const QStringList parts = address.split(at, Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return address;
    }
    QString local = parts.at(0);
    local.remove(dot);
    return local + at + parts.at(1);
}

QString escape(const QString& text)
{
    // The backslash first: it is the LIKE escape character itself.
    QString result = text;
    result.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    result.replace(QLatin1Char('_'), QLatin1String("\\_"));
    result.replace(QLatin1Char('%'), QLatin1String("\\%"));
    return result;
}

void wrapUrlsWithAnchor(QString* text)
{
    if (!text) {
        return;
    }
    text->replace(QRegExp(QLatin1String(kUrlPattern)), QStringLiteral("<a href=\"\\1\">\\1</a>"));
}

QString generateMessageId()
{
    return createUuid() + QLatin1Char('@') + QLatin1String(BrevantMail::kServiceMailDomain);
}

void setOk(bool* ok, bool value)
{
    if (ok) {
        *ok = value;
    }
}

QByteArray encodeUnderscoreBase64(const QByteArray& data)
{
    return data.toBase64().replace('=', '_');
}

QByteArray decodeUnderscoreBase64(const QByteArray& text)
{
    return QByteArray::fromBase64(QByteArray(text).replace('_', '='));
}
