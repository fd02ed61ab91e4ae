#include "mime/htmltext.h"

#include <algorithm>
#include <cstring>

namespace {
struct Entity
{
    const char* name;
    ushort code;
};

// The character entities of HTML 4 and "apos", in byte order of their names.
// clang-format off
const Entity kEntities[] = {
    { "AElig", 0x00c6 }, { "Aacute", 0x00c1 }, { "Acirc", 0x00c2 }, { "Agrave", 0x00c0 }, { "Alpha", 0x0391 },
    { "Aring", 0x00c5 }, { "Atilde", 0x00c3 }, { "Auml", 0x00c4 }, { "Beta", 0x0392 }, { "Ccedil", 0x00c7 },
    { "Chi", 0x03a7 }, { "Dagger", 0x2021 }, { "Delta", 0x0394 }, { "ETH", 0x00d0 }, { "Eacute", 0x00c9 },
    { "Ecirc", 0x00ca }, { "Egrave", 0x00c8 }, { "Epsilon", 0x0395 }, { "Eta", 0x0397 }, { "Euml", 0x00cb },
    { "Gamma", 0x0393 }, { "Iacute", 0x00cd }, { "Icirc", 0x00ce }, { "Igrave", 0x00cc }, { "Iota", 0x0399 },
    { "Iuml", 0x00cf }, { "Kappa", 0x039a }, { "Lambda", 0x039b }, { "Mu", 0x039c }, { "Ntilde", 0x00d1 },
    { "Nu", 0x039d }, { "OElig", 0x0152 }, { "Oacute", 0x00d3 }, { "Ocirc", 0x00d4 }, { "Ograve", 0x00d2 },
    { "Omega", 0x03a9 }, { "Omicron", 0x039f }, { "Oslash", 0x00d8 }, { "Otilde", 0x00d5 },
    { "Ouml", 0x00d6 }, { "Phi", 0x03a6 }, { "Pi", 0x03a0 }, { "Prime", 0x2033 }, { "Psi", 0x03a8 },
    { "Rho", 0x03a1 }, { "Scaron", 0x0160 }, { "Sigma", 0x03a3 }, { "THORN", 0x00de }, { "Tau", 0x03a4 },
    { "Theta", 0x0398 }, { "Uacute", 0x00da }, { "Ucirc", 0x00db }, { "Ugrave", 0x00d9 },
    { "Upsilon", 0x03a5 }, { "Uuml", 0x00dc }, { "Xi", 0x039e }, { "Yacute", 0x00dd }, { "Yuml", 0x0178 },
    { "Zeta", 0x0396 }, { "aacute", 0x00e1 }, { "acirc", 0x00e2 }, { "acute", 0x00b4 }, { "aelig", 0x00e6 },
    { "agrave", 0x00e0 }, { "alefsym", 0x2135 }, { "alpha", 0x03b1 }, { "amp", 0x0026 }, { "and", 0x2227 },
    { "ang", 0x2220 }, { "apos", 0x0027 }, { "aring", 0x00e5 }, { "asymp", 0x2248 }, { "atilde", 0x00e3 },
    { "auml", 0x00e4 }, { "bdquo", 0x201e }, { "beta", 0x03b2 }, { "brvbar", 0x00a6 }, { "bull", 0x2022 },
    { "cap", 0x2229 }, { "ccedil", 0x00e7 }, { "cedil", 0x00b8 }, { "cent", 0x00a2 }, { "chi", 0x03c7 },
    { "circ", 0x02c6 }, { "clubs", 0x2663 }, { "cong", 0x2245 }, { "copy", 0x00a9 }, { "crarr", 0x21b5 },
    { "cup", 0x222a }, { "curren", 0x00a4 }, { "dArr", 0x21d3 }, { "dagger", 0x2020 }, { "darr", 0x2193 },
    { "deg", 0x00b0 }, { "delta", 0x03b4 }, { "diams", 0x2666 }, { "divide", 0x00f7 }, { "eacute", 0x00e9 },
    { "ecirc", 0x00ea }, { "egrave", 0x00e8 }, { "empty", 0x2205 }, { "emsp", 0x2003 }, { "ensp", 0x2002 },
    { "epsilon", 0x03b5 }, { "equiv", 0x2261 }, { "eta", 0x03b7 }, { "eth", 0x00f0 }, { "euml", 0x00eb },
    { "euro", 0x20ac }, { "exist", 0x2203 }, { "fnof", 0x0192 }, { "forall", 0x2200 }, { "frac12", 0x00bd },
    { "frac14", 0x00bc }, { "frac34", 0x00be }, { "frasl", 0x2044 }, { "gamma", 0x03b3 }, { "ge", 0x2265 },
    { "gt", 0x003e }, { "hArr", 0x21d4 }, { "harr", 0x2194 }, { "hearts", 0x2665 }, { "hellip", 0x2026 },
    { "iacute", 0x00ed }, { "icirc", 0x00ee }, { "iexcl", 0x00a1 }, { "igrave", 0x00ec }, { "image", 0x2111 },
    { "infin", 0x221e }, { "int", 0x222b }, { "iota", 0x03b9 }, { "iquest", 0x00bf }, { "isin", 0x2208 },
    { "iuml", 0x00ef }, { "kappa", 0x03ba }, { "lArr", 0x21d0 }, { "lambda", 0x03bb }, { "lang", 0x2329 },
    { "laquo", 0x00ab }, { "larr", 0x2190 }, { "lceil", 0x2308 }, { "ldquo", 0x201c }, { "le", 0x2264 },
    { "lfloor", 0x230a }, { "lowast", 0x2217 }, { "loz", 0x25ca }, { "lrm", 0x200e }, { "lsaquo", 0x2039 },
    { "lsquo", 0x2018 }, { "lt", 0x003c }, { "macr", 0x00af }, { "mdash", 0x2014 }, { "micro", 0x00b5 },
    { "middot", 0x00b7 }, { "minus", 0x2212 }, { "mu", 0x03bc }, { "nabla", 0x2207 }, { "nbsp", 0x00a0 },
    { "ndash", 0x2013 }, { "ne", 0x2260 }, { "ni", 0x220b }, { "not", 0x00ac }, { "notin", 0x2209 },
    { "nsub", 0x2284 }, { "ntilde", 0x00f1 }, { "nu", 0x03bd }, { "oacute", 0x00f3 }, { "ocirc", 0x00f4 },
    { "oelig", 0x0153 }, { "ograve", 0x00f2 }, { "oline", 0x203e }, { "omega", 0x03c9 },
    { "omicron", 0x03bf }, { "oplus", 0x2295 }, { "or", 0x2228 }, { "ordf", 0x00aa }, { "ordm", 0x00ba },
    { "oslash", 0x00f8 }, { "otilde", 0x00f5 }, { "otimes", 0x2297 }, { "ouml", 0x00f6 }, { "para", 0x00b6 },
    { "part", 0x2202 }, { "permil", 0x2030 }, { "perp", 0x22a5 }, { "phi", 0x03c6 }, { "pi", 0x03c0 },
    { "piv", 0x03d6 }, { "plusmn", 0x00b1 }, { "pound", 0x00a3 }, { "prime", 0x2032 }, { "prod", 0x220f },
    { "prop", 0x221d }, { "psi", 0x03c8 }, { "quot", 0x0022 }, { "rArr", 0x21d2 }, { "radic", 0x221a },
    { "rang", 0x232a }, { "raquo", 0x00bb }, { "rarr", 0x2192 }, { "rceil", 0x2309 }, { "rdquo", 0x201d },
    { "real", 0x211c }, { "reg", 0x00ae }, { "rfloor", 0x230b }, { "rho", 0x03c1 }, { "rlm", 0x200f },
    { "rsaquo", 0x203a }, { "rsquo", 0x2019 }, { "sbquo", 0x201a }, { "scaron", 0x0161 }, { "sdot", 0x22c5 },
    { "sect", 0x00a7 }, { "shy", 0x00ad }, { "sigma", 0x03c3 }, { "sigmaf", 0x03c2 }, { "sim", 0x223c },
    { "spades", 0x2660 }, { "sub", 0x2282 }, { "sube", 0x2286 }, { "sum", 0x2211 }, { "sup", 0x2283 },
    { "sup1", 0x00b9 }, { "sup2", 0x00b2 }, { "sup3", 0x00b3 }, { "supe", 0x2287 }, { "szlig", 0x00df },
    { "tau", 0x03c4 }, { "there4", 0x2234 }, { "theta", 0x03b8 }, { "thetasym", 0x03d1 },
    { "thinsp", 0x2009 }, { "thorn", 0x00fe }, { "tilde", 0x02dc }, { "times", 0x00d7 }, { "trade", 0x2122 },
    { "uArr", 0x21d1 }, { "uacute", 0x00fa }, { "uarr", 0x2191 }, { "ucirc", 0x00fb }, { "ugrave", 0x00f9 },
    { "uml", 0x00a8 }, { "upsih", 0x03d2 }, { "upsilon", 0x03c5 }, { "uuml", 0x00fc }, { "weierp", 0x2118 },
    { "xi", 0x03be }, { "yacute", 0x00fd }, { "yen", 0x00a5 }, { "yuml", 0x00ff }, { "zeta", 0x03b6 },
    { "zwj", 0x200d }, { "zwnj", 0x200c },
};
// clang-format on
// "thetasym".
constexpr int kMaxEntityName = 8;

enum class Kind {
    Other, // a tag that shows nothing of its own
    Block, // begins and ends a line
    Break, // a line break
    Pre, // a block whose white space is kept
    Hidden, // its content, raw text up to its end tag, shows nothing
    Literal, // a block whose content, raw text up to its end tag, shows as it is written
    RawInline, // its content, raw text up to its end tag, shows as written, white space collapsed
    Field, // a text area: its content up to its end tag, references decoded, white space kept
};

struct Element
{
    const char* name;
    Kind kind;
};

// Elements that are more than their text, in byte order of their names.
// clang-format off
const Element kElements[] = {
    { "address", Kind::Block }, { "article", Kind::Block }, { "aside", Kind::Block },
    { "blockquote", Kind::Block }, { "br", Kind::Break }, { "caption", Kind::Block },
    { "center", Kind::Block }, { "dd", Kind::Block }, { "details", Kind::Block }, { "dialog", Kind::Block },
    { "dir", Kind::Block }, { "div", Kind::Block }, { "dl", Kind::Block }, { "dt", Kind::Block },
    { "fieldset", Kind::Block }, { "figcaption", Kind::Block }, { "figure", Kind::Block },
    { "footer", Kind::Block }, { "form", Kind::Block }, { "h1", Kind::Block }, { "h2", Kind::Block },
    { "h3", Kind::Block }, { "h4", Kind::Block }, { "h5", Kind::Block }, { "h6", Kind::Block },
    { "header", Kind::Block }, { "hgroup", Kind::Block }, { "hr", Kind::Block }, { "iframe", Kind::Hidden },
    { "legend", Kind::Block }, { "li", Kind::Block }, { "listing", Kind::Pre }, { "main", Kind::Block },
    { "menu", Kind::Block }, { "nav", Kind::Block }, { "noembed", Kind::RawInline },
    { "noframes", Kind::RawInline }, { "ol", Kind::Block }, { "p", Kind::Block },
    { "pre", Kind::Pre }, { "script", Kind::Hidden }, { "section", Kind::Block }, { "style", Kind::Hidden },
    { "summary", Kind::Block }, { "table", Kind::Block }, { "td", Kind::Block }, { "textarea", Kind::Field },
    { "th", Kind::Block }, { "title", Kind::Hidden }, { "tr", Kind::Block }, { "ul", Kind::Block },
    { "xmp", Kind::Literal },
};
// clang-format on
// "blockquote", "figcaption".
constexpr int kMaxElementName = 10;

// What a numeric reference to 0x80-0x9F stands for: the HTML standard reads these numbers as
// Windows-1252 did, and keeps the five that code page leaves unassigned.
// clang-format off
const ushort kWindows1252[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};
// clang-format on

bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Outside pre: a character of the text as it is, no markup, reference or white space.
bool standsForItself(ushort c)
{
    return c != '<' && c != '&' && c != 0 && c != QChar::Nbsp && !isSpace(c);
}

bool isLetter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

int hexValue(ushort c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

ushort lower(ushort c)
{
    return c >= 'A' && c <= 'Z' ? ushort(c - 'A' + 'a') : c;
}

class Converter
{
public:
    explicit Converter(const QString& html)
        : m_data(html.constData())
        , m_size(html.size())
    { }

    QString run()
    {
        int i = 0;
        while (i < m_size) {
            const ushort c = m_data[i].unicode();
            if (c == '<') {
                i = markup(i);
            } else if (c == '&') {
                i = reference(i, m_size);
            } else if (c == '\r' && i + 1 < m_size && m_data[i + 1] == QLatin1Char('\n')) {
                ++i; // CR LF is one line end
            } else if (m_pre == 0 && standsForItself(c)) {
                // A run of such characters goes in at once.
                int end = i + 1;
                while (end < m_size && standsForItself(m_data[end].unicode())) {
                    ++end;
                }
                due();
                m_text.append(m_data + i, end - i);
                i = end;
            } else {
                add(c);
                ++i;
            }
        }
        int end = m_text.size();
        while (end > 0 && (m_text.at(end - 1) == QLatin1Char('\n') || m_text.at(end - 1) == QLatin1Char(' '))) {
            --end;
        }
        m_text.truncate(end);
        return m_text;
    }

private:
    // A character of the text.
    void add(ushort c)
    {
        if (c == 0) {
            c = QChar::ReplacementCharacter;
        }
        if (m_pre > 0) {
            put(c == '\r' ? ushort('\n') : c);
        } else if (isSpace(c)) {
            m_space = true;
        } else {
            // A no-break space is a blank that does not collapse.
            put(c == QChar::Nbsp ? ushort(' ') : c);
        }
    }

    // Writes the blank or line break due before the next character; neither begins the text or a line.
    void due()
    {
        if (!m_text.isEmpty() && m_text.at(m_text.size() - 1) != QLatin1Char('\n')) {
            if (m_line) {
                m_text += QLatin1Char('\n');
            } else if (m_space) {
                m_text += QLatin1Char(' ');
            }
        }
        m_line = false;
        m_space = false;
    }

    void put(ushort c)
    {
        due();
        m_text += QChar(c);
    }

    void lineBreak()
    {
        if (m_line && !m_text.isEmpty() && m_text.at(m_text.size() - 1) != QLatin1Char('\n')) {
            m_text += QLatin1Char('\n');
        }
        m_text += QLatin1Char('\n');
        m_line = false;
        m_space = false;
    }

    int find(ushort c, int from) const
    {
        for (int i = from; i < m_size; ++i) {
            if (m_data[i].unicode() == c) {
                return i;
            }
        }
        return -1;
    }

    // Past the next `c` from `from`; the end of the text when there is none.
    int past(ushort c, int from) const
    {
        const int at = find(c, from);
        return at < 0 ? m_size : at + 1;
    }

    // Past the '>' that ends a tag whose attributes begin at `from`: a quoted value may hold one.
    // A tag that never ends takes the rest of the text, as browsers read it.
    int tagEnd(int from) const
    {
        bool value = false; // after "=": a quote begins a value
        for (int i = from; i < m_size; ++i) {
            const ushort c = m_data[i].unicode();
            if (c == '>') {
                return i + 1;
            }
            if (c == '=') {
                value = true;
            } else if (value && (c == '"' || c == '\'')) {
                i = find(c, i + 1);
                if (i < 0) {
                    return m_size;
                }
                value = false;
            } else if (!isSpace(c)) {
                value = false;
            }
        }
        return m_size;
    }

    // The element named at `from` (letters first), and where its name ends.
    Kind element(int from, int* nameEnd) const
    {
        int end = from;
        while (end < m_size && !isSpace(m_data[end].unicode()) && m_data[end] != QLatin1Char('/')
            && m_data[end] != QLatin1Char('>')) {
            ++end;
        }
        *nameEnd = end;
        if (end - from > kMaxElementName) {
            return Kind::Other;
        }
        char name[kMaxElementName + 1] = {};
        for (int i = from; i < end; ++i) {
            const ushort c = lower(m_data[i].unicode());
            if (c > 127) {
                return Kind::Other;
            }
            name[i - from] = char(c);
        }
        const auto found = std::lower_bound(std::begin(kElements), std::end(kElements), name,
            [](const Element& element, const char* key) { return std::strcmp(element.name, key) < 0; });
        return found != std::end(kElements) && std::strcmp(found->name, name) == 0 ? found->kind : Kind::Other;
    }

    // Past the end tag of the raw text element named at `name` (its content begins at `from`);
    // where the content ends in `contentEnd`.
    int rawTextEnd(int name, int nameLength, int from, int* contentEnd) const
    {
        *contentEnd = m_size;
        for (int i = find('<', from); i >= 0; i = find('<', i + 1)) {
            if (i + 1 >= m_size || m_data[i + 1] != QLatin1Char('/')) {
                continue;
            }
            const int start = i + 2;
            if (m_size - start < nameLength) {
                return m_size;
            }
            bool same = true;
            for (int k = 0; k < nameLength && same; ++k) {
                same = lower(m_data[start + k].unicode()) == lower(m_data[name + k].unicode());
            }
            const int after = start + nameLength;
            if (same
                && (after == m_size || isSpace(m_data[after].unicode()) || m_data[after] == QLatin1Char('/')
                    || m_data[after] == QLatin1Char('>'))) {
                *contentEnd = i;
                return tagEnd(after);
            }
        }
        return m_size;
    }

    // Markup at `at` ('<'), or a '<' of the text; returns where the text goes on.
    int markup(int at)
    {
        const int next = at + 1;
        const ushort c = next < m_size ? m_data[next].unicode() : 0;
        if (c == '!') {
            if (next + 2 < m_size && m_data[next + 1] == QLatin1Char('-') && m_data[next + 2] == QLatin1Char('-')) {
                // A comment, to the first "-->" ("<!-->" is one too).
                for (int i = find('>', at + 4); i >= 0; i = find('>', i + 1)) {
                    if (m_data[i - 1] == QLatin1Char('-') && m_data[i - 2] == QLatin1Char('-')) {
                        return i + 1;
                    }
                }
                return m_size;
            }
            return past('>', next); // a declaration
        }
        if (c == '?') {
            return past('>', next);
        }
        if (c == '/') {
            const ushort first = next + 1 < m_size ? m_data[next + 1].unicode() : 0;
            if (!isLetter(first)) {
                return past('>', next); // no end tag: read as a comment
            }
            int nameEnd = 0;
            const Kind kind = element(next + 1, &nameEnd);
            if (kind == Kind::Break) {
                lineBreak();
            } else if (kind == Kind::Block || kind == Kind::Pre) {
                m_line = true;
                if (kind == Kind::Pre && m_pre > 0) {
                    --m_pre;
                }
            }
            return tagEnd(nameEnd);
        }
        if (!isLetter(c)) {
            add('<');
            return next;
        }
        int nameEnd = 0;
        const Kind kind = element(next, &nameEnd);
        int end = tagEnd(nameEnd);
        switch (kind) {
        case Kind::Other:
            break;
        case Kind::Block:
            m_line = true;
            break;
        case Kind::Break:
            lineBreak();
            break;
        case Kind::Pre:
            m_line = true;
            ++m_pre;
            // The line end right after the tag is not content.
            if (end < m_size && m_data[end] == QLatin1Char('\r')) {
                ++end;
            }
            if (end < m_size && m_data[end] == QLatin1Char('\n')) {
                ++end;
            }
            break;
        case Kind::Hidden: {
            int contentEnd = 0;
            end = rawTextEnd(next, nameEnd - next, end, &contentEnd);
            break;
        }
        case Kind::Literal:
        case Kind::RawInline:
        case Kind::Field: {
            const bool block = kind != Kind::RawInline;
            const bool field = kind == Kind::Field;
            int from = end;
            // As after pre, a line end right after a text area's tag is not content.
            if (field && from < m_size && m_data[from] == QLatin1Char('\r')) {
                ++from;
            }
            if (field && from < m_size && m_data[from] == QLatin1Char('\n')) {
                ++from;
            }
            int contentEnd = 0;
            end = rawTextEnd(next, nameEnd - next, from, &contentEnd);
            m_line = m_line || block;
            rawContent(from, contentEnd, field, block);
            m_line = m_line || block;
            break;
        }
        }
        return end;
    }

    // The content of a raw text element from `from` to `to` as the view shows it: references
    // decoded only in a text area, white space kept where `keep`.
    void rawContent(int from, int to, bool references, bool keep)
    {
        if (keep) {
            ++m_pre;
        }
        for (int i = from; i < to;) {
            const ushort c = m_data[i].unicode();
            if (references && c == '&') {
                i = reference(i, to);
            } else if (c == '\r' && i + 1 < to && m_data[i + 1] == QLatin1Char('\n')) {
                ++i; // CR LF is one line end
            } else {
                add(c);
                ++i;
            }
        }
        if (keep) {
            --m_pre;
        }
    }

    // A character reference at `at` ('&'), or a '&' of the text, read no further than `limit`;
    // returns where the text goes on.
    int reference(int at, int limit)
    {
        int i = at + 1;
        if (i < limit && m_data[i] == QLatin1Char('#')) {
            ++i;
            const bool hex = i < limit && lower(m_data[i].unicode()) == 'x';
            if (hex) {
                ++i;
            }
            const int digits = i;
            uint code = 0;
            for (; i < limit; ++i) {
                const int digit = hex ? hexValue(m_data[i].unicode())
                                      : (isDigit(m_data[i].unicode()) ? m_data[i].unicode() - '0' : -1);
                if (digit < 0) {
                    break;
                }
                // Past the last code point it stays out of range, however many digits follow.
                code = std::min<uint>(code * (hex ? 16 : 10) + uint(digit), 0x110000);
            }
            if (i == digits) {
                add('&');
                return at + 1;
            }
            if (i < limit && m_data[i] == QLatin1Char(';')) {
                ++i;
            }
            if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
                code = QChar::ReplacementCharacter;
            } else if (code >= 0x80 && code <= 0x9f) {
                code = kWindows1252[code - 0x80];
            }
            if (QChar::requiresSurrogates(code)) {
                add(QChar::highSurrogate(code));
                add(QChar::lowSurrogate(code));
            } else {
                add(ushort(code));
            }
            return i;
        }
        int end = i;
        while (end < limit && end - i <= kMaxEntityName
            && (isLetter(m_data[end].unicode()) || isDigit(m_data[end].unicode()))) {
            ++end;
        }
        if (end > i && end - i <= kMaxEntityName && end < limit && m_data[end] == QLatin1Char(';')) {
            char name[kMaxEntityName + 1] = {};
            for (int k = i; k < end; ++k) {
                name[k - i] = char(m_data[k].unicode());
            }
            const auto found = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                [](const Entity& entity, const char* key) { return std::strcmp(entity.name, key) < 0; });
            if (found != std::end(kEntities) && std::strcmp(found->name, name) == 0) {
                add(found->code);
                return end + 1;
            }
        }
        add('&');
        return at + 1;
    }

    const QChar* m_data;
    const int m_size;
    QString m_text;
    bool m_space = false; // a blank is due before the next character
    bool m_line = false; // a line break is due before the next character
    int m_pre = 0; // pre elements open
};
} // namespace

QString HtmlText::plainText(const QString& html)
{
    return Converter(html).run();
}
