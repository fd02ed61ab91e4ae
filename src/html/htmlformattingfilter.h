#pragma once

#include <QHash>
#include <QString>
#include <vector>

struct HtmlElement;

// Which formatting elements of balanced markup (HtmlBalancer's events) to write so that every HTML
// parser builds the tree as written. A parser keeps at most three elements alike (the same name
// and attributes as written) in its list of active formatting elements after the last table cell
// begun, and an end tag for an element that dropped out of that list is read differently by
// different engines (QtWebKit's adoption agency lacks the step for it): a fourth alike is written
// as a span with the same attributes, which no parser lists, and which looks the same inside the
// three around it. A link in a link is written so too (a parser would end the outer one or nest
// them): its words stay in the outer link.
class HtmlFormattingFilter
{
public:
    // A start tag with its attributes as they are written: the element to write.
    const HtmlElement* startTag(const HtmlElement* element, const QString& attributes);
    // The element to write the end tag of, for the element opened last.
    const HtmlElement* endTag();

private:
    struct Open
    {
        const HtmlElement* written;
        QString key; // formatting written as it is: its name and attributes; empty otherwise
    };

    std::vector<Open> m_open;
    // By table cell or caption open (the first for outside any): the written formatting elements
    // open inside, by key.
    std::vector<QHash<QString, int>> m_alike = std::vector<QHash<QString, int>>(1);
    int m_links = 0; // written links open
};
