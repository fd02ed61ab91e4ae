#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Header text to MIME encoded words and back (RFC 2047), and bytes of a named
// character set to text. Stateless; callable from any thread.

// Every C0 and C1 control character (and DEL) as a blank: no line break, NUL or other
// control of a received text can reach a header line written from it.
QString replaceControlCharacters(const QString& text);

// The text as it goes into a header: its bytes when the charset needs one byte per
// UTF-16 unit (ASCII for UTF-8), else blank-separated "=?<charset>?b?...?=" words of
// 21 units each. Without a codec for the charset, Latin-1 with "?" for the rest.
// Control characters become blanks first.
QByteArray encodeData(const QString& text, const char* charset);
// The text of an unstructured field (the subject): encodeData's, except that it is
// encoded words also when its ASCII text could not be folded within the line limit
// (a blank-free stretch of hundreds of characters), would be read as encoded words
// ("=?"), or starts or ends with a blank, which readers drop.
QByteArray encodeText(const QString& text);
// A display name as it is written in an address field and in the recipients' line:
// control characters dropped (a tab or line break becomes a blank), white space
// simplified, and the whole in double quotes, with "\" before '"' and "\", when it
// holds anything but letters, digits, blanks and the other atom characters of RFC 5322.
QString quotedPhrase(const QString& name);
// The display name for the wire: quotedPhrase when it is ASCII, else (or when it cannot
// be folded or would be read as encoded words) one encoded word, several for a very long name.
QByteArray encodePhrase(const QString& name);
// The address of a stored entry as RecipientReader::readStored reads it (the one in the angle
// brackets that end it, whatever the name holds); text that reads as neither a name nor an
// address, trimmed. The envelope and the header take it from here alike.
QString entryAddress(const QString& entry);
// "Encoded display name <address>" of a stored entry as RecipientReader::readStored reads it, or
// the bare address without a name.
QByteArray encodeAddressString(const QString& address);
// The addresses joined with ", ".
QByteArray encodeAddressesString(const QStringList& addresses);
// A header field's value folded for a field named `name`: a line break goes before a
// blank (nothing is replaced, so unfolding gives the value back) wherever a line would
// pass 78 octets. The encoders above keep every blank-free stretch short enough that no
// line passes 998 octets.
QByteArray foldFieldValue(const QByteArray& name, const QByteArray& value);
// A display file name for the inside of a quoted "filename" or "name" parameter:
// encoded as a header text, with "\" and the double quote escaped by "\".
QByteArray encodeParameterValue(const QString& fileName);
// The inside of a quoted parameter value as received: "\x" stands for "x".
QByteArray unescapeParameterValue(const QByteArray& value);
// The text of parameter `name` (such as "filename") of a received field value (such as a
// Content-Disposition's): quoted or not, in RFC 2231 form ("name*", sections "name*0", "name*1*",
// charset and percent-escapes), or with encoded words; a null string when it is missing.
QString parameterText(const QByteArray& fieldValue, const char* name);

// Bytes of the named charset as text, UTF-8 without such a codec; a NUL shows as U+FFFD,
// as in a message body, and nothing after it is lost.
QString decodeData(const char* charset, const QByteArray& data);
// The text of one encoded word: encoding "b" (Base64) or "q"; any other encoding gives "".
QString decodeData(const QByteArray& text, const QByteArray& encoding, const QByteArray& charset);
// A header value with every encoded word decoded; white space between two words
// is dropped; a NUL of the result shows as U+FFFD, other control characters become blanks.
QString decodeData(const QByteArray& header);

// Tolerant transfer decoders: characters outside the alphabet are skipped, a broken
// escape is kept as it is, and nothing is read past the input.
QByteArray decodeBase64(const QByteArray& text);
QByteArray decodeQuotedPrintable(const QByteArray& text);
