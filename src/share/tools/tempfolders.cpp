#include "share/tools/tempfolders.h"

#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static Log::Logger l("TempFolders");

namespace {
const char kApplicationName[] = "BrevantMailClient";
const char kInlineDirName[] = "inline";
const char kAttachmentsDirName[] = "attachments";
// Longer "extensions" are no file type anyone opens by: they are shortened like the rest.
const int kMaxSuffixBytes = 32;

// Each level below the platform's temporary folder is made and checked in turn.
QString privateSubDir(const QString& name)
{
    const QString base = TempFolders::basePath();
    if (!TempFolders::ensurePrivateDir(base)) {
        return QString();
    }
    const QString path = base + QLatin1Char('/') + name;
    return TempFolders::ensurePrivateDir(path) ? path + QLatin1Char('/') : QString();
}

// Characters a file name does not take as they are: path separators; what the file systems users
// save to refuse or read specially; '"', which the save dialog reads as quoting a list of names;
// and characters nobody sees or that end a line.
bool isRefusedInName(uint c)
{
    switch (c) {
    case '/':
    case '\\':
    case '"':
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
    case ':':
        return true;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

QString TempFolders::basePath()
{
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(kApplicationName) + QLatin1Char('-')
        + QString::number(::getuid());
}

QString TempFolders::imagesDir()
{
    return privateSubDir(QLatin1String(kInlineDirName));
}

QString TempFolders::attachmentsDir()
{
    return privateSubDir(QLatin1String(kAttachmentsDirName));
}

QString TempFolders::attachmentDir(const QString& relativePath)
{
    if (!isStoredFileRelativePath(relativePath)) {
        l.error(nullptr) << "Not a stored file:" << relativePath;
        return QString();
    }
    const QString parent = attachmentsDir();
    if (parent.isEmpty()) {
        return QString();
    }
    const QString path = parent + relativePath.mid(4);
    return ensurePrivateDir(path) ? path + QLatin1Char('/') : QString();
}

QString TempFolders::attachmentPath(const QString& relativePath, const QString& displayName)
{
    const QString folder = attachmentDir(relativePath);
    if (folder.isEmpty()) {
        return QString();
    }
    return folder + safeFileName(displayName, relativePath.mid(4));
}

QString TempFolders::safeFileName(const QString& name, const QString& fallback)
{
    QString result;
    result.reserve(name.size());
    // By code point: a format character beyond the first plane (a tag character) is a pair of
    // units, and half a pair written to a file name is a '?'.
    for (int i = 0; i < name.size(); ++i) {
        uint c = name.at(i).unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            units = 2;
        }
        if (isRefusedInName(c)) {
            result += QLatin1Char('_');
        } else {
            result += name.midRef(i, units);
        }
        i += units - 1;
    }
    // Leading dots would hide the file or, with nothing else, name a folder.
    int start = 0;
    while (start < result.size() && (result.at(start) == QLatin1Char('.') || result.at(start).isSpace())) {
        ++start;
    }
    result = result.mid(start).trimmed();
    // The save dialog reads a name starting with '~' as a home folder ("~", "~root").
    if (result.startsWith(QLatin1Char('~'))) {
        result[0] = QLatin1Char('_');
    }
    // A name too long to write is shortened before its extension, which stays when it is short.
    const int dot = result.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? result.mid(dot) : QString();
    if (!suffix.isEmpty() && QFile::encodeName(suffix).size() <= kMaxSuffixBytes) {
        result = FileUtils::fitName(result.left(dot), suffix);
    } else {
        result = FileUtils::fitName(result);
    }
    // Windows drops dots and blanks at the end of a name, so the file would not keep this one.
    while (!result.isEmpty() && (result.endsWith(QLatin1Char('.')) || result.at(result.size() - 1).isSpace())) {
        result.chop(1);
    }
    return result.isEmpty() ? fallback : result;
}

bool TempFolders::ensurePrivateDir(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        l.error(nullptr) << "Cannot create temporary folder:" << path;
        return false;
    }
    return isPrivateDir(path);
}

bool TempFolders::isPrivateDir(const QString& path)
{
    // Opened without following a link, then checked on the open descriptor, so
    // the folder cannot be swapped between the check and the answer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        l.error(nullptr) << "Refused temporary folder (a symbolic link or no folder):" << path;
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    if (!ok) {
        l.error(nullptr) << "Refused temporary folder owned by another user:" << path;
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ok = ::fchmod(fd, S_IRWXU) == 0;
        if (!ok) {
            l.error(nullptr) << "Cannot close the access of temporary folder:" << path;
        }
    }
    ::close(fd);
    return ok;
}

void TempFolders::removeAll()
{
    forEachOwnFolder([](const QString& path) { FileUtils::removeDir(path); });
}

void TempFolders::removeOlderThan(const QDateTime& time)
{
    forEachOwnFolder([&time](const QString& path) { removeWrittenBefore(path, time); });
}

void TempFolders::forEachOwnFolder(const std::function<void(const QString&)>& act)
{
    const QString base = basePath();
    if (!QFileInfo::exists(base) || !isPrivateDir(base)) {
        return;
    }
    for (const char* name : { kAttachmentsDirName, kInlineDirName }) {
        const QString path = base + QLatin1Char('/') + QLatin1String(name);
        const QFileInfo info(path);
        if (info.isSymLink()) {
            QFile::remove(path);
        } else if (info.exists() && isPrivateDir(path)) {
            act(path);
        }
    }
}

void TempFolders::removeWrittenBefore(const QString& folder, const QDateTime& time)
{
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            removeWrittenBefore(path, time);
            // Only when nothing of the running one is left in it.
            QDir().rmdir(path);
        } else if (entry.isSymLink() || entry.lastModified() < time) {
            // A link is removed itself, never what it points to.
            if (!QFile::remove(path)) {
                l.error(nullptr) << "Cannot remove a copy left by an earlier run:" << path;
            }
        }
    }
}
