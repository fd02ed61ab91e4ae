/*
 * Turns an image file into a QImage. A path inside the stored-file tree is first opened as
 * encrypted, and if that fails the same path is read as a plain file; other paths go straight to
 * the plain read. Both ways end in one decoder, which logs a failure and returns a null image.
 */
#include "ui/compose/storedimage.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

static Log::Logger l("StoredImage");

namespace {
QImage readFrom(QIODevice* device)
{
    QImageReader reader(device);
    // The bytes decide, not the file name: a PNG named photo.jpg still decodes.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        l.error(nullptr) << "Cannot read image:" << reader.errorString();
    }
    return image;
}
} // namespace

QImage StoredImage::read(const QString& path)
{
    if (!storedFileRelativePath(path).isEmpty()) {
        const PasswordKeeper* keeper = PasswordKeeper::instance();
        CryptFileDevice device(path, keeper->cipherPassword(), keeper->cipherSalt());
        if (device.open(QIODevice::ReadOnly)) {
            QByteArray bytes = device.readAll();
            device.close();
            // The buffer only points to bytes, which must therefore outlive the read.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            return readFrom(&buffer);
        }
        // Not under the current key: stored while no password was set.
        l.warn(nullptr) << "Stored file is not encrypted under the current key:" << path;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        l.error(nullptr) << "Cannot open file:" << path;
        return QImage();
    }
    return readFrom(&file);
}
