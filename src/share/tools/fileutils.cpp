/*
 * Removes, rewrites, creates and syncs files and folders, using POSIX calls where the creation
 * mode, exclusive creation or syncing matters. Nothing is kept between calls, and failure is told
 * by the return value. Content is replaced by writing a temporary file and renaming it over the
 * old one. writeWhole() ends in commitWhole(), and createFreshFile() takes its candidates from
 * numberedName(), which leaves the length limit to fitName().
 */
#include "fileutils.h"

#include "share/tools/log/logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static Log::Logger l("FileUtils");

// Works depth first, since rmdir() takes only an empty folder. The first failure ends the walk,
// and what was removed before it stays removed.
bool FileUtils::removeDir(const QString& path)
{
    l.trace(nullptr) << "Removing directory" << path;
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    // Hidden and System bring in dot files, sockets and broken links; one left unlisted would make
    // the final rmdir() fail.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // A link to a folder is removed as a link, never followed.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!removeDir(entry.absoluteFilePath())) {
                return false;
            }
        } else if (!QFile::remove(entry.absoluteFilePath())) {
            l.warn(nullptr) << "Cannot remove" << entry.absoluteFilePath();
            return false;
        }
    }
    if (!dir.rmdir(dir.absolutePath())) {
        l.warn(nullptr) << "Cannot remove" << path;
        return false;
    }
    return true;
}

// Copies the part to keep into a second file. With 10000 bytes and a count of 4000, it seeks to
// 4000, copies 4096 and then 1904 bytes, and returns 4000. A count past the end leaves an empty
// file.
qint64 FileUtils::truncateFileBegin(const QString& path, qint64 count)
{
    QFile source(path);
    if (!source.exists()) {
        return 0;
    }
    // Beside the original, because rename() cannot cross file systems.
    const QString tempPath = path + QStringLiteral(".tmp");
    QFile target(tempPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || !source.open(QIODevice::ReadOnly)) {
        l.warn(nullptr) << "FileUtils::truncateFileBegin cannot open" << path;
        target.remove();
        return 0;
    }
    bool ok = source.seek(qMin(count, source.size()));
    char buffer[4096];
    while (ok && !source.atEnd()) {
        const qint64 read = source.read(buffer, sizeof(buffer));
        ok = read >= 0 && target.write(buffer, read) == read;
    }
    ok = ok && target.flush();
    source.close();
    target.close();
    // rename() replaces the original in one step, so a failure before it
    // leaves the original file intact.
    if (!ok || std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
        l.warn(nullptr) << "FileUtils::truncateFileBegin failed to rewrite" << path;
        QFile::remove(tempPath);
        return 0;
    }
    return count;
}

bool FileUtils::readAll(const QString& path, QByteArray* content)
{
    QFile file(path);
    // The type is checked before opening, since opening a FIFO could block. On this path *content
    // is left untouched.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        l.warn(nullptr) << "Cannot open" << path << file.errorString();
        return false;
    }
    const qint64 expected = file.size();
    *content = file.readAll();
    // A short read counts as failure even when the device reports no error, so a caller never
    // takes part of a file for the whole.
    if (file.error() != QFileDevice::NoError || content->size() != expected) {
        l.warn(nullptr) << "Cannot read" << path << file.errorString();
        content->clear();
        return false;
    }
    return true;
}

bool FileUtils::makeOwnerOnlyDir(const QString& path)
{
    // The mode is given at creation, so the folder is at no moment open to others. One that
    // already exists keeps its mode.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0) {
        return true;
    }
    // EEXIST is also reported when a file has the name, hence the second check.
    return errno == EEXIST && QFileInfo(path).isDir();
}

bool FileUtils::makeOwnerOnlyFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

bool FileUtils::restrictDirTree(const QString& path)
{
    bool ok = true;
    const auto restrict = [&ok](const QString& dir) {
        struct stat info;
        const QByteArray name = QFile::encodeName(dir);
        // lstat: a link is not followed out of the tree.
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return;
        }
        // Masking with S_IRWXU only takes rights away: 0755 becomes 0700, and 0550 becomes 0500
        // without gaining write. A failure is noted in `ok` and the walk goes on.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(name.constData(), info.st_mode & S_IRWXU) != 0) {
            l.warn(nullptr) << "Cannot restrict" << dir << "to its owner";
            ok = false;
        }
    };
    // The iterator does not return its starting folder, so that one is handled here.
    restrict(path);
    QDirIterator it(path, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        restrict(it.next());
    }
    return ok;
}

bool FileUtils::commitWhole(QSaveFile* file)
{
    if (!file->flush() || !file->commit()) {
        l.error(nullptr) << "Cannot write file: " << file->fileName() << file->errorString();
        file->cancelWriting();
        return false;
    }
    return true;
}

bool FileUtils::writeWhole(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        l.error(nullptr) << "Cannot write file: " << path << file.errorString();
        return false;
    }
    // An empty set means "not given", so it cannot be used to ask for a file without any rights.
    if (permissions != QFileDevice::Permissions()) {
        file.setPermissions(permissions);
    }
    if (file.write(content) != content.size()) {
        l.error(nullptr) << "Cannot write file: " << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    return commitWhole(&file);
}

namespace {
// Drops the last character, both halves of a surrogate pair.
void chopCharacter(QString* text)
{
    text->chop(1);
    // A character outside the basic plane takes two units: dropping the low half leaves the high
    // half last, and it must go too.
    if (!text->isEmpty() && text->at(text->size() - 1).isHighSurrogate()) {
        text->chop(1);
    }
}

// At most `units` UTF-16 units of `text`, never half a surrogate pair.
QString leftWhole(const QString& text, int units)
{
    if (text.size() <= units) {
        return text;
    }
    // Takes one unit too many and drops the last character. For "ab" plus an emoji and a limit of
    // 3, the four units taken shrink to "ab", not to "ab" and half a pair.
    QString left = text.left(units + 1);
    chopCharacter(&left);
    return left;
}

// The n-th name tried for `name`: itself, then "base (n).suffix", shortened to fit a file name.
QString numberedName(const QString& name, int n)
{
    if (n == 1) {
        return FileUtils::fitName(name);
    }
    // Only a dot after the first character starts a suffix: "report.txt" gives "report (2).txt",
    // while ".profile" gives ".profile (2)". The number goes in the tail, which fitName() shortens
    // last.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return FileUtils::fitName(dot > 0 ? name.left(dot) : name,
        QStringLiteral(" (%1)").arg(n) + (dot > 0 ? name.mid(dot) : QString()));
}

// A read-only descriptor is enough for syncing, and it is the only kind a folder can be opened
// with.
bool syncWith(const QString& path, int (*sync)(int))
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = sync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// The limit is in encoded bytes, so the size is measured again after each cut. With 300 letters
// "a" and the tail " (2).txt", the head is first cut to 248 and then to 240, which with the 8
// bytes of the tail makes 248.
QString FileUtils::fitName(const QString& base, const QString& tail)
{
    // No character takes less than a byte: cut to that many units first, so the loops below run
    // a bounded number of times whatever the length given.
    QString head = leftWhole(base, kMaxNameBytes);
    QString end = leftWhole(tail, kMaxNameBytes);
    while (!head.isEmpty() && QFile::encodeName(head + end).size() > kMaxNameBytes) {
        chopCharacter(&head);
    }
    // Runs only once the head is used up and the tail alone is still too long.
    while (!end.isEmpty() && QFile::encodeName(head + end).size() > kMaxNameBytes) {
        chopCharacter(&end);
    }
    return head + end;
}

bool FileUtils::createFreshFile(const QString& folder, const QString& name, QString* path)
{
    // Bounded, so a folder full of numbered copies ends in an error instead of a long walk.
    const int kMaxTries = 1000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString candidate = QDir(folder).filePath(numberedName(name, n));
        // O_EXCL: the name is ours only if nobody had it, also a file made a moment ago.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            *path = candidate;
            return true;
        }
        // Only a taken name is worth another number; a missing folder or lacking rights would fail
        // the same way each time.
        if (errno != EEXIST) {
            l.error(nullptr) << "Cannot create" << candidate << ::strerror(errno);
            return false;
        }
    }
    l.error(nullptr) << "No free name for" << name << "in" << folder;
    return false;
}

bool FileUtils::syncToDisk(const QString& path)
{
    return syncWith(path, ::fsync);
}

bool FileUtils::syncFileSystem(const QString& path)
{
    // The descriptor only tells syncfs() which file system is meant, so any file or folder on it
    // that can be opened will do.
    return syncWith(path, ::syncfs);
}
