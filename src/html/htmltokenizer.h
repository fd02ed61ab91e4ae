#pragma once

#include <QString>
#include <QVector>

struct HtmlElement;

// HTML read as the message view reads it, token by token: text, and the start and end tags around
// it. Comments (ended as the HTML standard ends them: at "-->" or "--!>", "<!-->" and "<!--->" at
// once, or with the text), declarations and processing instructions go; so does every element the
// view drops with its content (HtmlElement::DroppedWithContent), with all it holds, and the rest of
// the text after a tag the text ends inside. The content of an element of raw text comes with its
// start tag, its end tag goes with it. One pass without looking back: the cost is linear in the text.
class HtmlTokenizer
{
public:
    enum Type {
        EndOfText,
        Text,
        StartTag,
        EndTag,
    };

    struct Token
    {
        Type type = EndOfText;
        int from = 0; // the text; a tag's name
        int to = 0;
        const HtmlElement* element = nullptr; // a tag's, when HtmlElements knows it
        int attributesFrom = 0; // a start tag's attributes, up to its ">"
        int attributesTo = 0;
        int contentFrom = 0; // the content of an element of raw text
        int contentTo = 0;
    };

    struct Attribute
    {
        int nameFrom = -1; // -1 at the tag's end
        int nameTo = -1;
        int valueFrom = 0; // an empty range without a value
        int valueTo = 0;
    };

    // `html` must outlive the tokenizer.
    explicit HtmlTokenizer(const QString& html);

    Token next();

    struct NamedValue
    {
        QString name;
        QString value;
    };

    // A start tag's attributes as a browser reads them: names in lower case, values with their
    // references read; a repeated one counts once, the first time.
    static QVector<NamedValue> attributes(const QString& html, const Token& token);

    // Reads a tag's attribute at or after `at` (blanks and "/" before it are skipped) and returns
    // where the next may begin. At the tag's ">" the attribute's nameFrom is -1 and the ">"'s
    // position is returned; -1 when the text ends inside the tag.
    static int readAttribute(const QChar* data, int size, int at, Attribute* attribute);

private:
    bool startsMarkup(int at) const;
    int nameEnd(int from) const;
    int tagEnd(int from) const;
    int commentEnd(int at) const;
    int rawTextEnd(int name, int nameLength, int from, int* contentEnd) const;
    int find(ushort c, int from) const;

    const QChar* m_data;
    const int m_size;
    int m_pos = 0;
    const HtmlElement* m_dropped = nullptr; // the element whose content is being dropped
    int m_droppedDepth = 0; // of that element in itself
};
