#pragma once

#include <QByteArray>

// Decodes the body of one MIME part line by line as it streams past, so that an
// attachment of any size is decoded without holding it: Base64 (line breaks are
// not data), quoted-printable (soft and hard line breaks), 7bit/8bit/binary and any
// transfer encoding it does not know (lines joined with CR LF). A long line may
// arrive in pieces; only the last piece of a line ends it.
class BodyStreamDecoder
{
public:
    // Starts a new body; the transfer encoding is compared without regard to case.
    void start(const QByteArray& transferEncoding);
    // Appends the decoded bytes of one piece of a body line to `out`.
    void add(const char* data, int length, bool lineEnds, QByteArray* out);
    // Appends what the last line left pending (a partial Base64 group).
    void finish(QByteArray* out);

private:
    enum Kind { Base64, QuotedPrintable, Identity };

    void addBase64(const char* data, int length, QByteArray* out);
    void addQuotedPrintable(const char* data, int length, bool lineEnds, QByteArray* out);
    void flushBase64Group(QByteArray* out);

    Kind m_kind = Identity;
    bool m_lineStarts = true; // the next piece begins a line
    bool m_breakPending = false; // a hard line break goes before the next line
    // Base64: the bits of an unfinished group of four characters.
    quint32 m_bits = 0;
    int m_count = 0;
    // Quoted-printable: the end of a piece that may continue on the next one ("=", "=X", blanks).
    QByteArray m_carry;
};
