#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A square PNG picture of one colour, for stored images and remote images served by a stub.
inline QByteArray pngBytes(Qt::GlobalColor color, int size = 4)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
