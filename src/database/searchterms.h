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

// What one row may cost the index: a sender decides how much text a message holds, so a row
// above either bound is not indexed, and searches read it instead. Ordinary mail stays far
// below both (a 300 KB text of prose has about 8,000 terms).
constexpr int kMaxRowBytes = 256 * 1024;
constexpr int kMaxRowTerms = 20000;

// A search with this many rows or more left to read itself (rows not indexed yet, or too large)
// reads every message of the folder instead.
constexpr int kMaxScannedRows = 1000;

// The distinct terms of one or more UTF-8 texts, sorted and separated by blanks (never a null
// array), or a null array when the texts are above either bound.
QByteArray rowTerms(const QList<QByteArray>& texts);

// True when texts of these lengths (UTF-16 code units) are above the byte bound already,
// whatever they hold: a UTF-8 text has at least as many bytes as UTF-16 units.
bool tooLargeToIndex(qsizetype units);

// The MATCH expression for a search text written as a LIKE pattern with "\" as escape
// character, or an empty string when no typed word can be looked up (every word shorter
// than kMinLength and touching an end of the text, or no word at all): the search then
// reads every message.
QString matchExpression(const QString& escapedText);

// The terms of the search indexes' anchor, a document each index holds from its start and never
// lets go of: every ASCII term of one or two letters and digits, the first two bytes of every
// character beyond ASCII, and a last term above every term of a text (bytes no UTF-8 text has).
// A merge of the index's segments then always finds a live entry among them, and between two of
// its terms only the entries of terms that begin alike.
const QByteArray& anchorTerms();

// Makes search_terms(text, ...) known to a connection: rowTerms() of its arguments, NULL for
// a row above the bounds; and search_anchor_terms(): anchorTerms(). Only this build has them,
// so of what the file holds only the index's content views call them (read when this client
// takes entries out); triggers, defaults and checks, which another client or the sqlcipher
// shell runs, must not.
bool registerFunction(sqlite3* db);

} // namespace SearchTerms
