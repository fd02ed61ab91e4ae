// Received HTML through the sanitiser: what it writes must come out of a second pass unchanged
// (the view parses exactly what was checked) and hold none of the dropped elements outside the
// raw text of a kept style sheet; no style sheet or style attribute it writes may import
// another sheet or name an address other than an inline image ("cid:"), since the
// rich-text engine loads such addresses from the local disk. The text the client keeps of a message
// (HtmlText) is the text of what the sanitiser writes: what the view shows. What it writes is
// balanced: every end tag closes the element opened last, and every element opened is closed, so
// the message cannot close an element the client puts it in; no link is written inside a link.
#include "fuzzsupport.h"
#include "html/htmlelements.h"
#include "html/htmltokenizer.h"
#include "mime/htmltext.h"
#include "ui/common/htmlsanitizer.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

namespace {
bool loadsSomething(const QString& css)
{
    static const QRegularExpression kLoading(
        QStringLiteral("@import|url\\([\\s'\"]*+(?!cid:)"), QRegularExpression::CaseInsensitiveOption);
    return css.contains(kLoading);
}

// Balanced, and no link written inside a link.
bool isBalanced(const QString& markup)
{
    QVector<const HtmlElement*> open;
    int links = 0;
    HtmlTokenizer tokens(markup);
    for (HtmlTokenizer::Token token = tokens.next(); token.type != HtmlTokenizer::EndOfText; token = tokens.next()) {
        if (token.type == HtmlTokenizer::Text) {
            continue;
        }
        if (!token.element || token.element->is(HtmlElement::Void) || token.element->is(HtmlElement::RawText)) {
            // Only the view's elements are written, their end tags with them.
            if (!token.element || token.type == HtmlTokenizer::EndTag) {
                return false;
            }
            continue;
        }
        const bool link = qstrcmp(token.element->name, "a") == 0;
        if (token.type == HtmlTokenizer::StartTag) {
            if (link && links++ > 0) {
                return false;
            }
            open.append(token.element);
        } else if (open.isEmpty() || open.takeLast() != token.element) {
            return false;
        } else {
            links -= link ? 1 : 0;
        }
    }
    return open.isEmpty();
}

// The style attributes of the tags in text outside style sheets, as the view reads them.
QStringList styleAttributes(const QString& markup)
{
    static const QRegularExpression kStyle(QStringLiteral(" style=\"([^\"]*)\""));
    QStringList result;
    for (int open = markup.indexOf(QLatin1Char('<')); open >= 0; open = markup.indexOf(QLatin1Char('<'), open + 1)) {
        const int close = markup.indexOf(QLatin1Char('>'), open);
        const QString tag = markup.mid(open, close < 0 ? -1 : close - open);
        auto match = kStyle.globalMatch(tag);
        while (match.hasNext()) {
            QString value = match.next().captured(1);
            value.replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&#39;"), QLatin1String("'"))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            result << value;
        }
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList kDropped = {
        QStringLiteral("<script"), QStringLiteral("<iframe"), QStringLiteral("<frame"),
        QStringLiteral("<object"), QStringLiteral("<embed"), QStringLiteral("<applet"),
        QStringLiteral("<svg"), QStringLiteral("<math"), QStringLiteral("<base"),
        QStringLiteral("<meta"), QStringLiteral("<link"), QStringLiteral("<form"),
        QStringLiteral("<noscript"), QStringLiteral("<template"),
    };
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString once = HtmlSanitizer::sanitize(input);
    if (HtmlSanitizer::sanitize(once) != once) {
        std::abort();
    }
    if (!isBalanced(once)) {
        std::fprintf(stderr, "htmlsanitizer oracle: an end tag closes what was not opened, an element stays open, or a "
                             "link is in a link\n");
        std::abort();
    }
    if (HtmlText::plainText(once) != HtmlText::plainText(input)) {
        std::fprintf(stderr, "htmlsanitizer oracle: the kept text is not the text of the sanitised HTML\n");
        std::abort();
    }
    QString outside = once;
    for (int start = outside.indexOf(QLatin1String("<style"), 0, Qt::CaseInsensitive); start >= 0;
         start = outside.indexOf(QLatin1String("<style"), start + 1, Qt::CaseInsensitive)) {
        // A style sheet ends only at "</style" followed by a space, "/" or ">".
        static const QRegularExpression kEnd(
            QStringLiteral("</style[\\t\\n\\f\\r />]"), QRegularExpression::CaseInsensitiveOption);
        // The tag itself stays, for its attributes to be read below.
        const int sheet = outside.indexOf(QLatin1Char('>'), start) + 1;
        if (sheet == 0) {
            break;
        }
        const int end = outside.indexOf(kEnd, sheet);
        const int length = (end < 0 ? outside.size() : end) - sheet;
        if (loadsSomething(outside.mid(sheet, length))) {
            std::abort();
        }
        outside.remove(sheet, length);
    }
    for (const QString& style : styleAttributes(outside)) {
        if (loadsSomething(style)) {
            std::abort();
        }
    }
    const QString lower = outside.toLower();
    for (const QString& tag : kDropped) {
        if (lower.contains(tag)) {
            std::abort();
        }
    }
    const QString escaped = HtmlSanitizer::escape(input);
    for (const QChar c : { QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('\'') }) {
        if (escaped.contains(c)) {
            std::abort();
        }
    }
    return 0;
}
