#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// The terms of the full-text pre-filter of the message search. A search matches a text
// as LIKE '%text%' does (ASCII without regard to case, anything else as written), which
// words alone cannot serve: the text may start or end inside a word. So a message is
// indexed under every suffix of each of its words (cut to kMaxLength characters), and a
// typed word of kMinLength characters or more is looked up as a prefix of those suffixes,
// or as one of them when more text follows it (it then ends a word). A message holding the
// text then holds every such term: the pre-filter finds a superset of the matches, and the
// LIKE on the candidates keeps exactly them.
namespace SearchTerms {

// Words are runs of ASCII letters and digits and of any non-ASCII characters.
constexpr int kMinLength = 3;
constexpr int kMaxLength = 10;

// The distinct terms of one or more UTF-8 texts, separated by blanks.
QByteArray documentTerms(const QByteArray& text);

// The MATCH expression for a search text written as a LIKE pattern with "\" as escape
// character, or an empty string when no typed word can be looked up (every word shorter
// than kMinLength and touching an end of the text, or no word at all): the search then
// reads every message.
QString matchExpression(const QString& escapedText);

// Makes search_terms(text, ...) known to a connection, for the triggers that keep the index.
bool registerFunction(sqlite3* db);

} // namespace SearchTerms
