#include "ui/common/htmlsanitizer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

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

// Formatting, structure, tables, lists, links and images.
const char* const kKeptElements[] = { "a", "abbr", "address", "area", "article", "aside", "b", "bdi", "bdo",
    "big", "blockquote", "br", "caption", "center", "cite", "code", "col", "colgroup", "dd", "del", "details",
    "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "font", "footer", "h1", "h2", "h3", "h4", "h5", "h6",
    "header", "hr", "i", "img", "ins", "kbd", "li", "main", "map", "mark", "nav", "ol", "p", "pre", "q", "rp",
    "rt", "ruby", "s", "samp", "section", "small", "span", "strike", "strong", "style", "sub", "summary", "sup",
    "table", "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u", "ul", "var", "wbr", nullptr };
const char* const kVoidElements[] = { "area", "br", "col", "hr", "img", "wbr", nullptr };
// Active or embedded content: the element goes with everything inside it.
const char* const kDroppedWithContent[] = { "script", "iframe", "frame", "frameset", "object", "applet",
    "noscript", "noembed", "noframes", "template", "svg", "math", "textarea", "title", "xmp", "select",
    "audio", "video", "canvas", nullptr };
// Elements whose content is text up to their own end tag.
const char* const kRawTextElements[] = { "script", "style", "textarea", "title", "xmp", "iframe", "noembed",
    "noframes", "noscript", nullptr };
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
    QSet<QString> kept = nameSet(kKeptElements);
    QSet<QString> voids = nameSet(kVoidElements);
    QSet<QString> droppedWithContent = nameSet(kDroppedWithContent);
    QSet<QString> rawText = nameSet(kRawTextElements);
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

// Character references as a browser reads them in attribute values; what is
// not decoded here is written back with its "&" escaped, so the browser then
// sees the same text as the checks did.
QString decodeEntities(const QString& text)
{
    static const QHash<QString, QString> kNamed {
        { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QString(QChar(0xa0)) },
        { QStringLiteral("colon"), QStringLiteral(":") },
        { QStringLiteral("tab"), QStringLiteral("\t") },
        { QStringLiteral("newline"), QStringLiteral("\n") },
        { QStringLiteral("sol"), QStringLiteral("/") },
        { QStringLiteral("num"), QStringLiteral("#") },
        { QStringLiteral("lpar"), QStringLiteral("(") },
        { QStringLiteral("rpar"), QStringLiteral(")") },
    };
    QString result;
    result.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            result += c;
            ++i;
            continue;
        }
        int j = i + 1;
        if (j < text.size() && text.at(j) == QLatin1Char('#')) {
            ++j;
            const bool hex = j < text.size() && (text.at(j) == QLatin1Char('x') || text.at(j) == QLatin1Char('X'));
            if (hex) {
                ++j;
            }
            const int start = j;
            while (j < text.size()
                && (hex ? QStringLiteral("0123456789abcdefABCDEF").contains(text.at(j)) : text.at(j).isDigit())
                && j - start < 8) {
                ++j;
            }
            if (j > start) {
                bool ok = false;
                uint code = text.mid(start, j - start).toUInt(&ok, hex ? 16 : 10);
                if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
                    code = 0xfffd;
                }
                result += QString::fromUcs4(&code, 1);
                if (j < text.size() && text.at(j) == QLatin1Char(';')) {
                    ++j;
                }
                i = j;
                continue;
            }
        } else {
            while (j < text.size() && (isAsciiLetter(text.at(j)) || text.at(j).isDigit()) && j - i < 12) {
                ++j;
            }
            const QString name = text.mid(i + 1, j - i - 1).toLower();
            if (j < text.size() && text.at(j) == QLatin1Char(';') && kNamed.contains(name)) {
                result += kNamed.value(name);
                i = j + 1;
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

// Browsers drop control characters and blanks around a URL and tabs and line
// breaks inside it before they read its scheme.
QString cleanUrl(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() > 0x20 && c.unicode() != 0x7f) {
            result += c;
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
        while (m_pos < m_in.size()) {
            const QChar c = m_in.at(m_pos);
            if (c == QLatin1Char('<')) {
                markup();
            } else {
                text(c);
                ++m_pos;
            }
        }
        return m_out;
    }

private:
    struct Attribute
    {
        QString name;
        QString value;
    };

    void text(QChar c)
    {
        if (m_skipDepth > 0 || c.isNull()) {
            return;
        }
        if (c == QLatin1Char('<')) {
            m_out += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            m_out += QLatin1String("&gt;");
        } else {
            m_out += c;
        }
    }

    QChar at(int index) const { return index < m_in.size() ? m_in.at(index) : QChar(); }

    void markup()
    {
        const QChar next = at(m_pos + 1);
        if (isAsciiLetter(next)) {
            startTag();
        } else if (next == QLatin1Char('/') && isAsciiLetter(at(m_pos + 2))) {
            endTag();
        } else if (m_in.midRef(m_pos, 4) == QLatin1String("<!--")) {
            comment();
        } else if (next == QLatin1Char('!') || next == QLatin1Char('?') || next == QLatin1Char('/')) {
            // Declarations, processing instructions and "</" without a name: read up to ">" and dropped.
            const int end = m_in.indexOf(QLatin1Char('>'), m_pos);
            m_pos = end < 0 ? m_in.size() : end + 1;
        } else {
            text(QLatin1Char('<'));
            ++m_pos;
        }
    }

    void comment()
    {
        int end = m_pos + 4;
        // "<!-->" and "<!--->" end at once.
        if (at(end) == QLatin1Char('>')) {
            m_pos = end + 1;
            return;
        }
        if (at(end) == QLatin1Char('-') && at(end + 1) == QLatin1Char('>')) {
            m_pos = end + 2;
            return;
        }
        while (end < m_in.size()) {
            if (m_in.midRef(end, 3) == QLatin1String("-->")) {
                m_pos = end + 3;
                return;
            }
            if (m_in.midRef(end, 4) == QLatin1String("--!>")) {
                m_pos = end + 4;
                return;
            }
            ++end;
        }
        m_pos = m_in.size();
    }

    QString tagName()
    {
        const int start = m_pos;
        while (m_pos < m_in.size() && !isHtmlSpace(m_in.at(m_pos)) && m_in.at(m_pos) != QLatin1Char('/')
            && m_in.at(m_pos) != QLatin1Char('>')) {
            ++m_pos;
        }
        return m_in.mid(start, m_pos - start).toLower();
    }

    // Reads the attributes up to ">"; false when the text ends inside the tag.
    bool attributes(QList<Attribute>* result)
    {
        QSet<QString> seen;
        while (true) {
            while (m_pos < m_in.size() && (isHtmlSpace(m_in.at(m_pos)) || m_in.at(m_pos) == QLatin1Char('/'))) {
                ++m_pos;
            }
            if (m_pos >= m_in.size()) {
                return false;
            }
            if (m_in.at(m_pos) == QLatin1Char('>')) {
                ++m_pos;
                return true;
            }
            const int nameStart = m_pos++;
            while (m_pos < m_in.size() && !isHtmlSpace(m_in.at(m_pos)) && m_in.at(m_pos) != QLatin1Char('/')
                && m_in.at(m_pos) != QLatin1Char('>') && m_in.at(m_pos) != QLatin1Char('=')) {
                ++m_pos;
            }
            Attribute attribute { m_in.mid(nameStart, m_pos - nameStart).toLower(), QString() };
            int look = m_pos;
            while (look < m_in.size() && isHtmlSpace(m_in.at(look))) {
                ++look;
            }
            if (look < m_in.size() && m_in.at(look) == QLatin1Char('=')) {
                m_pos = look + 1;
                while (m_pos < m_in.size() && isHtmlSpace(m_in.at(m_pos))) {
                    ++m_pos;
                }
                if (m_pos >= m_in.size()) {
                    return false;
                }
                const QChar quote = m_in.at(m_pos);
                if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                    const int end = m_in.indexOf(quote, m_pos + 1);
                    if (end < 0) {
                        return false;
                    }
                    attribute.value = m_in.mid(m_pos + 1, end - m_pos - 1);
                    m_pos = end + 1;
                } else {
                    const int start = m_pos;
                    while (m_pos < m_in.size() && !isHtmlSpace(m_in.at(m_pos)) && m_in.at(m_pos) != QLatin1Char('>')) {
                        ++m_pos;
                    }
                    attribute.value = m_in.mid(start, m_pos - start);
                }
            }
            // A repeated attribute counts once, the first time, as in a browser.
            if (!seen.contains(attribute.name)) {
                seen.insert(attribute.name);
                result->append(attribute);
            }
        }
    }

    QString writtenAttributes(const QString& element, const QList<Attribute>& attributes) const
    {
        QString result;
        for (const Attribute& attribute : attributes) {
            const QString& name = attribute.name;
            if (!isAttributeName(name) || !names().attributes.contains(name)) {
                continue;
            }
            QString value = decodeEntities(attribute.value);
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

    // The end of a raw-text element's content: its own end tag, or the end of the text.
    int rawTextEnd(const QString& name) const
    {
        const QString closing = QLatin1String("</") + name;
        int from = m_pos;
        while (true) {
            const int found = m_in.indexOf(closing, from, Qt::CaseInsensitive);
            if (found < 0) {
                return m_in.size();
            }
            const QChar after = at(found + closing.size());
            if (after.isNull() || isHtmlSpace(after) || after == QLatin1Char('/') || after == QLatin1Char('>')) {
                return found;
            }
            from = found + closing.size();
        }
    }

    void startTag()
    {
        ++m_pos; // "<"
        const QString name = tagName();
        QList<Attribute> attributeList;
        if (!attributes(&attributeList)) {
            m_pos = m_in.size(); // a tag cut off by the end of the text is no tag
            return;
        }
        if (name == QLatin1String("plaintext")) {
            m_pos = m_in.size();
            return;
        }
        if (names().rawText.contains(name)) {
            const int end = rawTextEnd(name);
            if (m_skipDepth == 0 && names().kept.contains(name)) {
                m_out += QLatin1Char('<') + name + writtenAttributes(name, attributeList) + QLatin1Char('>')
                    + cleanStyleSheet(m_in.mid(m_pos, end - m_pos)) + QLatin1String("</") + name
                    + QLatin1Char('>');
            }
            m_pos = end;
            if (m_pos < m_in.size()) {
                endTag();
            }
            return;
        }
        if (m_skipDepth > 0) {
            if (name == m_skipName) {
                ++m_skipDepth;
            }
            return;
        }
        if (names().droppedWithContent.contains(name)) {
            m_skipName = name;
            m_skipDepth = 1;
            return;
        }
        if (names().kept.contains(name)) {
            m_out += QLatin1Char('<') + name + writtenAttributes(name, attributeList) + QLatin1Char('>');
        }
    }

    void endTag()
    {
        m_pos += 2; // "</"
        const QString name = tagName();
        const int end = m_in.indexOf(QLatin1Char('>'), m_pos);
        m_pos = end < 0 ? m_in.size() : end + 1;
        if (m_skipDepth > 0) {
            if (name == m_skipName) {
                --m_skipDepth;
            }
            return;
        }
        if (names().kept.contains(name) && !names().voids.contains(name) && !names().rawText.contains(name)) {
            m_out += QLatin1String("</") + name + QLatin1Char('>');
        }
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
    int m_pos = 0;
    QString m_skipName;
    int m_skipDepth = 0;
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
