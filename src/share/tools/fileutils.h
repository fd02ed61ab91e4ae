#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class QSaveFile;

class FileUtils
{
public:
    // Removes the folder and everything in it; true also when there is no such folder.
    static bool removeDir(const QString& path);

    // Drops the first `count` bytes of the file. Returns `count`, or 0 when the
    // file does not exist or could not be rewritten (then it is left as it was).
    static qint64 truncateFileBegin(const QString& path, qint64 count);

    // The whole content of a regular file; false when it cannot be opened or read to its end.
    static bool readAll(const QString& path, QByteArray* content);

    // The user's data is for the user alone: folders 0700, files 0600.
    // Makes the folder (not its parents) with mode 0700; true also when it exists.
    static bool makeOwnerOnlyDir(const QString& path);
    // Creates an empty file with mode 0600 unless it exists. Writers that keep an
    // existing file's mode (QSettings, QSaveFile, SQLite) then write it owner-only.
    static bool makeOwnerOnlyFile(const QString& path);
    // Takes group and other permissions away from the folder and every folder in it.
    static bool restrictDirTree(const QString& path);

    // Puts what was written to an open QSaveFile in place only when all of it reached the disk:
    // write() buffers, so a full disk shows only in flush(), and commit() alone would rename the
    // cut file over the old one. On failure the old file stays and the temporary one goes.
    static bool commitWhole(QSaveFile* file);
    // The whole content in place of the file's, or nothing changed; `permissions`, when given,
    // are set before any content is written.
    static bool writeWhole(const QString& path, const QByteArray& content,
        QFileDevice::Permissions permissions = QFileDevice::Permissions());

    // The longest file name a file of ours may get, in bytes of the file system's encoding: a name
    // has at most 255, and QSaveFile first writes "<name>.XXXXXX" beside the file.
    static const int kMaxNameBytes = 248;
    // `base` followed by `tail`, cut to kMaxNameBytes: from the end of `base` first, then of `tail`,
    // and only between whole characters.
    static QString fitName(const QString& base, const QString& tail = QString());

    // Creates an empty file in `folder` under `name`, or, when that is taken, under the first free
    // "base (2).suffix", "base (3).suffix", ... (shortened to fit); never over an existing file. The new file's path
    // goes to `path`. False when no file could be created (nothing is left behind then).
    static bool createFreshFile(const QString& folder, const QString& name, QString* path);

    // Writes the file's content, or the folder's entries (after a rename into it), through to the disk.
    static bool syncToDisk(const QString& path);
    // Writes everything written so far on the file system that holds `path` through to the disk.
    static bool syncFileSystem(const QString& path);
};
