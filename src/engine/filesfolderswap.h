#pragma once

#include <QString>
#include <QStringList>

// Puts the folder of re-encrypted stored files ("files_") in the place of
// "files". Nothing is lost: files left in "files" (passed over by the
// re-encryption, or named by no row) are moved into "files_" first, and the
// two folders are then exchanged in one step, so the data folder is never
// without a "files" folder. A run cut short at any point is finished by the
// next one.
class FilesFolderSwap
{
public:
    // Does nothing when there is no "files_" folder. False when something was
    // left for the next run (logged).
    static bool run();

private:
    static void removeTempCopies(const QString& root);
    static QStringList entriesBelow(const QString& root);
    static bool mergeInto(const QString& from, const QString& to);
    // The path that holds the old folder afterwards; empty on failure.
    static QString exchange(const QString& files, const QString& temp);
    static void removeEmptyFolders(const QString& root);
};
