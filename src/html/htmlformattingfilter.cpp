/*
 * Decides, tag by tag, which element to write for balanced markup. startTag pushes an entry for
 * what it will write and endTag pops it, so calls must nest, and void or raw text elements, never
 * pushed, must get no endTag. Counts of alike elements start afresh in each cell or caption, while
 * the count of open links runs across them.
 */
#include "html/htmlformattingfilter.h"

#include "html/htmlelements.h"

#include <QStringList>
#include <cstring>

namespace {
const int kMaxAlike = 3;

bool isNamed(const HtmlElement* element, const char* name)
{
    return std::strcmp(element->name, name) == 0;
}

// Cells and captions begin a new part of the list of active formatting elements.
bool beginsPart(const HtmlElement* element)
{
    return isNamed(element, "td") || isNamed(element, "th") || isNamed(element, "caption");
}

// Written attributes are ` name="value"` with the value escaped: no '"' inside. Their order does
// not count.
QString keyOf(const HtmlElement* element, const QString& attributes)
{
    if (attributes.isEmpty()) {
        return QLatin1String(element->name);
    }
    QStringList parts;
    int from = 0;
    while (from < attributes.size()) {
        const int open = attributes.indexOf(QLatin1Char('"'), from);
        const int close = open < 0 ? -1 : attributes.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) {
            parts << attributes.mid(from);
            break;
        }
        parts << attributes.mid(from, close + 1 - from).trimmed();
        from = close + 1;
    }
    // Sorting makes order irrelevant: ` b="1" a="2"` on font gives `font a="2" b="1"`, the same
    // key as with a first.
    parts.sort();
    return QLatin1String(element->name) + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}
} // namespace

const HtmlElement* HtmlFormattingFilter::startTag(const HtmlElement* element, const QString& attributes)
{
    if (element->is(HtmlElement::Void) || element->is(HtmlElement::RawText)) {
        return element; // no end tag, in no list
    }
    Open open { element, QString() };
    if (element->is(HtmlElement::Formatting)) {
        const bool link = isNamed(element, "a");
        const QString key = keyOf(element, attributes);
        int& alike = m_alike.back()[key];
        // With three alike open, alike is 3 and the fourth becomes a span; a link needs m_links at
        // 0, whatever its attributes.
        if (link ? m_links == 0 : alike < kMaxAlike) {
            ++alike;
            m_links += link ? 1 : 0;
            open.key = key;
        } else {
            static const HtmlElement* const span = HtmlElements::find(QStringLiteral("span").constData(), 4);
            open.written = span;
        }
    } else if (beginsPart(element)) {
        m_alike.emplace_back();
    }
    m_open.push_back(open);
    return open.written;
}

const HtmlElement* HtmlFormattingFilter::endTag()
{
    const Open open = m_open.back();
    m_open.pop_back();
    // A span written as a substitute has an empty key, so closing it takes nothing off the counts.
    if (!open.key.isEmpty()) {
        auto alike = m_alike.back().find(open.key);
        if (--alike.value() == 0) {
            m_alike.back().erase(alike);
        }
        m_links -= isNamed(open.written, "a") ? 1 : 0;
    } else if (beginsPart(open.written) && m_alike.size() > 1) {
        // The first map, for content outside any cell, must stay, since startTag and endTag use
        // back() unchecked.
        m_alike.pop_back();
    }
    return open.written;
}
