#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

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

// The same for the page a view shows, rendered at the view's size.
inline int underlinePixels(QWebView* view)
{
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->page()->mainFrame()->render(&painter);
    painter.end();
    return underlinePixels(image);
}
