#include "html/htmlbalancer.h"

#include "html/htmlelements.h"
#include "html/htmlreferences.h"

#include <algorithm>

namespace {
// What the tree building does with an element besides its scopes.
enum Kind {
    kOther,
    kTable,
    kCaption,
    kColumnGroup,
    kColumn,
    kSection, // tbody, thead, tfoot
    kRow,
    kCell, // td, th
    kListItem,
    kDefinition, // dd, dt
    kParagraph,
    kHeading,
    kLink,
    kFormatting, // the other formatting elements
    kRuby,
    kRubyText, // rp, rt
};

enum Flag {
    kSpecial = 0x1,
    kClosesParagraph = 0x2,
    kBoundsDefault = 0x4, // and the list item scope
    kBoundsListItem = 0x8,
    kBoundsTable = 0x10,
    kStopsListItem = 0x20,
    kStructure = 0x40,
};

struct Role
{
    int kind = kOther;
    int flags = 0;
};

// The HTML standard's categories, for the elements the view shows.
const char* const kSpecialNames[] = { "address", "area", "article", "aside", "blockquote", "br", "caption", "center",
    "col", "colgroup", "dd", "details", "div", "dl", "dt", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4",
    "h5", "h6", "header", "hr", "img", "li", "main", "nav", "ol", "p", "pre", "section", "style", "summary", "table",
    "tbody", "td", "tfoot", "th", "thead", "tr", "ul", "wbr", nullptr };
const char* const kClosingParagraph[] = { "address", "article", "aside", "blockquote", "center", "details", "div", "dl",
    "figcaption", "figure", "footer", "header", "main", "nav", "ol", "p", "section", "summary", "ul", "pre", "h1", "h2",
    "h3", "h4", "h5", "h6", "hr", "table", "li", "dd", "dt", nullptr };
// Formatting elements alike (the same name and attributes) that the list keeps after the last
// table cell begun: the earliest of four is no longer opened again.
const int kMaxAlike = 3;
// Elements open in each other at most. WebKit's parser nests its document no deeper than 512 (the
// client's own elements around a message included) and lays out deeper ones otherwise; the
// balancer's memory stays bounded whatever the text.
const int kMaxDepth = 256;
// Opening elements again may write this many characters of tags besides those of the text.
const int kBudgetSlack = 4096;

const HtmlElement* element(const char* name)
{
    const QString text = QLatin1String(name);
    return HtmlElements::find(text.constData(), text.size());
}

int index(const char* name)
{
    return HtmlElements::index(element(name));
}

QVector<Role> buildRoles()
{
    QVector<Role> roles(HtmlElements::count());
    const auto set = [&roles](const char* const* names, int flags) {
        for (; *names; ++names) {
            roles[index(*names)].flags |= flags;
        }
    };
    set(kSpecialNames, kSpecial | kStopsListItem);
    set(kClosingParagraph, kClosesParagraph);
    for (const char* name : { "address", "div", "p" }) {
        roles[index(name)].flags &= ~kStopsListItem;
    }
    for (const char* name : { "caption", "table", "td", "th" }) {
        roles[index(name)].flags |= kBoundsDefault | kBoundsListItem;
    }
    for (const char* name : { "ol", "ul" }) {
        roles[index(name)].flags |= kBoundsListItem;
    }
    roles[index("table")].flags |= kBoundsTable;
    const auto kind = [&roles](std::initializer_list<const char*> names, int kind) {
        for (const char* name : names) {
            roles[index(name)].kind = kind;
        }
    };
    kind({ "table" }, kTable);
    kind({ "caption" }, kCaption);
    kind({ "colgroup" }, kColumnGroup);
    kind({ "col" }, kColumn);
    kind({ "tbody", "thead", "tfoot" }, kSection);
    kind({ "tr" }, kRow);
    kind({ "td", "th" }, kCell);
    kind({ "li" }, kListItem);
    kind({ "dd", "dt" }, kDefinition);
    kind({ "p" }, kParagraph);
    kind({ "h1", "h2", "h3", "h4", "h5", "h6" }, kHeading);
    kind({ "a" }, kLink);
    kind({ "ruby" }, kRuby);
    kind({ "rp", "rt" }, kRubyText);
    for (int i = 0; i < HtmlElements::count(); ++i) {
        if (roles.at(i).kind == kOther && HtmlElements::element(i)->is(HtmlElement::Formatting)) {
            roles[i].kind = kFormatting;
        }
    }
    for (const char* name : { "table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th" }) {
        roles[index(name)].flags |= kStructure;
    }
    return roles;
}

struct Elements
{
    QVector<Role> roles = buildRoles();
    const HtmlElement* paragraph = element("p");
    const HtmlElement* section = element("tbody");
    const HtmlElement* row = element("tr");
    const HtmlElement* columnGroup = element("colgroup");
    const HtmlElement* fosterBlock = element("section");
    int paragraphIndex = index("p");
    int listItemIndex = index("li");
    int tableIndex = index("table");
    int rubyIndex = index("ruby");
    int linkIndex = index("a");
    int definitionIndexes[2] = { index("dd"), index("dt") };
    int headingIndexes[6] = { index("h1"), index("h2"), index("h3"), index("h4"), index("h5"), index("h6") };
};

const Elements& elements()
{
    static const Elements instance;
    return instance;
}

const Role& role(const HtmlElement* element)
{
    return elements().roles.at(HtmlElements::index(element));
}

bool isBlankCharacter(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == 0;
}

// The table part a table part stands in.
int parentKind(int kind)
{
    switch (kind) {
    case kRow:
        return kSection;
    case kCell:
        return kRow;
    case kColumn:
        return kColumnGroup;
    default:
        return kTable;
    }
}
} // namespace

HtmlBalancer::HtmlBalancer(const QString& html)
    : m_html(html)
    , m_tokens(html)
    , m_last(HtmlElements::count(), -1)
    , m_listed(1, std::vector<int>(HtmlElements::count(), 0))
    , m_budget(html.size() + kBudgetSlack)
{ }

HtmlBalancer::Event HtmlBalancer::next()
{
    while (m_chains.front().head < 0) {
        if (m_chains.size() == 1) {
            // Nothing is held for a table: the events read so far are all handed out.
            m_events.clear();
            m_links.clear();
        }
        if (m_end) {
            // What is still open closes at the end, one element at a time.
            if (m_stack.empty()) {
                return Event();
            }
            popOne();
            continue;
        }
        const HtmlTokenizer::Token token = m_tokens.next();
        if (token.type == HtmlTokenizer::EndOfText) {
            m_end = true;
        } else {
            read(token);
        }
    }
    Chain& out = m_chains.front();
    const int at = out.head;
    out.head = m_links.at(at);
    if (out.head < 0) {
        out.tail = -1;
    }
    return m_events.at(at);
}

void HtmlBalancer::read(const HtmlTokenizer::Token& token)
{
    if (token.type == HtmlTokenizer::Text) {
        text(token);
    } else if (token.element && token.element->is(HtmlElement::Shown)) {
        if (token.type == HtmlTokenizer::StartTag) {
            startTag(token);
        } else {
            endTag(token);
        }
    }
}

void HtmlBalancer::text(const HtmlTokenizer::Token& token)
{
    // Blanks between table parts stay where they are; anything else is read as in the body
    // (a browser moves it before the table), formatting opened again first.
    const int current = m_stack.empty() ? kOther : kindAt(int(m_stack.size()) - 1);
    const bool tableText = current == kTable || current == kSection || current == kRow || current == kColumnGroup;
    if (tableText && isBlank(token)) {
        addEvent(HtmlTokenizer::Text, nullptr, token, here());
        return;
    }
    leaveColumnGroup();
    bool nulOnly = true; // shows nothing, opens nothing
    for (int i = token.from; i < token.to && nulOnly; ++i) {
        nulOnly = m_html.at(i).isNull();
    }
    if (!nulOnly) {
        reconstruct();
    }
    addEvent(HtmlTokenizer::Text, nullptr, token, inTable() ? fostered() : here());
}

void HtmlBalancer::startTag(const HtmlTokenizer::Token& token)
{
    const HtmlElement* element = token.element;
    const Role& r = role(element);
    if (tooDeep() && !element->is(HtmlElement::Void) && !element->is(HtmlElement::RawText)) {
        return; // its text stays, in the element around it
    }
    if (r.kind != kColumn) {
        leaveColumnGroup();
    }
    if (element->is(HtmlElement::RawText)) {
        // A style sheet stays where it is, in a table too.
        addEvent(HtmlTokenizer::StartTag, element, token, here());
        return;
    }
    if ((r.flags & kStructure) || r.kind == kColumn) {
        tablePart(token);
        return;
    }
    if (element->is(HtmlElement::Void)) {
        if (r.flags & kClosesParagraph) {
            closeParagraph();
        } else {
            reconstruct();
        }
        addEvent(HtmlTokenizer::StartTag, element, token, inTable() ? fostered() : here());
        return;
    }
    const Elements& e = elements();
    switch (r.kind) {
    case kListItem:
    case kDefinition: {
        // The item before ends, unless a block of another kind stands between.
        const int found = r.kind == kListItem
            ? m_last.at(e.listItemIndex)
            : qMax(m_last.at(e.definitionIndexes[0]), m_last.at(e.definitionIndexes[1]));
        if (found >= 0 && found == top(ListItemStop)) {
            popTo(found);
        }
        closeParagraph();
        push(token);
        return;
    }
    case kHeading:
        closeParagraph();
        closeHeadings();
        push(token);
        return;
    case kLink: {
        // A link inside a link ends the outer one.
        const int listed = lastFormatting(e.linkIndex);
        if (listed >= 0) {
            const int serial = m_formatting.at(listed).serial;
            const int position = positionOf(m_formatting.at(listed));
            adoptionAgency(element);
            for (int i = m_formatting.size() - 1; i >= 0; --i) {
                if (m_formatting.at(i).serial == serial) {
                    removeFormatting(i);
                    break;
                }
            }
            if (position >= 0 && position < int(m_stack.size()) && m_stack[position].serial == serial) {
                m_stack[position].ended = true;
                if (position == int(m_stack.size()) - 1) {
                    pop();
                }
            }
        }
        // Then opened as any formatting element.
        [[fallthrough]];
    }
    case kFormatting:
        reconstruct();
        if (!tooDeep()) {
            push(token);
            addFormatting(token);
        }
        return;
    case kRubyText:
        if (inWrittenScope(e.rubyIndex)) {
            while (!m_stack.empty()) {
                const int kind = kindAt(int(m_stack.size()) - 1);
                if (kind != kParagraph && kind != kListItem && kind != kDefinition && kind != kRubyText) {
                    break;
                }
                pop();
            }
        }
        push(token);
        return;
    default:
        break;
    }
    if (r.flags & kClosesParagraph) {
        closeParagraph();
    } else {
        reconstruct();
    }
    if (!tooDeep()) {
        push(token);
    }
}

void HtmlBalancer::tablePart(const HtmlTokenizer::Token& token)
{
    const HtmlElement* element = token.element;
    const int kind = role(element).kind;
    const int structure = top(TableStructure);
    if (kind == kTable) {
        // A table read where rows and cells are expected ends the table there; inside a cell
        // it is a table of its own.
        if (structure >= 0 && kindAt(structure) != kCell) {
            popTo(m_last.at(elements().tableIndex));
        }
        closeParagraph();
        push(token);
        return;
    }
    if (structure < 0) {
        return; // outside a table a browser ignores it
    }
    // End the table parts this one cannot stand in, back to its parent or the table, then add
    // the parts between that a browser adds itself.
    const int parent = parentKind(kind);
    for (;;) {
        const int at = top(TableStructure);
        const int current = kindAt(at);
        if (current == parent || current == kTable || (kind == kCell && current == kSection)) {
            popTo(at + 1);
            break;
        }
        popTo(at);
    }
    const Elements& e = elements();
    const int current = kindAt(top(TableStructure));
    if (kind == kColumn && current == kTable) {
        push(e.columnGroup, 0, 0, true);
    }
    if ((kind == kRow || kind == kCell) && current == kTable) {
        push(e.section, 0, 0, true);
    }
    if (kind == kCell && kindAt(top(TableStructure)) == kSection) {
        push(e.row, 0, 0, true);
    }
    if (kind == kColumn) {
        addEvent(HtmlTokenizer::StartTag, element, token, here());
        return;
    }
    push(token);
    if (kind == kCell || kind == kCaption) {
        m_formatting.append({ -1, -1, nullptr, 0, 0, QString() });
        m_listed.emplace_back(HtmlElements::count(), 0);
    }
}

void HtmlBalancer::endTag(const HtmlTokenizer::Token& token)
{
    const HtmlElement* element = token.element;
    const Role& r = role(element);
    if (r.kind != kColumnGroup && r.kind != kColumn) {
        leaveColumnGroup();
    }
    if (element->is(HtmlElement::Void) || element->is(HtmlElement::RawText)) {
        return;
    }
    const Elements& e = elements();
    const int index = HtmlElements::index(element);
    switch (r.kind) {
    case kTable:
    case kCaption:
    case kSection:
    case kRow:
    case kCell:
        if (inScope(index, TableScope)) {
            popTo(m_last.at(index));
        }
        return;
    case kColumnGroup:
        if (!m_stack.empty() && kindAt(int(m_stack.size()) - 1) == kColumnGroup) {
            pop();
        }
        return;
    case kParagraph:
        // With no paragraph open a browser shows an empty one.
        if (!inScope(index, DefaultScope)) {
            push(e.paragraph, 0, 0);
        }
        popTo(m_last.at(index));
        return;
    case kListItem:
        if (inScope(index, ListItemScope)) {
            popTo(m_last.at(index));
        }
        return;
    case kHeading: {
        // Any heading ends a heading.
        int found = -1;
        for (int heading : e.headingIndexes) {
            found = qMax(found, m_last.at(heading));
        }
        if (found >= 0 && found >= top(DefaultScope)) {
            popTo(found);
        }
        return;
    }
    case kLink:
    case kFormatting:
        adoptionAgency(element);
        return;
    default:
        break;
    }
    if (r.flags & kSpecial) {
        if (inScope(index, DefaultScope)) {
            popTo(m_last.at(index));
        }
        return;
    }
    anyOtherEndTag(index);
}

// The end tag of a formatting element, as the standard's adoption agency takes it where the
// element holds no block; otherwise see splitAbove() and Open::ended.
void HtmlBalancer::adoptionAgency(const HtmlElement* element)
{
    const int index = HtmlElements::index(element);
    if (!m_stack.empty() && HtmlElements::index(m_stack.back().element) == index && !m_stack.back().listed) {
        pop();
        return;
    }
    const int listed = lastFormatting(index);
    if (listed < 0) {
        anyOtherEndTag(index);
        return;
    }
    const int position = positionOf(m_formatting.at(listed));
    if (position < 0) {
        removeFormatting(listed);
        return;
    }
    if (position < top(DefaultScope)) {
        return; // in a table cell opened since
    }
    removeFormatting(listed);
    if (top(SpecialScope) < position) {
        popTo(position);
    } else if (role(element).kind == kLink) {
        splitAbove(position);
    } else {
        m_stack[position].ended = true;
    }
}

// Ends the element at `position` and opens again what was open above it: the blocks from the
// first one up, and the formatting elements below that. What a browser keeps open stays open,
// and the text after it is outside the element.
void HtmlBalancer::splitAbove(int position)
{
    const std::vector<Open> above(m_stack.begin() + position + 1, m_stack.end());
    bool block = false;
    popTo(position);
    for (const Open& open : above) {
        block = block || (role(open.element).flags & kSpecial);
        const bool listed = open.listed;
        if (!block && !listed) {
            continue;
        }
        // Opened again as its start tag would be read here: a heading ends a heading (a browser
        // reads the result so). Nothing else above a link in scope depends on what is below it.
        if (role(open.element).kind == kHeading) {
            closeHeadings();
        }
        const int serial = reopen(open.element, open.attributesFrom, open.attributesTo, open.implied);
        m_stack.back().ended = open.ended;
        if (listed) {
            for (int i = m_formatting.size() - 1; i >= 0; --i) {
                if (m_formatting.at(i).serial == open.serial) {
                    m_formatting[i].serial = serial;
                    m_formatting[i].position = int(m_stack.size()) - 1;
                    m_stack.back().listed = true;
                    break;
                }
            }
        }
    }
}

// An end tag closes the nearest open element of its name, unless a block stands between.
void HtmlBalancer::anyOtherEndTag(int index)
{
    const int position = m_last.at(index);
    if (position >= 0 && position > top(SpecialScope) && !m_stack.at(position).ended) {
        popTo(position);
    }
}

void HtmlBalancer::addEvent(
    HtmlTokenizer::Type type, const HtmlElement* element, const HtmlTokenizer::Token& token, int chain)
{
    Event event;
    event.type = type;
    event.element = element;
    event.token = token;
    const int at = int(m_events.size());
    m_events.push_back(event);
    m_links.push_back(-1);
    Chain& to = m_chains[chain];
    if (to.tail < 0) {
        to.head = at;
    } else {
        m_links[to.tail] = at;
    }
    to.tail = at;
}

// The events of `from` after those of `to`.
void HtmlBalancer::append(int to, const Chain& from)
{
    if (from.head < 0) {
        return;
    }
    Chain& chain = m_chains[to];
    if (chain.tail < 0) {
        chain.head = from.head;
    } else {
        m_links[chain.tail] = from.head;
    }
    chain.tail = from.tail;
}

// The chain of events the content of the current node goes to.
int HtmlBalancer::here() const
{
    return m_stack.empty() ? 0 : m_stack.back().chain;
}

// Whether text or an element read now goes where a browser moves it: before the table whose
// parts stand open, outside any cell.
bool HtmlBalancer::inTable() const
{
    if (m_stack.empty()) {
        return false;
    }
    const int kind = kindAt(int(m_stack.size()) - 1);
    return kind == kTable || kind == kSection || kind == kRow || kind == kColumnGroup;
}

// The chain of what a browser moves before the table open last. Written before the table, it
// stands in a section: a parser reading it there finds that block around it where it found the
// table below it, so that a list item, definition or heading in it ends none outside it.
int HtmlBalancer::fostered()
{
    const int chain = m_stack.at(m_last.at(elements().tableIndex)).fostered;
    if (m_chains.at(chain).head < 0) {
        HtmlTokenizer::Token token;
        token.type = HtmlTokenizer::StartTag;
        token.element = elements().fosterBlock;
        addEvent(HtmlTokenizer::StartTag, token.element, token, chain);
    }
    return chain;
}

int HtmlBalancer::push(const HtmlTokenizer::Token& token)
{
    return push(token.element, token.attributesFrom, token.attributesTo);
}

int HtmlBalancer::push(const HtmlElement* element, int attributesFrom, int attributesTo, bool implied)
{
    const int position = int(m_stack.size());
    const int index = HtmlElements::index(element);
    const int flags = role(element).flags;
    Open open;
    open.element = element;
    open.attributesFrom = attributesFrom;
    open.attributesTo = attributesTo;
    open.serial = m_serial++;
    open.previous = m_last.at(index);
    open.implied = implied;
    open.ended = false;
    open.listed = false;
    // In a table outside its cells anything but a table part goes before the table, with all it
    // holds, as a browser moves it; a table holds its own events until it ends, and those moved
    // before it.
    const int kind = role(element).kind;
    open.chain = inTable() && !(flags & kStructure) && kind != kColumn ? fostered() : here();
    open.fostered = -1;
    if (kind == kTable) {
        open.placed = open.chain;
        open.fostered = int(m_chains.size());
        m_chains.push_back(Chain());
        open.chain = int(m_chains.size());
        m_chains.push_back(Chain());
    }
    const int bounds[kScopes]
        = { kBoundsDefault, kBoundsListItem | kBoundsDefault, kBoundsTable, kSpecial, kStopsListItem, kStructure };
    for (int scope = 0; scope < kScopes; ++scope) {
        open.bounds[scope] = (flags & bounds[scope]) ? position : (position > 0 ? m_stack.back().bounds[scope] : -1);
    }
    m_stack.push_back(open);
    m_last[index] = position;
    if (!implied) {
        HtmlTokenizer::Token token;
        token.type = HtmlTokenizer::StartTag;
        token.element = element;
        token.attributesFrom = attributesFrom;
        token.attributesTo = attributesTo;
        addEvent(HtmlTokenizer::StartTag, element, token, open.chain);
    }
    return open.serial;
}

void HtmlBalancer::popOne()
{
    const Open open = m_stack.back();
    m_stack.pop_back();
    m_last[HtmlElements::index(open.element)] = open.previous;
    if (!open.implied) {
        addEvent(HtmlTokenizer::EndTag, open.element, HtmlTokenizer::Token(), open.chain);
    }
    const int kind = role(open.element).kind;
    if (kind == kTable) {
        if (m_chains.at(open.fostered).head >= 0) {
            addEvent(HtmlTokenizer::EndTag, elements().fosterBlock, HtmlTokenizer::Token(), open.fostered);
        }
        append(open.placed, m_chains.at(open.fostered));
        append(open.placed, m_chains.at(open.chain));
        m_chains.resize(open.fostered);
    }
    if (kind == kCell || kind == kCaption) {
        clearFormattingToMarker();
    }
}

void HtmlBalancer::pop()
{
    popOne();
    while (!m_stack.empty() && m_stack.back().ended) {
        popOne();
    }
}

// Closes the element at `position` and everything open above it.
void HtmlBalancer::popTo(int position)
{
    while (int(m_stack.size()) > position) {
        pop();
    }
}

// Whether a start tag read now would open an element deeper than any may be.
bool HtmlBalancer::tooDeep() const
{
    return int(m_stack.size()) >= kMaxDepth;
}

int HtmlBalancer::kindAt(int position) const
{
    return role(m_stack.at(position).element).kind;
}

int HtmlBalancer::top(Scope scope) const
{
    return m_stack.empty() ? -1 : m_stack.back().bounds[scope];
}

// Whether an element of the name is open above the elements that bound the scope (or is one).
bool HtmlBalancer::inScope(int index, Scope scope) const
{
    const int position = m_last.at(index);
    return position >= 0 && position >= top(scope);
}

// Whether an element of the name is in scope where a start tag read now is written. What a
// browser moves before a table is written before it, where the table bounds no scope: the section
// around it bounds only what a list item or definition ends.
bool HtmlBalancer::inWrittenScope(int index) const
{
    const int position = m_last.at(index);
    if (position < 0 || position >= top(DefaultScope)) {
        return position >= 0;
    }
    const int structure = top(TableStructure);
    if (structure < 0 || kindAt(structure) == kCell || kindAt(structure) == kCaption) {
        return false;
    }
    const int table = m_last.at(elements().tableIndex);
    return table > 0 && position >= m_stack.at(table - 1).bounds[DefaultScope];
}

void HtmlBalancer::closeParagraph()
{
    const int index = elements().paragraphIndex;
    if (inScope(index, DefaultScope)) {
        popTo(m_last.at(index));
    }
}

// A heading start tag ends the heading open last. Formatting ended inside that heading ends with
// it, and once its end tags are written the heading below is the one open last where the start
// tag is read again: that one ends too.
void HtmlBalancer::closeHeadings()
{
    while (!m_stack.empty() && kindAt(int(m_stack.size()) - 1) == kHeading) {
        pop();
    }
}

// In a column group anything but columns and blanks ends it.
void HtmlBalancer::leaveColumnGroup()
{
    if (!m_stack.empty() && kindAt(int(m_stack.size()) - 1) == kColumnGroup) {
        pop();
    }
}

// Whether the text is only white space (NUL, which shows nothing, included), as its
// characters are read.
bool HtmlBalancer::isBlank(const HtmlTokenizer::Token& token) const
{
    const QString text
        = HtmlReferences::decode(m_html.constData() + token.from, token.to - token.from, HtmlReferences::InText);
    return std::all_of(text.begin(), text.end(), isBlankCharacter);
}

// Opens again, in order, the formatting elements closed early since the last table cell began.
void HtmlBalancer::reconstruct()
{
    if (m_formatting.isEmpty()) {
        return;
    }
    const auto open = [this](const Formatting& entry) { return entry.serial < 0 || positionOf(entry) >= 0; };
    int first = m_formatting.size() - 1;
    if (open(m_formatting.at(first))) {
        return;
    }
    while (first > 0 && !open(m_formatting.at(first - 1))) {
        --first;
    }
    for (int i = first; i < m_formatting.size(); ++i) {
        const Formatting entry = m_formatting.at(i);
        const int cost = entry.attributesTo - entry.attributesFrom + int(qstrlen(entry.element->name)) + 5;
        if (m_budget < cost || tooDeep()) {
            // Past the bounds the rest goes unformatted.
            while (m_formatting.size() > i) {
                removeFormatting(i);
            }
            return;
        }
        m_budget -= cost;
        m_formatting[i].serial = push(entry.element, entry.attributesFrom, entry.attributesTo);
        m_formatting[i].position = int(m_stack.size()) - 1;
        m_stack.back().listed = true;
    }
}

// Lists the element just opened for the token. Of elements alike only the last three since the
// last table cell began stay listed, as in a browser. The list holds no more than what is open
// and what opening again would take deeper than the depth bound; it is searched only when it
// holds three of the name.
void HtmlBalancer::addFormatting(const HtmlTokenizer::Token& token)
{
    const QString key = attributesKey(token);
    if (m_listed.back().at(HtmlElements::index(token.element)) >= kMaxAlike) {
        int alike = 0;
        int earliest = -1;
        for (int i = m_formatting.size() - 1; i >= 0 && m_formatting.at(i).serial >= 0 && alike < kMaxAlike; --i) {
            const Formatting& entry = m_formatting.at(i);
            if (entry.element == token.element && entry.key == key) {
                ++alike;
                earliest = i;
            }
        }
        if (alike >= kMaxAlike) {
            removeFormatting(earliest);
        }
    }
    ++m_listed.back()[HtmlElements::index(token.element)];
    Open& open = m_stack.back();
    m_formatting.append(
        { open.serial, int(m_stack.size()) - 1, token.element, token.attributesFrom, token.attributesTo, key });
    open.listed = true;
}

// A start tag's attributes as a browser compares them: their order does not count.
QString HtmlBalancer::attributesKey(const HtmlTokenizer::Token& token) const
{
    QVector<HtmlTokenizer::NamedValue> attributes = HtmlTokenizer::attributes(m_html, token);
    std::sort(attributes.begin(), attributes.end(),
        [](const HtmlTokenizer::NamedValue& a, const HtmlTokenizer::NamedValue& b) { return a.name < b.name; });
    QString key;
    for (const HtmlTokenizer::NamedValue& attribute : attributes) {
        key += QString::number(attribute.name.size()) + QLatin1Char(':') + attribute.name
            + QString::number(attribute.value.size()) + QLatin1Char(':') + attribute.value;
    }
    return key;
}

void HtmlBalancer::removeFormatting(int listIndex)
{
    const int position = positionOf(m_formatting.at(listIndex));
    if (position >= 0) {
        m_stack[position].listed = false;
    }
    const Formatting& entry = m_formatting.at(listIndex);
    if (entry.serial < 0) {
        m_listed.pop_back();
    } else {
        --m_listed.back()[HtmlElements::index(entry.element)];
    }
    m_formatting.remove(listIndex);
}

// Where the element the entry was made for is open; -1 once it is closed (or for a marker).
int HtmlBalancer::positionOf(const Formatting& entry) const
{
    const int position = entry.position;
    return entry.serial >= 0 && position < int(m_stack.size()) && m_stack[position].serial == entry.serial ? position
                                                                                                           : -1;
}

// The last formatting element of the name since the last table cell began; -1 for none.
int HtmlBalancer::lastFormatting(int index) const
{
    if (m_listed.back().at(index) == 0) {
        return -1;
    }
    for (int i = m_formatting.size() - 1; i >= 0 && m_formatting.at(i).serial >= 0; --i) {
        if (HtmlElements::index(m_formatting.at(i).element) == index) {
            return i;
        }
    }
    return -1;
}

void HtmlBalancer::clearFormattingToMarker()
{
    while (!m_formatting.isEmpty()) {
        const bool marker = m_formatting.last().serial < 0;
        removeFormatting(m_formatting.size() - 1);
        if (marker) {
            return;
        }
    }
}

// Opens again an element closed early, with its attributes while the budget lasts.
int HtmlBalancer::reopen(const HtmlElement* element, int attributesFrom, int attributesTo, bool implied)
{
    const int cost = attributesTo - attributesFrom;
    if (cost > m_budget) {
        return push(element, 0, 0, implied);
    }
    m_budget -= cost;
    return push(element, attributesFrom, attributesTo, implied);
}
