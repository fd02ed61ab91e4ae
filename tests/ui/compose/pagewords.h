#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QWebElement>
#include <QWebFrame>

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
} // namespace PageWords
