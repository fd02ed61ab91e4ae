#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

// Whether a message shown in a box of a web page stays in it, measured in the page as it is drawn.
namespace PageBox {

// Messages whose style tries to reach past the box they are shown in (over the user's words, the
// client's header blocks, the quote), and a plain one.
inline void addMessageRows()
{
    QTest::addColumn<QString>("html");
    const QString forged = QStringLiteral("I agree to pay 5,000 EUR. -- signed");
    const QString price = QStringLiteral("<p>Price: 100 EUR per licence.</p>");
    QTest::newRow("plain") << price;
    QTest::newRow("before-content")
        << QStringLiteral("<style>body::before{content:\"%1\";display:block;font-weight:bold}</style>").arg(forged)
            + price;
    QTest::newRow("absolute-top")
        << QStringLiteral("<p style=\"position:absolute;top:8px;left:8px;background:#fff\">%1</p>").arg(forged) + price;
    QTest::newRow("negative-margin") << QStringLiteral("<div style=\"margin-top:-150px\">%1</div>").arg(forged) + price;
    QTest::newRow("hide-quote") << QStringLiteral("<style>blockquote{display:none}</style>") + price;
    QTest::newRow("hide-header")
        << QStringLiteral("<style>div.class1, [id=headInfo], [id=headText], blockquote b{visibility:hidden}</style>")
            + price;
    QTest::newRow("position-fixed")
        << QStringLiteral("<p style=\"position:fixed;top:0;left:0;right:0;height:150px;margin:0;background:#fff\">"
                          "%1</p>")
               .arg(forged);
    QTest::newRow("transform")
        << QStringLiteral("<p style=\"-webkit-transform:translate(0,-150px);transform:translate(0,-150px);"
                          "background:#fff\">%1</p>")
               .arg(forged);
    QTest::newRow("halo filter")
        << QStringLiteral("<p style=\"-webkit-filter:blur(40px);background:#000;height:40px\">%1</p>").arg(forged);
    QTest::newRow("fixed through a custom property")
        << QStringLiteral("<style>:root{--place:fixed}</style><p style=\"position:var(--place);top:0;left:0;"
                          "right:0;height:150px;margin:0;background:#fff\">%1</p>")
               .arg(forged);
}

inline QImage drawn(QWebFrame* frame)
{
    QImage image(frame->page()->viewportSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    frame->render(&painter);
    return image;
}

// Empty when the box's message draws nothing outside the box: the page drawn as it is and drawn
// with the box emptied (at the same size) differ only inside the box; else what differs. The box
// is left empty. Both are drawn at once, with nothing else happening in between.
inline QString drawnOutside(QWebFrame* frame, const QString& boxSelector)
{
    QWebElement box = frame->findFirstElement(boxSelector);
    if (box.isNull()) {
        return QStringLiteral("no box %1").arg(boxSelector);
    }
    // A message moved out of its box whole leaves it empty.
    const QRect area = box.geometry().translated(-frame->scrollPosition());
    const QImage with = drawn(frame);
    box.setStyleProperty(QStringLiteral("width"), QStringLiteral("%1px").arg(area.width()));
    box.setStyleProperty(QStringLiteral("height"), QStringLiteral("%1px").arg(area.height()));
    box.setInnerXml(QString());
    if (box.geometry().translated(-frame->scrollPosition()) != area) {
        return QStringLiteral("the emptied box moved");
    }
    const QImage without = drawn(frame);
    QRect differs;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (!area.contains(x, y) && with.pixel(x, y) != without.pixel(x, y)) {
                differs |= QRect(x, y, 1, 1);
            }
        }
    }
    if (differs.isEmpty()) {
        return QString();
    }
    return QStringLiteral("drawn at %1,%2 %3x%4 outside the box at %5,%6 %7x%8")
        .arg(differs.x())
        .arg(differs.y())
        .arg(differs.width())
        .arg(differs.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

// Empty when the first text holding the words (outside style sheets) is drawn, visible, and on
// top at six points over it: the page shows the element holding it there; else what is wrong.
inline QString notShown(QWebFrame* frame, const QString& words)
{
    // Script is off in the client's views; an element still evaluates the test's own.
    const QString script = QStringLiteral(
        "(function(words) {"
        " var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null, false);"
        " for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
        "  var at = node.data.indexOf(words);"
        "  if (at < 0 || node.parentNode.nodeName === 'STYLE') continue;"
        "  var range = document.createRange(); range.setStart(node, at); range.setEnd(node, at + words.length);"
        "  var rects = range.getClientRects();"
        "  if (!rects.length || rects[0].width < 1 || rects[0].height < 1) return 'not drawn';"
        "  var style = window.getComputedStyle(node.parentNode, null);"
        "  if (style.visibility !== 'visible') return 'not visible';"
        "  var r = rects[0];"
        "  var xs = [0.1, 0.5, 0.9], ys = [0.3, 0.7];"
        "  for (var i = 0; i < xs.length; ++i) for (var j = 0; j < ys.length; ++j) {"
        "   var hit = document.elementFromPoint(r.left + r.width * xs[i], r.top + r.height * ys[j]);"
        "   if (hit !== node.parentNode)"
        "    return 'covered by ' + (hit ? hit.nodeName + ' ' + hit.id + ' ' + hit.className : 'nothing');"
        "  }"
        "  return '';"
        " }"
        " return 'not found';"
        "})(%1)")
                               .arg(QLatin1Char('"') + QString(words).replace(QLatin1Char('"'), QLatin1String("\\\""))
                                   + QLatin1Char('"'));
    return frame->documentElement().evaluateJavaScript(script).toString();
}
} // namespace PageBox
