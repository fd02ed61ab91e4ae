#include "database/searchterms.h"

#include <QStringList>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <string>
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

std::vector<Word> words(const char* data, int size)
{
    std::vector<Word> result;
    int i = 0;
    while (i < size) {
        if (!isWordByte(static_cast<unsigned char>(data[i]))) {
            ++i;
            continue;
        }
        Word word;
        word.atStart = i == 0;
        for (; i < size && isWordByte(static_cast<unsigned char>(data[i])); ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            word.text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            word.length += isCharacterStart(c) ? 1 : 0;
        }
        word.atEnd = i == size;
        result.push_back(std::move(word));
    }
    return result;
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

void addTerms(const char* data, int size, std::vector<std::string>* terms)
{
    for (const Word& word : words(data, size)) {
        if (word.length < kMinLength) {
            terms->push_back(word.text);
            continue;
        }
        int left = word.length;
        for (size_t i = 0; i < word.text.size() && left >= kMinLength; ++i) {
            if (isCharacterStart(static_cast<unsigned char>(word.text[i]))) {
                terms->push_back(cut(word.text, i));
                --left;
            }
        }
    }
}

QByteArray joined(std::vector<std::string>* terms)
{
    std::sort(terms->begin(), terms->end());
    terms->erase(std::unique(terms->begin(), terms->end()), terms->end());
    QByteArray result;
    for (const std::string& term : *terms) {
        if (!result.isEmpty()) {
            result += ' ';
        }
        result.append(term.data(), static_cast<int>(term.size()));
    }
    return result;
}

void termsFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    std::vector<std::string> terms;
    for (int a = 0; a < argc; ++a) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[a]));
        if (text) {
            addTerms(text, sqlite3_value_bytes(argv[a]), &terms);
        }
    }
    const QByteArray result = joined(&terms);
    sqlite3_result_text(context, result.constData(), result.size(), SQLITE_TRANSIENT);
}

} // namespace

QByteArray documentTerms(const QByteArray& text)
{
    std::vector<std::string> terms;
    addTerms(text.constData(), text.size(), &terms);
    return joined(&terms);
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
    for (const Word& word : words(utf8.constData(), utf8.size())) {
        // A word followed by more text ends a word of the message there: it is one of that
        // word's suffixes, a term of its own. A word at the end may go on: a prefix of a term.
        // A short word with text on both sides is a whole word of the message; one that touches
        // an end may be the end of any longer word, which no term finds.
        if (word.length >= kMinLength) {
            terms << QString::fromStdString(cut(word.text, 0)) + (word.atEnd ? QStringLiteral("*") : QString());
        } else if (!word.atStart && !word.atEnd) {
            terms << QString::fromStdString(word.text);
        }
    }
    return terms.join(QLatin1Char(' '));
}

bool registerFunction(sqlite3* db)
{
    return sqlite3_create_function_v2(db, "search_terms", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               termsFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace SearchTerms
