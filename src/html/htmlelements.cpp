/*
 * Looks up HTML element names in a fixed, sorted table that gives each known element its flags. A
 * tag name is lower-cased into a small buffer and found by binary search, and a name not in the
 * table gives null. The resulting pointer refers to the static table itself, so it stays valid for
 * the whole run and two finds of one name can be compared by address. An element's place in the
 * table doubles as a dense number, which lets callers keep per-element state in plain arrays.
 */
#include "html/htmlelements.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
constexpr int kShown = HtmlElement::Shown;
constexpr int kFormatting = HtmlElement::Shown | HtmlElement::Formatting;
constexpr int kShownBlock = HtmlElement::Shown | HtmlElement::Block;
constexpr int kShownVoid = HtmlElement::Shown | HtmlElement::Void;
// Neither dropped combination includes Shown, so an entry is either shown or dropped with its
// content.
constexpr int kDropped = HtmlElement::DroppedWithContent;
constexpr int kDroppedRaw = HtmlElement::DroppedWithContent | HtmlElement::RawText;

// Shown: formatting, structure, tables, lists, links, images and style sheets. Dropped with what
// they hold: active or embedded content, and the elements whose content a view with scripts and
// plug-ins off would show as raw text or form fields. In byte order of their names.
// clang-format off
const HtmlElement kElements[] = {
    { "a", kFormatting }, { "abbr", kShown }, { "address", kShownBlock }, { "applet", kDropped },
    { "area", kShownVoid }, { "article", kShownBlock }, { "aside", kShownBlock }, { "audio", kDropped },
    { "b", kFormatting }, { "bdi", kShown }, { "bdo", kShown }, { "big", kFormatting }, { "blockquote", kShownBlock },
    { "br", kShownVoid | HtmlElement::LineBreak }, { "canvas", kDropped }, { "caption", kShownBlock },
    { "center", kShownBlock }, { "cite", kShown }, { "code", kFormatting }, { "col", kShownVoid }, { "colgroup", kShown },
    { "dd", kShownBlock }, { "del", kShown }, { "details", kShownBlock }, { "dfn", kShown }, { "div", kShownBlock },
    { "dl", kShownBlock }, { "dt", kShownBlock }, { "em", kFormatting }, { "figcaption", kShownBlock },
    { "figure", kShownBlock }, { "font", kFormatting }, { "footer", kShownBlock }, { "frame", kDropped },
    { "frameset", kDropped }, { "h1", kShownBlock }, { "h2", kShownBlock }, { "h3", kShownBlock },
    { "h4", kShownBlock }, { "h5", kShownBlock }, { "h6", kShownBlock }, { "header", kShownBlock },
    { "hr", kShownVoid | HtmlElement::Block }, { "i", kFormatting }, { "iframe", kDroppedRaw }, { "img", kShownVoid },
    { "ins", kShown }, { "kbd", kShown }, { "li", kShownBlock }, { "main", kShownBlock }, { "map", kShown },
    { "mark", kShown }, { "math", kDropped }, { "nav", kShownBlock }, { "noembed", kDroppedRaw },
    { "noframes", kDroppedRaw }, { "noscript", kDroppedRaw }, { "object", kDropped }, { "ol", kShownBlock },
    { "p", kShownBlock }, { "plaintext", kDroppedRaw }, { "pre", kShownBlock | HtmlElement::Preformatted },
    { "q", kShown }, { "rp", kShown }, { "rt", kShown }, { "ruby", kShown }, { "s", kFormatting }, { "samp", kShown },
    { "script", kDroppedRaw }, { "section", kShownBlock }, { "select", kDropped }, { "small", kFormatting },
    { "span", kShown }, { "strike", kFormatting }, { "strong", kFormatting },
    { "style", kShown | HtmlElement::RawText }, { "sub", kShown },
    { "summary", kShownBlock }, { "sup", kShown }, { "svg", kDropped }, { "table", kShownBlock },
    { "tbody", kShown }, { "td", kShownBlock }, { "template", kDropped }, { "textarea", kDroppedRaw },
    { "tfoot", kShown }, { "th", kShownBlock }, { "thead", kShown }, { "title", kDroppedRaw },
    { "tr", kShownBlock }, { "tt", kFormatting }, { "u", kFormatting }, { "ul", kShownBlock }, { "var", kShown },
    { "video", kDropped }, { "wbr", kShownVoid }, { "xmp", kDroppedRaw },
};
// clang-format on
// "blockquote", "figcaption".
constexpr int kLongestName = 10;
} // namespace

// The name need not be zero-terminated, as exactly `length` UTF-16 units are read. ASCII case is
// ignored: "TD" and "td" give the same entry.
const HtmlElement* HtmlElements::find(const QChar* name, int length)
{
    // This check also keeps the loop below inside `key`; raise kLongestName when adding a longer
    // name to the table, or it will never be found.
    if (length < 1 || length > kLongestName) {
        return nullptr;
    }
    // Zero-filled with one place to spare, so the copied name is always terminated.
    char key[kLongestName + 1] = {};
    for (int i = 0; i < length; ++i) {
        ushort c = name[i].unicode();
        if (c >= 'A' && c <= 'Z') {
            c = ushort(c - 'A' + 'a');
        }
        // A zero would cut the key short, making "b", NUL, "x" match "b". Above 127 the narrowing
        // to char could turn another letter into ASCII: U+0161 would become 0x61, "a".
        if (c == 0 || c > 127) {
            return nullptr;
        }
        key[i] = char(c);
    }
    // A short loop beats a call per comparison: every tag of a message is looked up.
    const auto before = [](const HtmlElement& element, const char* k) {
        const char* name = element.name;
        while (*name && *name == *k) {
            ++name;
            ++k;
        }
        // At the first difference the smaller byte sorts first, and a name that ends counts as 0:
        // "b" comes before "bdi", while equal names give false.
        return uchar(*name) < uchar(*k);
    };
    // Gives the first entry not before the key, which need not match: "bx" lands on "canvas", and
    // "zzz" on the end, which must not be dereferenced.
    const HtmlElement* found = std::lower_bound(std::begin(kElements), std::end(kElements), key, before);
    return found != std::end(kElements) && std::strcmp(found->name, key) == 0 ? found : nullptr;
}

int HtmlElements::count()
{
    return int(std::size(kElements));
}

// Pointer subtraction, so the element must be a non-null pointer into this table, not a copy of an
// entry.
int HtmlElements::index(const HtmlElement* element)
{
    return int(element - std::begin(kElements));
}

// The inverse of index(). The range is not checked: it must be from 0 to count() - 1.
const HtmlElement* HtmlElements::element(int index)
{
    return &kElements[index];
}
