#pragma once

#include "html/htmltokenizer.h"

#include <QString>
#include <QVector>
#include <vector>

struct HtmlElement;

// HTML read as the message view nests it: the text and the tags of the elements the view shows
// (HtmlTokenizer, HtmlElements), balanced. Every end tag closes the element opened last and every
// element opened is closed at the end, so a message put inside the client's own elements (a quote,
// a block of a conversation) cannot close them: an end tag that would close nothing the message
// opened is left out, and the end tags a browser implies are written.
//
// The nesting is the HTML standard's tree building for these elements: the start tag of a block
// ends an open paragraph, a list item or definition ends the one before, a heading ends a heading,
// "</p>" with no paragraph open is an empty paragraph, table parts end the cell, row or section
// before them (the rows and sections a browser adds itself stay unwritten), and formatting
// elements closed early are opened again before the text that follows, from the standard's list
// of active formatting elements (no more than three alike after the last table cell begun; a
// link start tag ends the link in it). What a browser moves out of a table (text and elements
// outside its cells) is written before the table, where it shows, in a section of its own; the
// table's events are held until it ends. Where a browser would move what it has already read (a
// formatting element ended inside a block it holds) the element ends with that block; a link ends
// at once and the block is opened again after it, so that no text becomes part of a link it was
// not in. What is written reads back to itself: where such a change leaves a start tag read
// otherwise where it is written (a heading after the end tags of a heading and formatting ended in
// it, ruby text before the table) the balancer reads it as written. Re-opened formatting is
// bounded by the size of the text and the nesting by a depth (deeper start tags go, their text
// stays): the cost stays linear, the memory small, the result no more than a few times the text.
class HtmlBalancer
{
public:
    // Its type is one of the tokenizer's.
    struct Event
    {
        HtmlTokenizer::Type type = HtmlTokenizer::EndOfText;
        const HtmlElement* element = nullptr; // a tag's
        // The text; a start tag's attributes (none for one the balancer adds) and a style
        // sheet's content, whose end tag is not an event of its own.
        HtmlTokenizer::Token token;
    };

    // `html` must outlive the balancer.
    explicit HtmlBalancer(const QString& html);

    Event next();

private:
    enum Scope {
        DefaultScope,
        ListItemScope,
        TableScope,
        SpecialScope, // the elements that stop the search for the element an unknown end tag closes
        ListItemStop, // the elements that stop the search for the list item a new one ends
        TableStructure, // the table parts that decide how a table part or text is read
        kScopes
    };

    struct Open
    {
        const HtmlElement* element;
        int attributesFrom; // of its start tag
        int attributesTo;
        int serial; // of this opening, for the formatting list
        int previous; // the position of the open element of the same name below, -1
        int bounds[kScopes]; // the topmost position at or below this one that bounds each scope, -1
        bool implied; // a table part a browser adds itself: no tags are written for it
        bool ended; // closed by the text already: closes as soon as nothing is open above it
        bool listed; // in the formatting list
        int chain; // of the events its content and end tag go to
        int fostered; // a table's: the chain of what a browser moves before it; -1
        int placed; // a table's: the chain it goes to when it ends
    };

    // Events in the order they are handed out, linked in m_links.
    struct Chain
    {
        int head = -1;
        int tail = -1;
    };

    struct Formatting
    {
        int serial; // -1 for a marker (a table cell or caption begins)
        int position; // on the stack while the element it was made for is open there
        const HtmlElement* element;
        int attributesFrom;
        int attributesTo;
        QString key; // its attributes, for finding elements alike
    };

    void read(const HtmlTokenizer::Token& token);
    void text(const HtmlTokenizer::Token& token);
    void startTag(const HtmlTokenizer::Token& token);
    void tablePart(const HtmlTokenizer::Token& token);
    void endTag(const HtmlTokenizer::Token& token);
    void adoptionAgency(const HtmlElement* element);
    void splitAbove(int position);
    void anyOtherEndTag(int index);

    void addEvent(HtmlTokenizer::Type type, const HtmlElement* element, const HtmlTokenizer::Token& token, int chain);
    void append(int to, const Chain& from);
    int here() const;
    bool inTable() const;
    int fostered();
    int push(const HtmlElement* element, int attributesFrom, int attributesTo, bool implied = false);
    int push(const HtmlTokenizer::Token& token);
    void popOne();
    void pop();
    void popTo(int position);
    bool tooDeep() const;
    int kindAt(int position) const;
    int top(Scope scope) const;
    bool inScope(int index, Scope scope) const;
    bool inWrittenScope(int index) const;
    void closeParagraph();
    void closeHeadings();
    void leaveColumnGroup();
    bool isBlank(const HtmlTokenizer::Token& token) const;

    void reconstruct();
    void addFormatting(const HtmlTokenizer::Token& token);
    QString attributesKey(const HtmlTokenizer::Token& token) const;
    int positionOf(const Formatting& entry) const;
    void removeFormatting(int listIndex);
    int lastFormatting(int index) const;
    void clearFormattingToMarker();
    int reopen(const HtmlElement* element, int attributesFrom, int attributesTo, bool implied);

    const QString& m_html;
    HtmlTokenizer m_tokens;
    std::vector<Event> m_events;
    std::vector<int> m_links; // by event: the next of its chain, -1
    // The first hands out the events; each open table has two: what is moved before it, and itself.
    std::vector<Chain> m_chains = std::vector<Chain>(1);
    bool m_end = false;
    std::vector<Open> m_stack;
    QVector<int> m_last; // by element: the position of the topmost open one, -1
    int m_serial = 0;
    QVector<Formatting> m_formatting; // formatting elements to open again where they were closed early
    // By table cell begun (the first for outside any): the formatting elements listed since, by element.
    std::vector<std::vector<int>> m_listed;
    int m_budget; // characters of tags that opening elements again may still write
};
