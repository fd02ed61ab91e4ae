/*
 * Rewrites style sheets and style attributes so that what is written consists only of constructs
 * known here; the rest is left out. Reader takes tokens from CssTokenizer and groups them into
 * rules and blocks, and hands the selectors, conditions and declarations to Writer. Writer checks
 * them token by token, renames ids, puts the box's id before each selector when there is one, and
 * composes new text from the tokens. That text passes through plain(), which reads it back and
 * refuses it if it does not give the same tokens. A refused declaration goes alone, a refused
 * selector takes its rule with it, and a refused condition its whole block.
 */
#include "html/stylesheetscope.h"

#include "html/csstokenizer.h"

#include <QStringList>
#include <QVector>

#include <cstring>

namespace {
using Tokens = QVector<CssToken>;

// Blocks inside one value, selector or condition; deeper ones are not read plainly by everyone.
const int kMaxNesting = 32;
// @media inside @media.
const int kMaxRuleNesting = 8;

// Functions that load what they name, run, or bring back any value (var) past the checks below.
const char* const kDroppedFunctions[] = { "expression", "var", "env", "image-set", "-webkit-image-set", "image",
    "-webkit-image", "cross-fade", "-webkit-cross-fade", "element", "-moz-element", "paint", nullptr };
// Dropped by name, whatever the value is.
const char* const kBindingProperties[] = { "behavior", "behaviour", "-moz-binding", nullptr };
const char* const kFilterProperties[] = { "filter", "-webkit-filter", nullptr };
// Filters whose halo QtWebKit draws past the clip of every box around the element.
const char* const kHaloFilters[] = { "blur", "drop-shadow", nullptr };
// "fixed" is missing because keep() turns it into "absolute" before it looks here. Any other
// keyword drops the declaration.
const char* const kPositions[] = { "static", "relative", "absolute", "sticky", "-webkit-sticky", "inherit",
    "initial", "unset", nullptr };
const char kFixed[] = "fixed";
const char kAbsolute[] = "absolute";
const char kCidScheme[] = "cid:";
// "!" is not here: declaration() takes the one of "!important" off first, so any other "!" in a
// value drops the declaration.
const char kValueDelims[] = "/+-*.%";
// For ratios, as in "(aspect-ratio: 16/9)". "<", ">" and "=" are missing, so a range such as
// "(width >= 600px)" fails.
const char kConditionDelims[] = "/";
// "|" is missing, so namespaces and the "|=" operator fail inside the arguments of a pseudo-class.
const char kSelectorArgumentDelims[] = "+-.*>~=^$";

// The list must end with a null pointer, which is what stops the loop. The comparison is
// case-sensitive.
bool isOneOf(const char* const* names, const QString& name)
{
    for (; *names; ++names) {
        if (name == QLatin1String(*names)) {
            return true;
        }
    }
    return false;
}

bool isCid(const QString& url)
{
    // The colon is part of the match, and the case is ignored: "CID:part1" passes, "cidpart1" does
    // not.
    return url.startsWith(QLatin1String(kCidScheme), Qt::CaseInsensitive);
}

CssToken token(CssToken::Type type, const QString& value = QString())
{
    CssToken result;
    result.type = type;
    result.value = value;
    // A hash made here counts as an id, the kind that simple() accepts in a selector.
    result.idHash = type == CssToken::Hash;
    return result;
}

CssToken delim(char c)
{
    CssToken result;
    result.type = CssToken::Delim;
    result.delim = QLatin1Char(c);
    return result;
}

bool isDelimOf(const CssToken& t, const char* delims)
{
    // The limit of 0x80 comes before the cast to char, which would otherwise cut U+012B down to
    // 0x2B and take it for a "+".
    return t.type == CssToken::Delim && t.delim.unicode() < 0x80 && std::strchr(delims, char(t.delim.unicode())) != nullptr;
}

// Names, numbers, blanks, commas, parentheses and the delimiters given: what every context here
// writes as it is.
bool isPlain(const CssToken& t, const char* delims)
{
    switch (t.type) {
    case CssToken::Whitespace:
    case CssToken::Ident:
    case CssToken::Number:
    case CssToken::Percentage:
    case CssToken::Dimension:
    case CssToken::Comma:
    case CssToken::OpenParen:
    case CssToken::CloseParen:
        return true;
    case CssToken::Delim:
        return isDelimOf(t, delims);
    // Functions, strings, hashes, urls, colons and square or curly brackets end here, so a caller
    // that wants one of them has to allow it by itself.
    default:
        return false;
    }
}

// The token that ends the block the token opens; EndOfText for a token that opens none.
CssToken::Type closer(const CssToken& t)
{
    switch (t.type) {
    // A function's "(" is part of its token, so it is closed like a plain parenthesis.
    case CssToken::Function:
    case CssToken::OpenParen:
        return CssToken::CloseParen;
    case CssToken::OpenSquare:
        return CssToken::CloseSquare;
    case CssToken::OpenCurly:
        return CssToken::CloseCurly;
    default:
        return CssToken::EndOfText;
    }
}

bool isCloser(const CssToken& t)
{
    return t.type == CssToken::CloseParen || t.type == CssToken::CloseSquare || t.type == CssToken::CloseCurly;
}

// Past the component that starts at `from`: a block or function with all it holds, else the token.
int componentEnd(const Tokens& tokens, int from)
{
    const CssToken::Type first = closer(tokens.at(from));
    if (first == CssToken::EndOfText) {
        return from + 1;
    }
    // Only the end of the innermost open block counts; another closing token is passed over as
    // content. A block that is not closed runs to the end of the tokens, so callers look at the
    // last token before they rely on its being the closing one.
    QVector<CssToken::Type> open { first };
    int i = from + 1;
    for (; i < tokens.size() && !open.isEmpty(); ++i) {
        const CssToken::Type close = closer(tokens.at(i));
        if (close != CssToken::EndOfText) {
            open.append(close);
        } else if (tokens.at(i).type == open.last()) {
            open.removeLast();
        }
    }
    return i;
}

// Every block closed, none deeper than kMaxNesting, no end of a block that is not open.
bool isBalanced(const Tokens& tokens)
{
    QVector<CssToken::Type> open;
    for (const CssToken& t : tokens) {
        const CssToken::Type close = closer(t);
        if (close != CssToken::EndOfText) {
            open.append(close);
            // Tested after the append: 32 open blocks pass, the 33rd fails.
            if (open.size() > kMaxNesting) {
                return false;
            }
        } else if (!open.isEmpty() && t.type == open.last()) {
            // Tested before isCloser(), so what reaches that test is an end that does not fit the
            // innermost block, such as the "]" in "(]".
            open.removeLast();
        } else if (isCloser(t)) {
            return false;
        }
    }
    return open.isEmpty();
}

// The tokens from `from` to `to` without white space at either end and with one blank for each run.
Tokens trimmed(const Tokens& tokens, int from, int to)
{
    while (from < to && tokens.at(from).type == CssToken::Whitespace) {
        ++from;
    }
    while (to > from && tokens.at(to - 1).type == CssToken::Whitespace) {
        --to;
    }
    Tokens result;
    result.reserve(to - from);
    for (int i = from; i < to; ++i) {
        // last() is never called on an empty result: the blanks at the start are skipped above, so
        // the first token looked at is not white space and is appended.
        if (tokens.at(i).type != CssToken::Whitespace || result.last().type != CssToken::Whitespace) {
            result.append(tokens.at(i));
        }
    }
    return result;
}

// The tokens' text, null unless it reads back as exactly these tokens (a token written beside
// another can join it) and every block in it is closed. Nor may "url(" stand in it but where a
// url is written ("xurl(", "1url("): no browser loads those, but a reader that searches the text
// for addresses would.
QString plain(const Tokens& tokens)
{
    if (!isBalanced(tokens)) {
        return QString();
    }
    QString text;
    int urls = 0;
    for (const CssToken& t : tokens) {
        text += CssTokenizer::write(t);
        // Each url token accounts for one "url(" in the text. A further one, from whatever token
        // it comes, makes the counts differ.
        urls += t.type == CssToken::Url ? 1 : 0;
    }
    if (text.count(QLatin1String("url("), Qt::CaseInsensitive) != urls) {
        return QString();
    }
    // Two names "a" and "b" that only a comment kept apart would be written as "ab"; the reader
    // then gives one name where "a" is expected, and the text is refused.
    CssTokenizer reader(text);
    for (const CssToken& expected : tokens) {
        if (reader.next() != expected) {
            return QString();
        }
    }
    // Tokens left over after the expected ones are a difference as well.
    return reader.next().type == CssToken::EndOfText ? text : QString();
}

// What a sheet is written with: the scope's names.
class Writer
{
public:
    Writer(const QString& idPrefix, const QString& boxId, const QString& htmlClass, const QString& bodyClass)
        : m_idPrefix(idPrefix)
        , m_boxId(boxId)
        , m_htmlClass(htmlClass)
        , m_bodyClass(bodyClass)
    { }

    // Without a box id selectors get nothing put before them, and "html", "body" and ":root" stay
    // as they are.
    bool hasBox() const { return !m_boxId.isEmpty(); }

    // Null when any selector of the list is not one this writes: a browser drops the whole rule then.
    QString selectorList(const Tokens& tokens) const
    {
        QStringList written;
        int from = 0;
        int i = 0;
        while (true) {
            // Whole components are stepped over, so only commas outside brackets split the list:
            // ":not(a, b), c" holds two selectors.
            if (i < tokens.size() && tokens.at(i).type != CssToken::Comma) {
                i = componentEnd(tokens, i);
                continue;
            }
            const QString one = selector(tokens, from, i);
            // An empty piece, as in "a,,b" or after the last comma in "a,", gives null and so
            // fails the whole list.
            if (one.isNull()) {
                return QString();
            }
            written << one;
            if (i >= tokens.size()) {
                break;
            }
            from = ++i;
        }
        return written.join(QLatin1String(", "));
    }

    // Refused declarations are left out and the others keep their order, so of two values for one
    // property the later one still wins.
    QString declarationList(const Tokens& tokens) const
    {
        QStringList kept;
        int i = 0;
        while (i < tokens.size()) {
            const CssToken& first = tokens.at(i);
            if (first.type == CssToken::Whitespace || first.type == CssToken::Semicolon) {
                ++i;
                continue;
            }
            // A declaration or anything else runs to a ";"; an at-rule ends with its block too.
            int end = i;
            // A ";" inside brackets does not end the declaration, since componentEnd() passes over
            // the whole block. After "@x { }" a following "color: red" is read as its own
            // declaration; after "x { }" it belongs to the same piece and goes with it.
            while (end < tokens.size() && tokens.at(end).type != CssToken::Semicolon) {
                const bool block = tokens.at(end).type == CssToken::OpenCurly;
                end = componentEnd(tokens, end);
                if (block && first.type == CssToken::AtKeyword) {
                    break;
                }
            }
            // A piece that does not begin with a name, at-rules among them, is stepped over
            // without being written.
            if (first.type == CssToken::Ident) {
                const QString declaration = this->declaration(tokens, i, end);
                if (!declaration.isEmpty()) {
                    kept << declaration;
                }
            }
            i = end;
        }
        return kept.join(QLatin1String("; "));
    }

    // The condition of @media or @supports; false when it holds more than names, numbers and
    // parentheses.
    bool condition(const Tokens& tokens, QString* written) const
    {
        const Tokens condition = trimmed(tokens, 0, tokens.size());
        for (const CssToken& t : condition) {
            // The colon is allowed here on top of the plain tokens, for "(min-width: 600px)". A
            // function fails, so "@supports (width: calc(1px))" is dropped with its block.
            if (t.type != CssToken::Colon && !isPlain(t, kConditionDelims)) {
                return false;
            }
        }
        *written = plain(condition);
        return !written->isNull();
    }

private:
    CssToken renamed(const CssToken& hash) const
    {
        CssToken result = hash;
        // The prefix is added once: with the prefix "p-", "#top" becomes "#p-top", and "#p-top"
        // stays as it is.
        if (!result.value.startsWith(m_idPrefix)) {
            result.value.prepend(m_idPrefix);
        }
        return result;
    }

    QString selector(const Tokens& tokens, int from, int to) const
    {
        while (from < to && tokens.at(from).type == CssToken::Whitespace) {
            ++from;
        }
        while (to > from && tokens.at(to - 1).type == CssToken::Whitespace) {
            --to;
        }
        Tokens out;
        // The box's id is written as it was given, without the prefix. The blank after it is the
        // descendant combinator, so "p" becomes "#box p" for a box id "box" and matches only
        // inside that element.
        if (hasBox()) {
            out << token(CssToken::Hash, m_boxId) << token(CssToken::Whitespace);
        }
        // Being true at the start refuses a leading combinator such as "> a". It also tells
        // simple() that a type name may stand here.
        bool combinatorLast = true; // or nothing yet
        int i = from;
        while (i < to) {
            const CssToken& t = tokens.at(i);
            const bool combinator = t.type == CssToken::Whitespace || isDelimOf(t, ">+~");
            if (!combinator) {
                if (!simple(tokens, &i, to, combinatorLast, &out)) {
                    return QString();
                }
                combinatorLast = false;
                continue;
            }
            if (combinatorLast) {
                return QString();
            }
            // A run of blanks with at most one sign in it makes one combinator: "a  >  b" is
            // written "a > b". A second sign, as in "a > > b", finds the kind already set and
            // fails.
            char kind = ' ';
            for (; i < to && (tokens.at(i).type == CssToken::Whitespace || isDelimOf(tokens.at(i), ">+~")); ++i) {
                if (tokens.at(i).type == CssToken::Delim) {
                    if (kind != ' ') {
                        return QString();
                    }
                    kind = char(tokens.at(i).delim.unicode());
                }
            }
            out << token(CssToken::Whitespace);
            if (kind != ' ') {
                out << delim(kind) << token(CssToken::Whitespace);
            }
            combinatorLast = true;
        }
        // Still true for an empty selector and for one that ends with a sign, such as "a >"; both
        // give null.
        return combinatorLast ? QString() : plain(out);
    }

    // One simple selector at *i, written to `out`; false for one this does not write.
    bool simple(const Tokens& tokens, int* i, int to, bool compoundStart, Tokens* out) const
    {
        const CssToken& t = tokens.at(*i);
        // A name or "*" with "|" after it is a namespace prefix, as in "svg|a", and is refused.
        const bool namespaced = *i + 1 < to && tokens.at(*i + 1).isDelim('|');
        if (t.type == CssToken::Ident || t.isDelim('*')) {
            // A type name can only begin a compound selector: "p.note" passes, a name or "*" right
            // after ".note" does not.
            if (!compoundStart || namespaced) {
                return false;
            }
            const QString name = t.name();
            // Under the box's id the real html and body elements cannot match, as they are not
            // inside the box. The classes stand in for them: "body p" becomes "#box .b p" for a
            // body class "b".
            if (hasBox() && (name == QLatin1String("html") || name == QLatin1String("body"))) {
                *out << delim('.') << token(CssToken::Ident, name == QLatin1String("html") ? m_htmlClass : m_bodyClass);
            } else {
                *out << t;
            }
            ++*i;
            return true;
        }
        if (t.type == CssToken::Hash) {
            // CSS reads "#1a" as a hash but not as an id, and only an id is a selector.
            if (!t.idHash) {
                return false;
            }
            *out << renamed(t);
            ++*i;
            return true;
        }
        if (t.isDelim('.')) {
            if (*i + 1 >= to || tokens.at(*i + 1).type != CssToken::Ident) {
                return false;
            }
            *out << t << tokens.at(*i + 1);
            *i += 2;
            return true;
        }
        if (t.type == CssToken::OpenSquare) {
            const int end = componentEnd(tokens, *i);
            // A "[" that is not closed runs to the end of the tokens, so the last one is checked.
            // attribute() gets the range between the brackets and writes both of them itself.
            if (end > to || tokens.at(end - 1).type != CssToken::CloseSquare || !attribute(tokens, *i + 1, end - 1, out)) {
                return false;
            }
            *i = end;
            return true;
        }
        if (t.type != CssToken::Colon) {
            return false;
        }
        int j = *i + 1;
        // Two colons begin a pseudo-element, one a pseudo-class. Which it was is kept, so that the
        // same number is written again.
        const bool element = j < to && tokens.at(j).type == CssToken::Colon;
        if (element) {
            ++j;
        }
        if (j >= to) {
            return false;
        }
        const CssToken& name = tokens.at(j);
        if (name.type == CssToken::Ident) {
            // ":root" is the document's root element, which is inside nothing and so could not
            // match after the box's id.
            if (hasBox() && !element && name.name() == QLatin1String("root")) {
                *out << delim('.') << token(CssToken::Ident, m_htmlClass);
            } else {
                *out << t;
                if (element) {
                    *out << t;
                }
                *out << name;
            }
            *i = j + 1;
            return true;
        }
        if (name.type != CssToken::Function) {
            return false;
        }
        const int end = componentEnd(tokens, j);
        if (end > to || tokens.at(end - 1).type != CssToken::CloseParen) {
            return false;
        }
        *out << t;
        if (element) {
            *out << t;
        }
        *out << name;
        // The arguments narrow the element the selector names; only the id names change.
        for (int k = j + 1; k < end; ++k) {
            const CssToken& argument = tokens.at(k);
            if (argument.type == CssToken::Hash) {
                if (!argument.idHash) {
                    return false;
                }
                *out << renamed(argument);
                continue;
            }
            const bool selectorPart = argument.type == CssToken::Function || argument.type == CssToken::String
                || argument.type == CssToken::Colon || argument.type == CssToken::OpenSquare
                || argument.type == CssToken::CloseSquare;
            // Urls, curly brackets, semicolons and at-keywords are among what fails here, and with
            // it the whole selector.
            if (!selectorPart && !isPlain(argument, kSelectorArgumentDelims)) {
                return false;
            }
            *out << argument;
        }
        *i = end;
        return true;
    }

    // "[name]" or "[name op value flag]", the value written as a string; a namespace fails.
    static bool attribute(const Tokens& tokens, int from, int to, Tokens* out)
    {
        const auto blanks = [&](int k) {
            while (k < to && tokens.at(k).type == CssToken::Whitespace) {
                ++k;
            }
            return k;
        };
        // On failure `out` may already hold part of the attribute. That does no harm because
        // selector() then returns null and leaves `out` behind.
        int k = blanks(from);
        if (k >= to || tokens.at(k).type != CssToken::Ident) {
            return false;
        }
        *out << token(CssToken::OpenSquare) << tokens.at(k);
        k = blanks(k + 1);
        if (k < to) {
            // "=" is one token, while "~=" and the like arrive as two delimiters and have to stand
            // next to each other.
            if (tokens.at(k).isDelim('=')) {
                *out << tokens.at(k++);
            } else if (isDelimOf(tokens.at(k), "~|^$*") && k + 1 < to && tokens.at(k + 1).isDelim('=')) {
                *out << tokens.at(k) << tokens.at(k + 1);
                k += 2;
            } else {
                return false;
            }
            k = blanks(k);
            // A number fails: "[size=2]" is refused, "[size='2']" passes.
            if (k >= to || (tokens.at(k).type != CssToken::Ident && tokens.at(k).type != CssToken::String)) {
                return false;
            }
            *out << token(CssToken::String, tokens.at(k).value);
            k = blanks(k + 1);
            // One name may follow the value, such as the "i" that makes the comparison ignore
            // case.
            if (k < to && tokens.at(k).type == CssToken::Ident) {
                *out << token(CssToken::Whitespace) << tokens.at(k);
                k = blanks(k + 1);
            }
        }
        // Anything left before the "]" means that the selector was not understood in full.
        if (k != to) {
            return false;
        }
        *out << token(CssToken::CloseSquare);
        return true;
    }

    QString declaration(const Tokens& tokens, int from, int to) const
    {
        const QString name = tokens.at(from).name();
        int k = from + 1;
        while (k < to && tokens.at(k).type == CssToken::Whitespace) {
            ++k;
        }
        if (k >= to || tokens.at(k).type != CssToken::Colon) {
            return QString();
        }
        Tokens value = trimmed(tokens, k + 1, to);
        bool important = false;
        const int size = value.size();
        // trimmed() leaves at most one blank between "!" and the name. "red !important" has its
        // "!" at size - 2, "red ! important" at size - 3.
        if (size >= 2 && value.last().name() == QLatin1String("important")) {
            const int bang = value.at(size - 2).type == CssToken::Whitespace ? size - 3 : size - 2;
            if (bang >= 0 && value.at(bang).isDelim('!')) {
                important = true;
                value = trimmed(value, 0, bang);
            }
        }
        // A value of only "!important" is empty by now and is dropped. keep() may replace tokens
        // in the value, so it has to run before plain() turns it into text.
        if (value.isEmpty() || !keep(name, &value)) {
            return QString();
        }
        const QString text = plain(value);
        if (text.isNull()) {
            return QString();
        }
        return CssTokenizer::writeName(name) + QLatin1String(": ") + text
            + (important ? QLatin1String(" !important") : QLatin1String());
    }

    // Whether the declaration stays, its value made what this writes.
    static bool keep(const QString& name, Tokens* value)
    {
        // A custom property would have no use in the result, as var() is dropped wherever it
        // stands.
        if (name.startsWith(QLatin1String("--")) || isOneOf(kBindingProperties, name)) {
            return false;
        }
        const bool filter = isOneOf(kFilterProperties, name);
        // The tokens lie flat in the list, so functions inside functions are checked too:
        // "calc(var(--x))" is dropped for its inner one. The size is read again each turn because
        // writing a url shortens the list.
        for (int i = 0; i < value->size(); ++i) {
            const CssToken& t = value->at(i);
            switch (t.type) {
            case CssToken::Url:
                if (!isCid(t.value)) {
                    return false;
                }
                break;
            case CssToken::Function: {
                const QString function = t.name();
                if (function == QLatin1String("url")) {
                    // url("cid:...") is written as the url it is.
                    const int end = componentEnd(*value, i);
                    // Also refuses a "url(" that is the last token, where there is neither an
                    // argument nor a ")".
                    if (end - 1 <= i || value->at(end - 1).type != CssToken::CloseParen) {
                        return false;
                    }
                    const Tokens argument = trimmed(*value, i + 1, end - 1);
                    if (argument.size() != 1 || argument.first().type != CssToken::String
                        || !isCid(argument.first().value)) {
                        return false;
                    }
                    const CssToken url = token(CssToken::Url, argument.first().value);
                    // Function, string and ")" become one url token, so that plain() finds as many
                    // url tokens as there are "url(" in the text. `t` refers into the list and
                    // must not be used after this.
                    value->remove(i, end - i);
                    value->insert(i, url);
                    break;
                }
                if (isOneOf(kDroppedFunctions, function) || (filter && isOneOf(kHaloFilters, function))) {
                    return false;
                }
                break;
            }
            case CssToken::String:
            case CssToken::Hash:
                break;
            default:
                // Colons and curly or square brackets are refused here, so "filter: progid:x" goes
                // because of its second colon.
                if (!isPlain(t, kValueDelims)) {
                    return false;
                }
            }
        }
        if (name == QLatin1String("position")) {
            // Placed against the viewport, a fixed element leaves every box around it.
            if (value->size() != 1 || value->first().type != CssToken::Ident) {
                return false;
            }
            const QString position = value->first().name();
            if (position == QLatin1String(kFixed)) {
                (*value)[0] = token(CssToken::Ident, QLatin1String(kAbsolute));
            } else if (!isOneOf(kPositions, position)) {
                return false;
            }
        }
        return true;
    }

    const QString m_idPrefix;
    const QString m_boxId;
    const QString m_htmlClass;
    const QString m_bodyClass;
};

// Reads a sheet rule by rule, a block or function at a time, and writes what Writer keeps.
class Reader
{
public:
    Reader(const Writer& writer, const QString& css)
        : m_writer(writer)
        , m_tokens(css)
        , m_next(m_tokens.next())
    { }

    QString sheet()
    {
        QString out;
        // The sheet itself is in no block, so a stray "}" does not end it but becomes part of the
        // next rule's selector, which then fails.
        rules(&out, 0, false);
        return out;
    }

    // Every component, for a style attribute's declarations.
    Tokens all()
    {
        // The list is flat: blocks are followed only so that the reading matches that of a sheet,
        // and declarationList() finds the declarations in it again.
        Tokens result;
        for (CssToken t = take(); t.type != CssToken::EndOfText; t = take()) {
            component(t, &result);
        }
        return result;
    }

private:
    enum End {
        Going,
        BlockEnded, // a "}" ended the block the rules are in
        TextEnded,
    };

    CssToken take()
    {
        const CssToken t = m_next;
        // The end is never stepped past: once reached, each further call gives EndOfText again,
        // which lets several callers in a row see that the text is over.
        if (t.type != CssToken::EndOfText) {
            m_next = m_tokens.next();
        }
        return t;
    }

    // The component that `first` begins: with a block or function, everything to its end. Kept
    // in `into` unless that is null.
    void component(const CssToken& first, Tokens* into)
    {
        if (into) {
            into->append(first);
        }
        const CssToken::Type close = closer(first);
        if (close == CssToken::EndOfText) {
            return;
        }
        // The open blocks are kept in a list instead of by recursion, so deeply nested input does
        // not use up the call stack. The matching is the same as in componentEnd().
        QVector<CssToken::Type> open { close };
        while (!open.isEmpty()) {
            const CssToken t = take();
            // What was read so far stays in `into` with its block open, and plain() later refuses
            // the declaration or selector it belongs to.
            if (t.type == CssToken::EndOfText) {
                return;
            }
            if (into) {
                into->append(t);
            }
            const CssToken::Type inner = closer(t);
            if (inner != CssToken::EndOfText) {
                open.append(inner);
            } else if (t.type == open.last()) {
                open.removeLast();
            }
        }
    }

    // Components from `first` up to a "{", a ";" (when `statement`), the "}" of the block the rule
    // is in (when `nested`) or the end; returns which of them ended it.
    CssToken::Type prelude(CssToken t, Tokens* into, bool nested, bool statement)
    {
        // The token that ends the prelude has been taken but is not put into `into`; the caller
        // learns of it only by the type returned.
        while (t.type != CssToken::EndOfText && t.type != CssToken::OpenCurly
            && !(statement && t.type == CssToken::Semicolon) && !(nested && t.type == CssToken::CloseCurly)) {
            component(t, into);
            t = take();
        }
        return t.type;
    }

    // After a "{": the components up to its "}"; false when the text ends first.
    bool block(Tokens* into)
    {
        for (CssToken t = take(); t.type != CssToken::EndOfText; t = take()) {
            // The "}" of inner blocks were taken by component(), so this one belongs to the block
            // being read.
            if (t.type == CssToken::CloseCurly) {
                return true;
            }
            component(t, into);
        }
        return false;
    }

    End rules(QString* out, int depth, bool nested)
    {
        while (true) {
            const CssToken t = take();
            if (t.type == CssToken::EndOfText) {
                return TextEnded;
            }
            // "<!--" and "-->" around a sheet are skipped as CSS has it, but only outside blocks.
            // Inside @media they begin a rule, whose selector then fails.
            if (t.type == CssToken::Whitespace || (!nested && (t.type == CssToken::Cdo || t.type == CssToken::Cdc))) {
                continue;
            }
            if (nested && t.type == CssToken::CloseCurly) {
                return BlockEnded;
            }
            const End end = t.type == CssToken::AtKeyword ? atRule(t, out, depth, nested) : qualifiedRule(t, out, nested);
            if (end != Going) {
                return end;
            }
        }
    }

    static void append(QString* out, const QString& rule)
    {
        if (!out->isEmpty()) {
            *out += QLatin1Char(' ');
        }
        *out += rule;
    }

    End qualifiedRule(const CssToken& first, QString* out, bool nested)
    {
        Tokens selectors;
        // A ";" does not end the prelude of a style rule: "a; b { }" is one rule with a selector
        // that is refused, and its block goes with it.
        const CssToken::Type stop = prelude(first, &selectors, nested, false);
        if (stop != CssToken::OpenCurly) {
            // In "@media print { p }" the "}" comes before any block. It was taken as the end of
            // @media, so the caller has to be told that its block is over.
            return stop == CssToken::CloseCurly ? BlockEnded : TextEnded;
        }
        Tokens declarations;
        // The block is read before the selector is judged, so that a refused rule is passed as a
        // whole and the next one starts at the right place.
        const bool closed = block(&declarations);
        const QString selectorText = m_writer.selectorList(selectors);
        const QString declarationText = selectorText.isNull() ? QString() : m_writer.declarationList(declarations);
        // Empty for a refused selector as well as for a block with nothing kept, so neither leaves
        // an empty rule behind.
        if (!declarationText.isEmpty()) {
            append(out, selectorText + QLatin1String(" { ") + declarationText + QLatin1String(" }"));
        }
        return closed ? Going : TextEnded;
    }

    End atRule(const CssToken& keyword, QString* out, int depth, bool nested)
    {
        Tokens condition;
        const CssToken::Type stop = prelude(take(), &condition, nested, true);
        // At-rules without a block, such as @import and @charset, end here and are not written.
        if (stop == CssToken::Semicolon) {
            return Going;
        }
        if (stop != CssToken::OpenCurly) {
            return stop == CssToken::CloseCurly ? BlockEnded : TextEnded;
        }
        const QString name = keyword.name();
        QString written;
        // The outermost rule has depth 0. Depth 6 still passes, as 7 is less than 8, and a rule at
        // depth 7 is skipped with its block. This also limits how deep rules() and atRule() call
        // each other.
        const bool grouping = (name == QLatin1String("media") || name == QLatin1String("supports"))
            && depth + 1 < kMaxRuleNesting && m_writer.condition(condition, &written);
        if (!grouping) {
            // Other at-rules, such as @font-face and @keyframes, are read up to their "}" without
            // keeping anything.
            return block(nullptr) ? Going : TextEnded;
        }
        QString inner;
        // The inner rules are collected apart, so that a group of which nothing is kept is not
        // written at all.
        const End end = rules(&inner, depth + 1, true);
        if (!inner.isEmpty()) {
            append(out, QLatin1Char('@') + name + (written.isEmpty() ? QString() : QLatin1Char(' ') + written)
                    + QLatin1String(" { ") + inner + QLatin1String(" }"));
        }
        // A BlockEnded from the inner rules means this rule's own "}". It must not be passed on,
        // or the block around it would end here too.
        return end == TextEnded ? TextEnded : Going;
    }

    // Held by reference: the Writer has to outlive the Reader.
    const Writer& m_writer;
    CssTokenizer m_tokens;
    // One token ahead of what take() has given. It is filled from m_tokens in the constructor, so
    // it must stay declared after it.
    CssToken m_next;
};
} // namespace

StyleSheetScope::StyleSheetScope(
    const QString& idPrefix, const QString& boxId, const QString& htmlClass, const QString& bodyClass)
    : m_idPrefix(idPrefix)
    , m_boxId(boxId)
    , m_htmlClass(htmlClass)
    , m_bodyClass(bodyClass)
{ }

QString StyleSheetScope::sheet(const QString& css) const
{
    const Writer writer(m_idPrefix, m_boxId, m_htmlClass, m_bodyClass);
    return Reader(writer, css).sheet();
}

QString StyleSheetScope::declarations(const QString& style) const
{
    const Writer writer(m_idPrefix, m_boxId, m_htmlClass, m_bodyClass);
    // No selector is written for a style attribute, so of the scope's names none shows in the
    // result.
    return writer.declarationList(Reader(writer, style).all());
}
