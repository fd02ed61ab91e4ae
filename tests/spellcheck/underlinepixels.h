#pragma once

#include <QColor>
#include <QImage>

// The red pixels of a rendered page: the wavy lines under misspelled words.
inline int underlinePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 100 && c.blue() < 100 ? 1 : 0;
        }
    }
    return count;
}
