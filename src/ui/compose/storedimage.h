#pragma once

#include <QImage>
#include <QString>

// Images kept in the stored-file tree are encrypted under the application
// password; this reads one as a picture. Other files are read as they are.
class StoredImage
{
public:
    // A null image when the file cannot be read or is no picture.
    static QImage read(const QString& path);
};
