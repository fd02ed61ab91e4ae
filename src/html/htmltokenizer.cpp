/*
 * Cuts HTML text into text runs, start tags and end tags, handing each out as positions into the
 * caller's string instead of copies. next() moves m_pos forward by one construct a turn and loops
 * on past those that yield no token. Tag ends are found by reading the attributes one after
 * another, so a ">" inside quotes does not end a tag; attributes() later goes over the same range
 * with the same reader. m_dropped and m_droppedDepth tell the loop that it is inside an element
 * whose content goes.
 */
#include "html/htmltokenizer.h"
#include "html/htmlelements.h"
#include "html/htmlreferences.h"

#include <QSet>
#include <algorithm>
#include <cstring>

namespace {
bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isLetter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only ASCII letters change, so rawTextEnd() does not take a letter such as U+212A (the Kelvin
// sign) for the "k" of a tag name.
ushort lower(ushort c)
{
    return c >= 'A' && c <= 'Z' ? ushort(c - 'A' + 'a') : c;
}
} // namespace

HtmlTokenizer::HtmlTokenizer(const QString& html)
    : m_data(html.constData())
    , m_size(html.size())
{ }

int HtmlTokenizer::find(ushort c, int from) const
{
    for (int i = from; i < m_size; ++i) {
        if (m_data[i].unicode() == c) {
            return i;
        }
    }
    return -1;
}

// A "<" that is not markup is text.
bool HtmlTokenizer::startsMarkup(int at) const
{
    // A "<" that is the last character has nothing after it to make it markup. This check also
    // lets next() read the character after the "<" without testing the size again.
    if (at + 1 >= m_size) {
        return false;
    }
    const ushort c = m_data[at + 1].unicode();
    // "1 < 2" and "<3" stay text, while "</" counts as markup even when no name follows; next()
    // then skips it up to the ">".
    return isLetter(c) || c == '!' || c == '?' || c == '/';
}

int HtmlTokenizer::nameEnd(int from) const
{
    // Whatever is not a blank, "/" or ">" belongs to the name, so "<a<b>" is one tag named "a<b".
    // The result is m_size when the text ends in the name.
    int end = from;
    while (end < m_size && !isSpace(m_data[end].unicode()) && m_data[end] != QLatin1Char('/')
        && m_data[end] != QLatin1Char('>')) {
        ++end;
    }
    return end;
}

// The position of the ">" that ends a tag whose attributes begin at `from`; -1 when the text ends first.
int HtmlTokenizer::tagEnd(int from) const
{
    Attribute attribute;
    int at = from;
    // Each attribute takes at least one character, so the loop comes to an end. In <a title="x>y">
    // the first ">" is part of the value and the second is the position returned.
    do {
        at = readAttribute(m_data, m_size, at, &attribute);
    } while (at >= 0 && attribute.nameFrom >= 0);
    return at;
}

QVector<HtmlTokenizer::NamedValue> HtmlTokenizer::attributes(const QString& html, const Token& token)
{
    // Most tags have a few attributes: those are compared one by one, a set takes the rest.
    const int kFew = 8;
    QVector<NamedValue> result;
    QSet<QString> seen;
    Attribute read;
    const QChar* data = html.constData();
    // The range ends at the tag's ">", which is not part of it, so the end of the last attribute
    // shows as -1 from the reader.
    for (int at = readAttribute(data, token.attributesTo, token.attributesFrom, &read); at >= 0 && read.nameFrom >= 0;
         at = readAttribute(data, token.attributesTo, at, &read)) {
        const QString name = html.mid(read.nameFrom, read.nameTo - read.nameFrom).toLower();
        if (result.size() < kFew) {
            if (std::any_of(result.begin(), result.end(), [&name](const NamedValue& known) { return known.name == name; })) {
                continue;
            }
        } else {
            // Reached first when eight names are stored: those eight go into the set, and from
            // then on each new name goes into both. This keeps a tag with thousands of attributes
            // from comparing every name with all before it.
            if (seen.isEmpty()) {
                for (const NamedValue& known : result) {
                    seen.insert(known.name);
                }
            }
            if (seen.contains(name)) {
                continue;
            }
            seen.insert(name);
        }
        result.append({ name,
            HtmlReferences::decode(data + read.valueFrom, read.valueTo - read.valueFrom, HtmlReferences::InAttribute) });
    }
    return result;
}

int HtmlTokenizer::readAttribute(const QChar* data, int size, int at, Attribute* attribute)
{
    *attribute = Attribute();
    // A "/" separates attributes like a blank does, so "<br/>" has none.
    while (at < size && (isSpace(data[at].unicode()) || data[at] == QLatin1Char('/'))) {
        ++at;
    }
    if (at >= size) {
        return -1;
    }
    if (data[at] == QLatin1Char('>')) {
        return at;
    }
    // The first character belongs to the name whatever it is ("=" too).
    attribute->nameFrom = at++;
    while (at < size && !isSpace(data[at].unicode()) && data[at] != QLatin1Char('/') && data[at] != QLatin1Char('>')
        && data[at] != QLatin1Char('=')) {
        ++at;
    }
    attribute->nameTo = at;
    // The search for "=" uses its own index. In "checked  name=x" no "=" follows the first name,
    // so the position returned is right after "checked" and the next call skips the blanks.
    int look = at;
    while (look < size && isSpace(data[look].unicode())) {
        ++look;
    }
    if (look >= size || data[look] != QLatin1Char('=')) {
        return at;
    }
    at = look + 1;
    while (at < size && isSpace(data[at].unicode())) {
        ++at;
    }
    if (at >= size) {
        return -1;
    }
    // Only the same kind of quote ends the value, so "it's" in double quotes is read whole.
    // Without that quote the text ends inside the tag, which gives -1.
    const QChar quote = data[at];
    if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
        int end = at + 1;
        while (end < size && data[end] != quote) {
            ++end;
        }
        if (end >= size) {
            return -1;
        }
        attribute->valueFrom = at + 1;
        attribute->valueTo = end;
        return end + 1;
    }
    // An unquoted value ends at a blank or ">" only: in "<a href=x/>" the "/" belongs to the
    // value, which is "x/".
    attribute->valueFrom = at;
    while (at < size && !isSpace(data[at].unicode()) && data[at] != QLatin1Char('>')) {
        ++at;
    }
    attribute->valueTo = at;
    return at;
}

// Past the comment that begins at `at` ("<!--").
int HtmlTokenizer::commentEnd(int at) const
{
    int i = at + 4;
    if (i < m_size && m_data[i] == QLatin1Char('>')) {
        return i + 1;
    }
    if (i + 1 < m_size && m_data[i] == QLatin1Char('-') && m_data[i + 1] == QLatin1Char('>')) {
        return i + 2;
    }
    // The scan moves by one character, so in "--->" the first "--" is passed over and the match
    // begins at the second "-". It starts right after "<!--", so "<!---->" ends there too.
    for (; i + 2 < m_size; ++i) {
        if (m_data[i] != QLatin1Char('-') || m_data[i + 1] != QLatin1Char('-')) {
            continue;
        }
        if (m_data[i + 2] == QLatin1Char('>')) {
            return i + 3;
        }
        if (m_data[i + 2] == QLatin1Char('!') && i + 3 < m_size && m_data[i + 3] == QLatin1Char('>')) {
            return i + 4;
        }
    }
    return m_size;
}

// Past the end tag of the element of raw text named at `name` whose content begins at `from`; where
// the content ends in `contentEnd`. Without an end tag the content takes the rest of the text.
int HtmlTokenizer::rawTextEnd(int name, int nameLength, int from, int* contentEnd) const
{
    *contentEnd = m_size;
    // Nothing in raw text is markup but its own end tag, so each "<" is only tested for "</" and
    // the name.
    for (int i = find('<', from); i >= 0; i = find('<', i + 1)) {
        if (i + 1 >= m_size || m_data[i + 1] != QLatin1Char('/')) {
            continue;
        }
        const int start = i + 2;
        // What is left is shorter than the name, so no later "</" can match either.
        if (m_size - start < nameLength) {
            return m_size;
        }
        bool same = true;
        for (int k = 0; k < nameLength && same; ++k) {
            same = lower(m_data[start + k].unicode()) == lower(m_data[name + k].unicode());
        }
        const int after = start + nameLength;
        // The name must end here: "</styles>" does not end a "style" element.
        if (same
            && (after == m_size || isSpace(m_data[after].unicode()) || m_data[after] == QLatin1Char('/')
                || m_data[after] == QLatin1Char('>'))) {
            *contentEnd = i;
            // An end tag may carry attributes, which are skipped with it. When the text ends
            // inside that tag, the content still stops at its "<".
            const int end = tagEnd(after);
            return end < 0 ? m_size : end + 1;
        }
    }
    return m_size;
}

HtmlTokenizer::Token HtmlTokenizer::next()
{
    Token token;
    while (m_pos < m_size) {
        const int at = m_pos;
        if (m_data[at] != QLatin1Char('<') || !startsMarkup(at)) {
            // The run goes on over each "<" that is not markup: "1 < 2 <b>" gives the single text
            // "1 < 2 ".
            int end = at + 1;
            while (end < m_size && (m_data[end] != QLatin1Char('<') || !startsMarkup(end))) {
                ++end;
            }
            m_pos = end;
            if (m_dropped) {
                continue;
            }
            token.type = Text;
            token.from = at;
            token.to = end;
            return token;
        }
        const ushort c = m_data[at + 1].unicode();
        const bool endTag = c == '/' && at + 2 < m_size && isLetter(m_data[at + 2].unicode());
        if (!isLetter(c) && !endTag) {
            const bool comment = c == '!' && at + 3 < m_size && m_data[at + 2] == QLatin1Char('-')
                && m_data[at + 3] == QLatin1Char('-');
            if (comment) {
                m_pos = commentEnd(at);
            } else {
                // A declaration, a processing instruction or "</" without a name: up to ">".
                const int end = find('>', at + 1);
                m_pos = end < 0 ? m_size : end + 1;
            }
            continue;
        }
        const int name = endTag ? at + 2 : at + 1;
        const int nameTo = nameEnd(name);
        const int close = nameTo < m_size ? tagEnd(nameTo) : -1;
        if (close < 0) {
            // The text ends inside the tag: it is no tag, and nothing after it shows.
            m_pos = m_size;
            break;
        }
        m_pos = close + 1;
        const HtmlElement* element = HtmlElements::find(m_data + name, nameTo - name);
        token.from = name;
        token.to = nameTo;
        token.element = element;
        if (endTag) {
            if (m_dropped) {
                // An element unknown to HtmlElements is null and cannot equal m_dropped here. With
                // the dropped element nested in itself the depth goes 1, 2, 1, 0, and only the
                // last end tag brings the text back.
                if (element == m_dropped && --m_droppedDepth == 0) {
                    m_dropped = nullptr;
                }
                continue;
            }
            token.type = EndTag;
            return token;
        }
        // Tested before m_dropped, because raw text inside a dropped element must be stepped over
        // as a whole: what looks like that element's end tag in it must not count.
        if (element && element->is(HtmlElement::RawText)) {
            token.contentFrom = m_pos;
            if (std::strcmp(element->name, "plaintext") == 0) {
                m_pos = m_size; // no end tag ends it
                token.contentTo = m_size;
            } else {
                m_pos = rawTextEnd(name, nameTo - name, m_pos, &token.contentTo);
            }
            // The content has already been passed, so a raw text element that is dropped needs no
            // m_dropped.
            if (m_dropped || element->is(HtmlElement::DroppedWithContent)) {
                continue;
            }
        } else if (m_dropped) {
            if (element == m_dropped) {
                ++m_droppedDepth;
            }
            continue;
        } else if (element && element->is(HtmlElement::DroppedWithContent)) {
            m_dropped = element;
            m_droppedDepth = 1;
            continue;
        }
        token.type = StartTag;
        token.attributesFrom = nameTo;
        token.attributesTo = close;
        return token;
    }
    // m_pos is at the end by now, so further calls give EndOfText again.
    return Token();
}
