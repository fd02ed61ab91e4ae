/*
 * Replaces the "files" folder with the folder of re-encrypted files and then clears away the
 * emptied old one. run() keeps no record of its progress: which of the three folders exist, and
 * whether they hold entries, tells it where an earlier run stopped. On a full pass it drops
 * unfinished copies, merges what is left in "files" into the new folder, exchanges the two and
 * removes the empty folders that remain. The merge has to succeed for each entry before the
 * exchange, because afterwards the old folder is only stripped of empty folders.
 */
#include "engine/filesfolderswap.h"

#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

static Log::Logger l("MigrationWorker");

namespace {

const char kFilesDirName[] = "files";
const char kOldFilesDirName[] = "files.old";
const char kTempSuffix[] = ".temp";

// lstat: a link is never taken for the folder it points to.
bool isRealDir(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Because lstat does not follow links, a dangling link counts as an entry too, so a name taken by
// one is not mistaken for a free one.
bool entryExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// rename() replaces a file at the target without asking, so callers make sure beforehand that the
// target name is free.
bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Creates the folders of a relative folder path below root, each owner-only.
bool makeFolders(const QString& root, const QString& relativeDir)
{
    QString path = root;
    // For "a/b" this asks for root/a and then root/a/b, parents first; an empty path makes nothing
    // and succeeds. Folders that exist already are asked for again, so makeOwnerOnlyDir() has to
    // accept them.
    for (const QString& part : relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (!FileUtils::makeOwnerOnlyDir(path)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool FilesFolderSwap::run()
{
    const QString signature = QStringLiteral("static bool FilesFolderSwap::run()");
    const QString data = brevantDataDirPath();
    // The names are appended without a separator, so the data folder path has to end in a slash.
    const QString files = data + QLatin1String(kFilesDirName);
    const QString temp = data + tempFilesDirName();
    const QString old = data + QLatin1String(kOldFilesDirName);
    if (isRealDir(old)) {
        removeEmptyFolders(old);
    }
    if (!isRealDir(temp)) {
        return true;
    }
    if (!entryExists(files)) {
        // A swap cut short between its two renames: the new folder is complete.
        const bool renamed = renamePath(temp, files);
        FileUtils::syncToDisk(data);
        if (!renamed) {
            l.error(nullptr) << signature << "Cannot rename" << temp;
        }
        return renamed;
    }
    // Has to come before the emptiness test: a folder holding nothing but unfinished copies then
    // counts as empty, and they are not put in place with the finished files.
    removeTempCopies(temp);
    if (entriesBelow(temp).isEmpty()) {
        // Nothing was re-encrypted, or the exchange is done and only the old folders are left.
        removeEmptyFolders(temp);
        return true;
    }
    if (!mergeInto(files, temp)) {
        l.error(nullptr) << signature << "files are left in" << files << "; the folders are not exchanged";
        return false;
    }
    // The path depends on the way taken: the temp path after a direct exchange, "files.old" after
    // two renames.
    const QString skeleton = exchange(files, temp);
    if (skeleton.isEmpty()) {
        l.error(nullptr) << signature << "Cannot put" << temp << "in the place of" << files;
        return false;
    }
    // Both names are entries of the data folder, so it is synced before the old folders are
    // removed.
    FileUtils::syncToDisk(data);
    l.debug(nullptr) << signature << "files folders exchanged";
    removeEmptyFolders(skeleton);
    return true;
}

void FilesFolderSwap::removeTempCopies(const QString& root)
{
    // Unfinished copies of the re-encryption: their sources are still in "files".
    const QString suffix = QLatin1String(kTempSuffix);
    for (const QString& relative : entriesBelow(root)) {
        // For "ab/1.temp" the check is made on "ab/1": a file that merely ends in the suffix,
        // without a stored file's path before it, is kept and carried over like the others.
        if (relative.endsWith(suffix) && isStoredFileRelativePath(relative.chopped(suffix.size()))) {
            QFile::remove(root + QLatin1Char('/') + relative);
        }
    }
}

QStringList FilesFolderSwap::entriesBelow(const QString& root)
{
    QStringList relatives;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Real folders are left out, so an empty list means a tree of folders only. A link to a
        // folder is listed as an entry, and the iterator does not descend into it.
        if (info.isDir() && !info.isSymLink()) {
            continue;
        }
        // Root must have no trailing slash: with "/d/files" (8 characters), "/d/files/ab/1" is cut
        // from index 9 and gives "ab/1".
        relatives << path.mid(root.size() + 1);
    }
    return relatives;
}

bool FilesFolderSwap::mergeInto(const QString& from, const QString& to)
{
    const QString signature = QStringLiteral("static bool FilesFolderSwap::mergeInto(const QString &, const QString &)");
    bool ok = true;
    QSet<QString> touched;
    // The list is complete before the first move, so the loop does not change a tree that is still
    // being walked. One failure does not end the loop; the rest is still moved, which leaves less
    // for the next run.
    for (const QString& relative : entriesBelow(from)) {
        const QString source = from + QLatin1Char('/') + relative;
        const QString target = to + QLatin1Char('/') + relative;
        const QString relativeDir = QFileInfo(relative).path();
        if (!entryExists(target)) {
            // QFileInfo gives "." as the folder of an entry directly below the root; it becomes an
            // empty path, for which no folder is made.
            if (!makeFolders(to, relativeDir == QLatin1String(".") ? QString() : relativeDir)
                || !renamePath(source, target)) {
                l.error(nullptr) << signature << "Cannot move" << relative;
                ok = false;
                continue;
            }
            touched << QFileInfo(source).path() << QFileInfo(target).path();
            l.trace(nullptr) << signature << "moved into the new files folder" << relative;
        } else if (isStoredFileRelativePath(relative)) {
            // The re-encrypted copy is there: this is its source, left by a run cut short.
            QFile::remove(source);
            touched << QFileInfo(source).path();
        } else {
            l.error(nullptr) << signature << "Cannot carry over" << relative << "; a file of that name is there";
            ok = false;
        }
    }
    // A set, so a folder that many files left or entered is synced once, after the last move.
    for (const QString& dir : qAsConst(touched)) {
        FileUtils::syncToDisk(dir);
    }
    return ok;
}

QString FilesFolderSwap::exchange(const QString& files, const QString& temp)
{
    const QByteArray filesName = QFile::encodeName(files);
    const QByteArray tempName = QFile::encodeName(temp);
    // RENAME_EXCHANGE swaps the two names in one step and needs both to exist.
    if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, filesName.constData(), RENAME_EXCHANGE) == 0) {
        return temp;
    }
    // These codes mean that the kernel or file system lacks the exchange; after another error two
    // plain renames are not tried.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return QString();
    }
    // No exchange on this file system: two renames. A crash between them
    // leaves only "files_", which the next run renames (see run()).
    const QString old = QFileInfo(files).path() + QLatin1Char('/') + QLatin1String(kOldFilesDirName);
    // A "files.old" that is still there was not empty when run() tried to remove it, so it is not
    // overwritten and the exchange fails.
    if (entryExists(old) || !renamePath(files, old)) {
        return QString();
    }
    if (!renamePath(temp, files)) {
        // Puts the old folder back, so that a failed second rename does not leave the data folder
        // without "files".
        renamePath(old, files);
        return QString();
    }
    return old;
}

void FilesFolderSwap::removeEmptyFolders(const QString& root)
{
    QStringList dirs;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        dirs << it.next();
    }
    // Deepest first; a folder that still holds anything stays.
    std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QDir parent;
    for (const QString& dir : qAsConst(dirs)) {
        // rmdir() refuses a folder that is not empty, so no file can be lost here.
        parent.rmdir(dir);
    }
    if (!parent.rmdir(root)) {
        l.warn(nullptr) << "static void FilesFolderSwap::removeEmptyFolders(const QString &)"
                        << "kept, not empty:" << root;
    }
}
