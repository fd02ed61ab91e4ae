// Received HTML through the sanitiser: what it writes must come out of a second pass unchanged
// (the view parses exactly what was checked) and hold none of the dropped elements outside the
// raw text of a kept style sheet; no style sheet or style attribute it writes may import
// another sheet or name an address other than an inline image ("cid:"), since the
// rich-text engine loads such addresses from the local disk. The text the client keeps of a message
// (HtmlText) is the text of what the sanitiser writes: what the view shows. What it writes is
// balanced: every end tag closes the element opened last, and every element opened is closed, so
// the message cannot close an element the client puts it in; no link is written inside a link. In a
// box the markup is the same, the box around it and the style sheets' rules aside; every rule
// applies only inside the box (its selectors begin with the box's id), only @media and @supports
// stand among them, and nothing, there or in a style attribute, is placed fixed: read with the
// style sheets' own tokenizer, independently of the writer.
#include "fuzzsupport.h"
#include "html/csstokenizer.h"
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

const char kBox[] = "box";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "htmlsanitizer oracle: %s\n", what);
    std::abort();
}

// Every rule of the sheet applies inside the box alone, and nothing of it is placed fixed.
bool isConfined(const QString& sheet)
{
    CssTokenizer tokens(sheet);
    // Rule lists (true) and declaration blocks (false) open around the token.
    QVector<bool> open { true };
    bool selectorStart = true; // where a selector may begin, in a rule list
    int parentheses = 0;
    QVector<CssToken> last; // of the declaration being read, blanks left out
    for (CssToken t = tokens.next(); t.type != CssToken::EndOfText; t = tokens.next()) {
        if (open.isEmpty()) {
            return false;
        }
        if (open.last()) {
            if (t.type == CssToken::Whitespace) {
                continue;
            }
            if (t.type == CssToken::CloseCurly && selectorStart) {
                open.removeLast();
                continue;
            }
            if (t.type == CssToken::AtKeyword && selectorStart) {
                if (t.name() != QLatin1String("media") && t.name() != QLatin1String("supports")) {
                    return false;
                }
                for (t = tokens.next(); t.type != CssToken::OpenCurly; t = tokens.next()) {
                    if (t.type == CssToken::EndOfText || t.type == CssToken::Semicolon || t.type == CssToken::CloseCurly) {
                        return false;
                    }
                }
                open.append(true);
                continue;
            }
            if (selectorStart) {
                // "#box" and a blank begin every selector.
                if (t.type != CssToken::Hash || t.value != QLatin1String(kBox) || tokens.next().type != CssToken::Whitespace) {
                    return false;
                }
                selectorStart = false;
                continue;
            }
            if (t.type == CssToken::OpenParen || t.type == CssToken::Function) {
                ++parentheses;
            } else if (t.type == CssToken::CloseParen) {
                --parentheses;
            } else if (t.type == CssToken::Comma && parentheses == 0) {
                while ((t = tokens.next()).type == CssToken::Whitespace) { }
                if (t.type != CssToken::Hash || t.value != QLatin1String(kBox) || tokens.next().type != CssToken::Whitespace) {
                    return false;
                }
            } else if (t.type == CssToken::OpenCurly) {
                if (parentheses != 0) {
                    return false;
                }
                open.append(false);
                last.clear();
            } else if (t.type == CssToken::CloseCurly || t.type == CssToken::Semicolon || t.type == CssToken::EndOfText) {
                return false;
            }
            continue;
        }
        if (t.type == CssToken::OpenCurly) {
            return false;
        }
        if (t.type == CssToken::CloseCurly || t.type == CssToken::Semicolon) {
            if (last.size() >= 3 && last.at(0).name() == QLatin1String("position") && last.at(2).name() == QLatin1String("fixed")) {
                return false;
            }
            last.clear();
            if (t.type == CssToken::CloseCurly) {
                open.removeLast();
                selectorStart = true;
            }
        } else if (t.type != CssToken::Whitespace) {
            if (t.type == CssToken::Function && t.name() == QLatin1String("var")) {
                return false;
            }
            last.append(t);
        }
    }
    return open.size() == 1 && selectorStart;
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
// Nothing of what the view drops stands outside style sheets, no sheet or style attribute loads
// anything, and in a box every sheet is confined to it. Returns the markup without the sheets'
// rules.
QString checkMarkup(const QString& markup, bool inBox)
{
    static const QStringList kDropped = {
        QStringLiteral("<script"), QStringLiteral("<iframe"), QStringLiteral("<frame"),
        QStringLiteral("<object"), QStringLiteral("<embed"), QStringLiteral("<applet"),
        QStringLiteral("<svg"), QStringLiteral("<math"), QStringLiteral("<base"),
        QStringLiteral("<meta"), QStringLiteral("<link"), QStringLiteral("<form"),
        QStringLiteral("<noscript"), QStringLiteral("<template"),
    };
    QString outside = markup;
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
        if (inBox && !isConfined(outside.mid(sheet, length))) {
            fail("a rule of a style sheet in a box reaches outside it");
        }
        outside.remove(sheet, length);
    }
    for (const QString& style : styleAttributes(outside)) {
        if (loadsSomething(style)) {
            std::abort();
        }
        // Declarations read as a rule's in a box.
        if (!isConfined(QLatin1Char('#') + QLatin1String(kBox) + QLatin1String(" p{") + style + QLatin1Char('}'))) {
            fail("a style attribute places its element fixed");
        }
    }
    const QString lower = outside.toLower();
    for (const QString& tag : kDropped) {
        if (lower.contains(tag)) {
            std::abort();
        }
    }
    return outside;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString once = HtmlSanitizer::sanitize(input);
    if (HtmlSanitizer::sanitize(once) != once) {
        std::abort();
    }
    if (!isBalanced(once)) {
        fail("an end tag closes what was not opened, an element stays open, or a link is in a link");
    }
    if (HtmlText::plainText(once) != HtmlText::plainText(input)) {
        fail("the kept text is not the text of the sanitised HTML");
    }
    // In a box the markup is the same but for the box around it and the style sheets' rules.
    static const QString kEmptyBox = HtmlSanitizer::sanitizeInBox(QString(), QLatin1String(kBox));
    static const int kContentAt = kEmptyBox.indexOf(QLatin1String("</div>"));
    const QString boxed = HtmlSanitizer::sanitizeInBox(input, QLatin1String(kBox));
    const int boxEnd = kEmptyBox.size() - kContentAt;
    if (!boxed.startsWith(kEmptyBox.left(kContentAt)) || !boxed.endsWith(kEmptyBox.mid(kContentAt))
        || checkMarkup(once, false) != checkMarkup(boxed.mid(kContentAt, boxed.size() - kContentAt - boxEnd), true)) {
        fail("in a box the markup differs in more than its style sheets");
    }
    const QString escaped = HtmlSanitizer::escape(input);
    for (const QChar c : { QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('\'') }) {
        if (escaped.contains(c)) {
            std::abort();
        }
    }
    return 0;
}

