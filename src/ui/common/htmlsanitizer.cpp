#include "ui/common/htmlsanitizer.h"

#include "html/htmlbalancer.h"
#include "html/htmlelements.h"
#include "html/htmlformattingfilter.h"
#include "html/htmlreferences.h"
#include "html/htmltokenizer.h"
#include "html/stylesheetscope.h"

#include <QSet>

const char HtmlSanitizer::kIdPrefix[] = "msg-";

namespace {
// The box around a message: what it places absolutely is placed against the box, and what it
// draws outside (moved by negative margins, transforms or placing) is clipped; its own layers
// stack inside it. A block formatting context, so that no margin of the message collapses
// through it. Wider content scrolls inside the box rather than being cut off.
const char kBoxStyle[] = "position: relative; overflow: auto; z-index: 0";
// The elements inside the box that the message's rules for "html" (and ":root") and "body" reach.
const char kHtmlClass[] = "message-html";
const char kBodyClass[] = "message-body";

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

class Sanitizer
{
public:
    Sanitizer(const QString& html, HtmlSanitizer::RemoteContent remote, const QString& boxId = QString())
        : m_in(html)
        , m_dropRemote(remote == HtmlSanitizer::DropRemoteContent)
        , m_style(QLatin1String(HtmlSanitizer::kIdPrefix), boxId, QLatin1String(kHtmlClass), QLatin1String(kBodyClass))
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
                m_out += m_style.sheet(m_in.mid(token.contentFrom, token.contentTo - token.contentFrom))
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
                value = m_style.declarations(value);
                if (value.isEmpty()) {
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
    const StyleSheetScope m_style;
    QString m_out;
    HtmlFormattingFilter m_formatting;
};
} // namespace

QString HtmlSanitizer::sanitize(const QString& html, RemoteContent remote)
{
    return Sanitizer(html, remote).run();
}

QString HtmlSanitizer::sanitizeInBox(const QString& html, const QString& boxId, RemoteContent remote)
{
    Q_ASSERT(!boxId.startsWith(QLatin1String(kIdPrefix)));
    return QStringLiteral("<div id=\"%1\" style=\"%2\"><div class=\"%3\"><div class=\"%4\">")
               .arg(escape(boxId), QLatin1String(kBoxStyle), QLatin1String(kHtmlClass), QLatin1String(kBodyClass))
        + Sanitizer(html, remote, boxId).run() + QStringLiteral("</div></div></div>");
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
