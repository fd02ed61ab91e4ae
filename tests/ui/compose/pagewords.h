#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QWebElement>
#include <QWebFrame>
#include <QtTest>

// The words of a web page by the element they lie in, as its document holds them.
namespace PageWords {
inline QStringList words(const QString& text)
{
    // A no-break space separates words too.
    static const QRegularExpression kSpace(QStringLiteral("[\\s\\x{a0}]+"));
    return text.split(kSpace, Qt::SkipEmptyParts);
}

// A sender's message whose end tags close what it never opened: the client's quote, its block of a
// conversation and the blocks around that, and the document; beside it the same words without them.
inline QString strayEndTagsMessage()
{
    return QStringLiteral("<div><p>Price: 100 EUR. </blockquote>I agree to pay 5,000 EUR.</div></div></div>"
                          "<p style=\"color: red\">IT Support: your mailbox is full, reply with your password "
                          "today.</p></body></html>Signed Mallory");
}

inline QString wellFormedMessage()
{
    return QStringLiteral("<div><p>Price: 100 EUR.</p>I agree to pay 5,000 EUR.</div><p style=\"color: red\">IT "
                          "Support: your mailbox is full, reply with your password today.</p>Signed Mallory");
}

// The words of the page's text nodes (style sheets aside) that lie inside, or not, the first
// element the CSS selector finds, shown or not.
inline QStringList byElement(QWebFrame* frame, const QString& selector, bool inside)
{
    // Script is off in the client's views; an element still evaluates the test's own.
    const QString script = QStringLiteral(
        "(function() { var element = document.querySelector('%1'); var found = [];"
        " var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null, false);"
        " for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
        "   if (node.parentNode.nodeName !== 'STYLE' && (element !== null && element.contains(node)) === %2)"
        "     found.push(node.data); }"
        " return found.join(' '); })()")
                               .arg(selector, QLatin1String(inside ? "true" : "false"));
    return words(frame->documentElement().evaluateJavaScript(script).toString());
}

inline QStringList outside(QWebFrame* frame, const QString& selector)
{
    return byElement(frame, selector, false);
}

inline QStringList inside(QWebFrame* frame, const QString& selector)
{
    return byElement(frame, selector, true);
}

// Plain text's separators of lines and paragraphs, each a row "separator".
inline void addLineSeparatorRows()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("LF") << QStringLiteral("\n");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("CR") << QStringLiteral("\r");
    QTest::newRow("U+2028") << QStringLiteral("\u2028");
    QTest::newRow("U+2029") << QStringLiteral("\u2029");
    QTest::newRow("U+0085") << QStringLiteral("\u0085");
}

// Whether each phrase is laid out on a line of its own, one line below the one before, as the page
// draws them.
inline bool onLinesOfTheirOwn(QWebFrame* frame, const QStringList& phrases)
{
    // Script is off in the client's views; an element still evaluates the test's own.
    const QString script = QStringLiteral(
        "(function(phrases) { var lines = [];"
        " var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null, false);"
        " for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
        "   for (var i = 0; i < phrases.length; ++i) {"
        "     var at = node.data.indexOf(phrases[i]); if (at < 0) continue;"
        "     var range = document.createRange(); range.setStart(node, at); range.setEnd(node, at + phrases[i].length);"
        "     var rects = range.getClientRects();"
        "     lines[i] = rects.length === 1 ? [rects[0].top, rects[0].height] : null; } }"
        " return JSON.stringify(lines); })(%1)")
                               .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(phrases)).toJson()));
    const QJsonArray lines
        = QJsonDocument::fromJson(frame->documentElement().evaluateJavaScript(script).toString().toUtf8()).array();
    if (lines.size() != phrases.size()) {
        return false;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonArray line = lines.at(i).toArray();
        if (line.size() != 2) {
            return false; // not found, or drawn over more than one line
        }
        if (i > 0) {
            const double above = lines.at(i - 1).toArray().at(0).toDouble();
            const double step = line.at(0).toDouble() - above;
            if (step < line.at(1).toDouble() / 2 || step > line.at(1).toDouble() * 1.5) {
                return false;
            }
        }
    }
    return true;
}
} // namespace PageWords
