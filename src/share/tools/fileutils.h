#pragma once

#include <QByteArray>
#include <QString>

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
};
