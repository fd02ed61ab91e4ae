#pragma once

#include <QChar>

// The elements the message view takes apart from their text: the ones it shows (HtmlSanitizer
// writes them, everything else goes as a tag and keeps its text) and the ones it drops with all
// they hold, with what the reader of a message's text needs to know of each (HtmlText). One list,
// so that the text kept of a message is the text the view shows.
struct HtmlElement
{
    enum Flag {
        Shown = 0x1, // the view shows it
        DroppedWithContent = 0x2, // the view drops it and everything inside
        Void = 0x4, // no content, no end tag
        RawText = 0x8, // its content is text up to its own end tag, never markup
        Block = 0x10, // shown on lines of its own
        LineBreak = 0x20,
        Preformatted = 0x40, // a block whose white space shows as written
        // In the HTML standard's list of active formatting elements: opened again where a block
        // closed it early, ended by the adoption agency.
        Formatting = 0x80,
    };

    const char* name; // lower case
    int flags;

    bool is(Flag flag) const { return (flags & flag) != 0; }
};

class HtmlElements
{
public:
    // The element named by `length` characters at `name`, in any letter case; null for any other.
    static const HtmlElement* find(const QChar* name, int length);
    // The elements are numbered 0 to count() - 1, for tables indexed by element.
    static int count();
    static int index(const HtmlElement* element);
    static const HtmlElement* element(int index);
};
