#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The temporary folders of opened attachments and inline images, under the
// platform's temporary folder. The base folder is named for the user (the
// temporary folder is usually shared by every user of the machine) and every
// level is the user's alone: made with mode 0700, owned by the user and never
// reached through a symbolic link. A level that fails these checks is refused
// and the path asked for comes back empty, so nothing is ever written through
// a folder another user controls.
class TempFolders
{
public:
    // "<temp>/BrevantMailClient-<uid>", without a trailing "/"; not created here.
    static QString basePath();

    // The folders, created when missing and checked, each with a trailing "/";
    // empty when a level is refused or cannot be made.
    static QString imagesDir();
    static QString attachmentsDir();
    // The folder of one opened attachment: the attachments folder and the
    // stored file's name (a stored-file relative path "C0/C1/NAME"), created
    // and checked; empty for any other relative path.
    static QString attachmentDir(const QString& relativePath);
    // The opened copy of an attachment in that folder: its display name made a
    // safe base name, or the stored name when nothing of the display name is left.
    static QString attachmentPath(const QString& relativePath, const QString& displayName);

    // A file name that stays inside its folder and that a save dialog and the
    // file systems users save to (FAT, NTFS, network shares) take as it is: path
    // separators, the characters those refuse or read specially ('"' * ? < > | :),
    // control, format (of any plane) and separator characters and lone halves of
    // pairs each become '_'; leading dots and blanks go, a leading '~' becomes '_',
    // and dots and blanks at the end go. A long name is cut before a short
    // extension, which stays. An empty result gives `fallback`.
    static QString safeFileName(const QString& name, const QString& fallback);

    // Makes `path` (its parent must exist) or accepts it when it is already a
    // folder of the user's own, not a symbolic link and with no access for
    // group or others (looser modes of the user's own folder are closed).
    static bool ensurePrivateDir(const QString& path);
    // The same checks without making the folder.
    static bool isPrivateDir(const QString& path);

    // Removes both folders with their content (at the end of the run).
    static void removeAll();
    // Removes what both folders hold that was last written before `time`: the decrypted copies an
    // earlier run left (a crash skips removeAll), not those of the running one.
    static void removeOlderThan(const QDateTime& time);

private:
    // Runs `act` on each of the two folders that is the user's own; a link in a folder's place goes.
    static void forEachOwnFolder(const std::function<void(const QString&)>& act);
    static void removeWrittenBefore(const QString& folder, const QDateTime& time);
};
