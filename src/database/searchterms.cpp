#include "database/searchterms.h"

#include <QList>
#include <QStringList>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace SearchTerms {

namespace {

bool isWordByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isCharacterStart(unsigned char c)
{
    return (c & 0xC0) != 0x80;
}

struct Word
{
    std::string text; // ASCII in lower case
    int length = 0; // characters
    bool atStart = false; // nothing before it in the text
    bool atEnd = false; // nothing after it
};

// Calls visit(word) for each word of the text until it returns false; false then.
template<typename Visit> bool forEachWord(const char* data, int size, Visit visit)
{
    Word word;
    int i = 0;
    while (i < size) {
        if (!isWordByte(static_cast<unsigned char>(data[i]))) {
            ++i;
            continue;
        }
        word.text.clear();
        word.length = 0;
        word.atStart = i == 0;
        for (; i < size && isWordByte(static_cast<unsigned char>(data[i])); ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            word.text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            word.length += isCharacterStart(c) ? 1 : 0;
        }
        word.atEnd = i == size;
        if (!visit(word)) {
            return false;
        }
    }
    return true;
}

// The first kMaxLength characters of text from byte `from` on.
std::string cut(const std::string& text, size_t from)
{
    size_t end = from;
    for (int characters = 0; end < text.size(); ++end) {
        if (isCharacterStart(static_cast<unsigned char>(text[end])) && ++characters > kMaxLength) {
            break;
        }
    }
    return text.substr(from, end - from);
}

// The distinct terms of a row, refusing more than a row may have.
class TermSet
{
public:
    bool addText(const char* data, int size)
    {
        return forEachWord(data, size, [this](const Word& word) { return addWord(word); });
    }

    QByteArray joined() const
    {
        std::vector<const std::string*> sorted;
        sorted.reserve(m_terms.size());
        for (const std::string& term : m_terms) {
            sorted.push_back(&term);
        }
        std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        QByteArray result("", 0);
        for (const std::string* term : sorted) {
            if (!result.isEmpty()) {
                result += ' ';
            }
            result.append(term->data(), static_cast<int>(term->size()));
        }
        return result;
    }

private:
    bool addWord(const Word& word)
    {
        if (word.length < kMinLength) {
            return add(word.text);
        }
        int left = word.length;
        for (size_t i = 0; i < word.text.size() && left >= kMinLength; ++i) {
            if (isCharacterStart(static_cast<unsigned char>(word.text[i]))) {
                if (!add(cut(word.text, i))) {
                    return false;
                }
                --left;
            }
        }
        return true;
    }

    bool add(const std::string& term)
    {
        m_terms.insert(term);
        return m_terms.size() <= static_cast<size_t>(kMaxRowTerms);
    }

    std::unordered_set<std::string> m_terms;
};

void termsFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    QList<QByteArray> texts;
    for (int a = 0; a < argc; ++a) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[a]));
        if (text) {
            texts << QByteArray::fromRawData(text, sqlite3_value_bytes(argv[a]));
        }
    }
    const QByteArray result = rowTerms(texts);
    if (result.isNull()) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_text(context, result.constData(), result.size(), SQLITE_TRANSIENT);
}

void anchorFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const QByteArray& terms = anchorTerms();
    sqlite3_result_text(context, terms.constData(), terms.size(), SQLITE_STATIC);
}

QByteArray buildAnchorTerms()
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const int letters = static_cast<int>(sizeof(kAlphabet)) - 1;
    QList<QByteArray> terms;
    for (int a = 0; a < letters; ++a) {
        const QByteArray one(1, kAlphabet[a]);
        terms << one;
        for (int b = 0; b < letters; ++b) {
            terms << one + kAlphabet[b];
        }
    }
    // A lead byte and one continuation byte.
    for (int lead = 0xC2; lead <= 0xF4; ++lead) {
        for (int next = 0x80; next <= 0xBF; ++next) {
            terms << QByteArray { static_cast<char>(lead), static_cast<char>(next) };
        }
    }
    terms << QByteArray("\xFF\xFF");
    QByteArray joined;
    for (const QByteArray& term : qAsConst(terms)) {
        joined += term;
        joined += ' ';
    }
    joined.chop(1);
    return joined;
}

} // namespace

const QByteArray& anchorTerms()
{
    static const QByteArray kTerms = buildAnchorTerms();
    return kTerms;
}

QByteArray rowTerms(const QList<QByteArray>& texts)
{
    qsizetype bytes = 0;
    for (const QByteArray& text : texts) {
        bytes += text.size();
    }
    if (bytes > kMaxRowBytes) {
        return QByteArray();
    }
    TermSet terms;
    for (const QByteArray& text : texts) {
        if (!terms.addText(text.constData(), text.size())) {
            return QByteArray();
        }
    }
    return terms.joined();
}

bool tooLargeToIndex(qsizetype units)
{
    return units > kMaxRowBytes;
}

QString matchExpression(const QString& escapedText)
{
    QString text;
    for (int i = 0; i < escapedText.size(); ++i) {
        if (escapedText.at(i) == QLatin1Char('\\') && i + 1 < escapedText.size()) {
            ++i;
        }
        text += escapedText.at(i);
    }
    const QByteArray utf8 = text.toUtf8();
    QStringList terms;
    forEachWord(utf8.constData(), utf8.size(), [&terms](const Word& word) {
        // A word followed by more text ends a word of the message there: it is one of that
        // word's suffixes, a term of its own. A word at the end may go on: a prefix of a term.
        // A short word with text on both sides is a whole word of the message; one that touches
        // an end may be the end of any longer word, which no term finds.
        if (word.length >= kMinLength) {
            terms << QString::fromStdString(cut(word.text, 0)) + (word.atEnd ? QStringLiteral("*") : QString());
        } else if (!word.atStart && !word.atEnd) {
            terms << QString::fromStdString(word.text);
        }
        return true;
    });
    return terms.join(QLatin1Char(' '));
}

bool registerFunction(sqlite3* db)
{
    return sqlite3_create_function_v2(db, "search_terms", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               termsFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK
        && sqlite3_create_function_v2(db, "search_anchor_terms", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               anchorFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace SearchTerms
