#pragma once

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWebElement>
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

// The page a view shows, rendered at the view's size.
inline QImage renderedPage(QWebView* view)
{
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->page()->mainFrame()->render(&painter);
    painter.end();
    return image;
}

inline int underlinePixels(QWebView* view)
{
    return underlinePixels(renderedPage(view));
}

// Whether a word (its first whole occurrence) of the page a view shows has its wavy line: red
// under at least half of its width. False when the page does not show the word.
inline bool isUnderlined(QWebView* view, const QString& word)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray { word }).toJson(QJsonDocument::Compact));
    const QStringList box = view->page()
                                ->mainFrame()
                                ->documentElement()
                                .evaluateJavaScript(QStringLiteral(
                                    "(function(word) { var pattern = new RegExp('\\\\b' + word + '\\\\b');"
                                    " var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null, false);"
                                    " for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
                                    "  var found = pattern.exec(node.data); if (!found) continue;"
                                    "  var range = document.createRange(); range.setStart(node, found.index);"
                                    "  range.setEnd(node, found.index + word.length); var r = range.getBoundingClientRect();"
                                    "  return [r.left, r.top, r.width, r.height].join(' '); }"
                                    " return ''; })(%1[0]);")
                                                        .arg(literal))
                                .toString()
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (box.size() != 4) {
        return false;
    }
    // The line lies along the bottom of the word's box, partly below it.
    const QRect rect(qRound(box[0].toDouble()), qRound(box[1].toDouble()), qRound(box[2].toDouble()),
        qRound(box[3].toDouble()) + 4);
    return rect.width() > 0 && underlinePixels(renderedPage(view).copy(rect)) >= rect.width() / 2;
}
