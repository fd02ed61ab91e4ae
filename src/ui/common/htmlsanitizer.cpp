#include "ui/common/htmlsanitizer.h"

#include "html/htmlbalancer.h"
#include "html/htmlelements.h"
#include "html/htmlformattingfilter.h"
#include "html/htmlreferences.h"
#include "html/htmltokenizer.h"

#include <QSet>

const char HtmlSanitizer::kIdPrefix[] = "msg-";

namespace {
QSet<QString> nameSet(const char* const* names)
{
    QSet<QString> result;
    for (; *names; ++names) {
        result.insert(QLatin1String(*names));
    }
    return result;
}

const char* const kKeptAttributes[] = { "abbr", "align", "alt", "axis", "background", "bgcolor", "border",
    "cellpadding", "cellspacing", "char", "charoff", "cite", "class", "clear", "color", "cols", "colspan",
    "compact", "coords", "datetime", "dir", "face", "frame", "headers", "height", "href", "hspace", "id", "lang",
    "name", "noshade", "nowrap", "rel", "rev", "rows", "rowspan", "rules", "scope", "shape", "size", "span", "src",
    "start", "style", "summary", "target", "title", "type", "valign", "value", "vspace", "width", nullptr };
const char* const kUrlAttributes[] = { "href", "src", "background", "cite", nullptr };
const char* const kUrlSchemes[] = { "http", "https", "ftp", "mailto", "cid", nullptr };
const char* const kImageDataTypes[] = { "data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg",
    "data:image/bmp", "data:image/webp", nullptr };
// Style sheet words that run code, bind behaviour or load from elsewhere in one engine or another.
// Addresses in a style sheet are loaded by the rich-text engine too, local files among them: only
// "url(cid:...)", an inline image of the message, is kept (see blockUrls()).
const char* const kActiveCssWords[] = { "expression", "javascript:", "vbscript:", "-moz-binding", "behavior",
    "behaviour", "@import", "image-set", nullptr };
const char kCssUrl[] = "url(";
const char kBlockedCssUrl[] = "blocked(";

struct Names
{
    QSet<QString> attributes = nameSet(kKeptAttributes);
    QSet<QString> urlAttributes = nameSet(kUrlAttributes);
    QSet<QString> schemes = nameSet(kUrlSchemes);
};

const Names& names()
{
    static const Names instance;
    return instance;
}

bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAttributeName(const QString& name)
{
    if (name.isEmpty() || !isAsciiLetter(name.at(0))) {
        return false;
    }
    for (const QChar c : name) {
        if (!isAsciiLetter(c) && !c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

// A URL as browsers read it before its scheme: control characters and blanks around it and tabs
// and line breaks inside it go. Other blanks and controls inside are part of it, percent-encoded
// as the URL standard encodes them ("My Files" is "My%20Files").
QString cleanUrl(const QString& value)
{
    int from = 0;
    int to = value.size();
    while (from < to && value.at(from).unicode() <= 0x20) {
        ++from;
    }
    while (to > from && value.at(to - 1).unicode() <= 0x20) {
        --to;
    }
    QString result;
    result.reserve(to - from);
    for (int i = from; i < to; ++i) {
        const ushort c = value.at(i).unicode();
        if (c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        if (c <= 0x20 || c == 0x7f) {
            result += QLatin1Char('%') + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            result += QChar(c);
        }
    }
    return result;
}

// The scheme of a lower-case URL; empty for a relative one.
QString urlScheme(const QString& lower)
{
    int end = 0;
    while (end < lower.size() && !QStringLiteral(":/?#\\").contains(lower.at(end))) {
        ++end;
    }
    return end < lower.size() && lower.at(end) == QLatin1Char(':') ? lower.left(end) : QString();
}

bool isAllowedUrl(const QString& url, bool imageSource)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("//")) || lower.startsWith(QLatin1String("\\"))
        || lower.startsWith(QLatin1String("/\\"))) {
        return false;
    }
    const QString scheme = urlScheme(lower);
    if (scheme.isEmpty()) {
        return true; // relative: a stored file or an anchor
    }
    if (names().schemes.contains(scheme)) {
        return true;
    }
    if (imageSource && scheme == QLatin1String("data")) {
        for (const char* const* type = kImageDataTypes; *type; ++type) {
            const QString prefix = QLatin1String(*type);
            if (lower.startsWith(prefix)
                && (lower.size() > prefix.size()
                    && (lower.at(prefix.size()) == QLatin1Char(';') || lower.at(prefix.size()) == QLatin1Char(',')))) {
                return true;
            }
        }
    }
    return false;
}

int nextCssUrl(const QString& css, int from)
{
    return css.indexOf(QLatin1String(kCssUrl), from, Qt::CaseInsensitive);
}

// Whether the "url(" at position opens an address other than "cid:".
bool isForeignCssUrl(const QString& css, int position)
{
    int i = position + int(qstrlen(kCssUrl));
    while (i < css.size() && (isHtmlSpace(css.at(i)) || css.at(i) == QLatin1Char('"') || css.at(i) == QLatin1Char('\''))) {
        ++i;
    }
    return !css.midRef(i).startsWith(QLatin1String("cid:"), Qt::CaseInsensitive);
}

bool hasForeignCssUrl(const QString& css)
{
    for (int at = nextCssUrl(css, 0); at >= 0; at = nextCssUrl(css, at + 1)) {
        if (isForeignCssUrl(css, at)) {
            return true;
        }
    }
    return false;
}

// "url(" of every address but "cid:" becomes "blocked(", which no engine loads. The
// replacement cannot join its neighbours into a new "url(".
void blockUrls(QString* css)
{
    QString result;
    result.reserve(css->size());
    int done = 0;
    for (int at = nextCssUrl(*css, 0); at >= 0; at = nextCssUrl(*css, at + 1)) {
        if (isForeignCssUrl(*css, at)) {
            result += css->midRef(done, at - done);
            result += QLatin1String(kBlockedCssUrl);
            done = at + int(qstrlen(kCssUrl));
        }
    }
    result += css->midRef(done);
    *css = result;
}

bool hasActiveCss(const QString& css)
{
    if (hasForeignCssUrl(css)) {
        return true;
    }
    const QString lower = css.toLower();
    // Escapes and comments could hide the words below from a plain search.
    if (lower.contains(QLatin1Char('\\')) || lower.contains(QLatin1String("/*"))) {
        return true;
    }
    for (const char* const* word = kActiveCssWords; *word; ++word) {
        if (lower.contains(QLatin1String(*word))) {
            return true;
        }
    }
    return false;
}

// A style sheet keeps its rules; escapes, comments, active words and "<" are taken out. CSS has
// no use for "<", and without it no end tag can form from what the removals join. The result
// reads back unchanged: the view parses exactly what was checked.
QString cleanStyleSheet(const QString& css)
{
    QString result;
    result.reserve(css.size());
    int i = 0;
    while (i < css.size()) {
        if (css.at(i) == QLatin1Char('/') && i + 1 < css.size() && css.at(i + 1) == QLatin1Char('*')) {
            const int end = css.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? css.size() : end + 2;
        } else {
            const QChar c = css.at(i);
            // A removal must not join "/" and "*" into a comment the view would read.
            const bool opensComment = c == QLatin1Char('*') && result.endsWith(QLatin1Char('/'));
            if (c != QLatin1Char('\\') && c != QLatin1Char('<') && !opensComment) {
                result += c;
            }
            ++i;
        }
    }
    for (const char* const* word = kActiveCssWords; *word; ++word) {
        result.replace(QLatin1String(*word), QLatin1String("blocked"), Qt::CaseInsensitive);
    }
    blockUrls(&result);
    return result;
}

class Sanitizer
{
public:
    Sanitizer(const QString& html, HtmlSanitizer::RemoteContent remote)
        : m_in(html)
        , m_dropRemote(remote == HtmlSanitizer::DropRemoteContent)
    { }

    QString run()
    {
        m_out.reserve(m_in.size());
        HtmlBalancer events(m_in);
        for (HtmlBalancer::Event event = events.next(); event.type != HtmlTokenizer::EndOfText;
             event = events.next()) {
            const HtmlTokenizer::Token& token = event.token;
            if (event.type == HtmlTokenizer::Text) {
                text(token.from, token.to);
                continue;
            }
            if (event.type == HtmlTokenizer::EndTag) {
                m_out += QLatin1String("</") + QLatin1String(m_formatting.endTag()->name) + QLatin1Char('>');
                continue;
            }
            const QLatin1String name(event.element->name);
            const QString attributes = writtenAttributes(name, HtmlTokenizer::attributes(m_in, token));
            m_out += QLatin1Char('<') + QLatin1String(m_formatting.startTag(event.element, attributes)->name)
                + attributes + QLatin1Char('>');
            if (event.element->is(HtmlElement::RawText)) {
                m_out += cleanStyleSheet(m_in.mid(token.contentFrom, token.contentTo - token.contentFrom))
                    + QLatin1String("</") + name + QLatin1Char('>');
            }
        }
        return m_out;
    }

private:
    using Attribute = HtmlTokenizer::NamedValue;

    // Written as the text it stands for: the view reads exactly what was read here, and no reference
    // can form from texts that markup left out here had kept apart.
    void text(int from, int to)
    {
        QString decoded = HtmlReferences::decode(m_in.constData() + from, to - from, HtmlReferences::InText);
        // A NUL of the text shows nothing in a browser (a referenced one reads as U+FFFD).
        decoded.remove(QChar());
        m_out += HtmlSanitizer::escape(decoded);
    }

    QString writtenAttributes(const QString& element, const QVector<Attribute>& attributes) const
    {
        QString result;
        for (const Attribute& attribute : attributes) {
            const QString& name = attribute.name;
            if (!isAttributeName(name) || !names().attributes.contains(name)) {
                continue;
            }
            QString value = attribute.value;
            if (names().urlAttributes.contains(name)) {
                value = cleanUrl(value);
                if (!isAllowedUrl(value, name == QLatin1String("src") && element == QLatin1String("img"))) {
                    continue;
                }
                if (m_dropRemote && isLoadedRemotely(name, value)) {
                    continue;
                }
            } else if (name == QLatin1String("style")) {
                if (hasActiveCss(value)) {
                    continue;
                }
            } else if (name == QLatin1String("id") || name == QLatin1String("name")) {
                // Already prefixed values stay, so that content sanitised twice keeps its names.
                if (!value.startsWith(QLatin1String(HtmlSanitizer::kIdPrefix))) {
                    value.prepend(QLatin1String(HtmlSanitizer::kIdPrefix));
                }
            }
            result += QLatin1Char(' ') + name + QLatin1String("=\"") + HtmlSanitizer::escape(value)
                + QLatin1Char('"');
        }
        return result;
    }

    // Of the kept URL attributes only these two make the view load what they name.
    static bool isLoadedRemotely(const QString& attribute, const QString& url)
    {
        if (attribute != QLatin1String("src") && attribute != QLatin1String("background")) {
            return false;
        }
        const QString scheme = urlScheme(url.toLower());
        return !scheme.isEmpty() && scheme != QLatin1String("cid") && scheme != QLatin1String("data");
    }

    const QString& m_in;
    const bool m_dropRemote;
    QString m_out;
    HtmlFormattingFilter m_formatting;
};
} // namespace

QString HtmlSanitizer::sanitize(const QString& html, RemoteContent remote)
{
    return Sanitizer(html, remote).run();
}

QString HtmlSanitizer::escape(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            result += QLatin1String("&amp;");
            break;
        case '<':
            result += QLatin1String("&lt;");
            break;
        case '>':
            result += QLatin1String("&gt;");
            break;
        case '"':
            result += QLatin1String("&quot;");
            break;
        case '\'':
            result += QLatin1String("&#39;");
            break;
        default:
            result += c;
        }
    }
    return result;
}
