/*
 * Converts between a stored file's name and its relative path, giving an empty string for input
 * that fails its check.
 */
#include "database/storedfilepath.h"

#include "utils.h"

QString generateRelative(const QString& name)
{
    if (!isStoredFileName(name)) {
        return QString();
    }
    return QStringLiteral("%1/%2/%3").arg(name.at(0)).arg(name.at(1)).arg(name);
}

QString parseRelative(const QString& relativePath)
{
    if (!isStoredFileRelativePath(relativePath)) {
        return QString();
    }
    // The two one-character directories and their slashes take 4 characters, as in "a/b/".
    return relativePath.mid(4);
}
