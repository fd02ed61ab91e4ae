/*
 * Undoes the transfer encoding of a message body piece by piece, keeping between calls only what
 * the next piece may still change. start() selects the decoder and clears the state, add() takes
 * the pieces in order, and finish() releases an incomplete Base64 group. For the other encodings,
 * a line break is remembered and written only when another line begins, so the output does not end
 * with the break of the last line.
 */
#include "mime/bodystreamdecoder.h"

#include "mime/headerwords.h"

#include <array>

namespace {
// Both markers are negative, so a single test for value >= 0 separates data characters from the
// rest.
constexpr int kPad = -2;
constexpr int kSkip = -1;

std::array<signed char, 256> makeBase64Table()
{
    std::array<signed char, 256> table {};
    table.fill(kSkip);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

const std::array<signed char, 256> kBase64Table = makeBase64Table();

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

void BodyStreamDecoder::start(const QByteArray& transferEncoding)
{
    const QByteArray encoding = transferEncoding.toLower();
    if (encoding == "base64") {
        m_kind = Base64;
    } else if (encoding == "quoted-printable") {
        m_kind = QuotedPrintable;
    } else {
        // 7bit, 8bit, binary, and any encoding we do not know: the raw bytes (RFC 2045 6.4).
        m_kind = Identity;
    }
    // Everything is reset, so one object can decode several bodies in turn without bits or blanks
    // leaking from one into the next.
    m_lineStarts = true;
    m_breakPending = false;
    m_bits = 0;
    m_count = 0;
    m_carry.clear();
}

void BodyStreamDecoder::add(const char* data, int length, bool lineEnds, QByteArray* out)
{
    switch (m_kind) {
    case Base64:
        addBase64(data, length, out);
        break;
    case QuotedPrintable:
        addQuotedPrintable(data, length, lineEnds, out);
        break;
    case Identity:
        // Lines a and b come out as a, CR LF, b. Later pieces of the same line skip this, since
        // m_lineStarts is false for them.
        if (m_lineStarts && m_breakPending) {
            out->append("\r\n", 2);
        }
        out->append(data, length);
        m_breakPending = lineEnds;
        break;
    }
    m_lineStarts = lineEnds;
}

void BodyStreamDecoder::finish(QByteArray* out)
{
    if (m_kind == Base64) {
        flushBase64Group(out);
    }
}

void BodyStreamDecoder::addBase64(const char* data, int length, QByteArray* out)
{
    const int start = out->size();
    // Reserves the most this piece can produce, with up to 3 characters left from before. With 3
    // pending and 5 new ones, 8 characters make 2 groups, or 6 bytes, and (5 / 4 + 1) * 3 is 6.
    out->resize(start + (length / 4 + 1) * 3);
    char* write = out->data() + start;
    quint32 bits = m_bits;
    int count = m_count;
    for (int i = 0; i < length; ++i) {
        const int value = kBase64Table[static_cast<unsigned char>(data[i])];
        if (value >= 0) {
            bits = (bits << 6) | quint32(value);
            if (++count == 4) {
                *write++ = char(bits >> 16);
                *write++ = char(bits >> 8);
                *write++ = char(bits);
                bits = 0;
                count = 0;
            }
        } else if (value == kPad && count > 0) {
            // Padding ends the group early; what follows starts a new one.
            out->resize(int(write - out->constData()));
            // flushBase64Group works on the members, so the local copies go back first. The output
            // has just been cut to the bytes written, because the flush appends at its end.
            m_bits = bits;
            m_count = count;
            flushBase64Group(out);
            bits = 0;
            count = 0;
            const int size = out->size();
            // Room for the rest of the piece. The write pointer is taken again because resizing
            // may move the data.
            out->resize(size + ((length - i) / 4 + 1) * 3);
            write = out->data() + size;
        }
    }
    out->resize(int(write - out->constData()));
    m_bits = bits;
    m_count = count;
}

void BodyStreamDecoder::flushBase64Group(QByteArray* out)
{
    // Two characters carry one byte, three carry two; a single one carries nothing.
    if (m_count == 2) {
        // QQ gives 16 and 16, so the bits are 1040; shifting out the 4 unused ones leaves 65, the
        // letter A.
        out->append(char(m_bits >> 4));
    } else if (m_count == 3) {
        out->append(char(m_bits >> 10));
        out->append(char(m_bits >> 2));
    }
    m_bits = 0;
    m_count = 0;
}

void BodyStreamDecoder::addQuotedPrintable(const char* data, int length, bool lineEnds, QByteArray* out)
{
    if (m_lineStarts && m_breakPending) {
        out->append("\r\n", 2);
        m_breakPending = false;
    }
    QByteArray piece = m_carry;
    m_carry.clear();
    piece.append(data, length);
    if (!lineEnds) {
        // Keep back what the next piece may change: trailing blanks and an unfinished "=XX".
        int cut = piece.size();
        while (cut > 0 && isBlank(piece.at(cut - 1))) {
            --cut;
        }
        const int escape = piece.lastIndexOf('=', cut - 1);
        // An escape has three characters, so a "=" among the last two is incomplete: ab=4 keeps
        // back =4, while ab=41 is decoded whole.
        if (escape >= 0 && escape >= cut - 2) {
            cut = escape;
        }
        m_carry = piece.mid(cut);
        piece.truncate(cut);
        out->append(decodeQuotedPrintable(piece));
        return;
    }
    // Blanks at the end of a line were added in transport; a final "=" is a soft break.
    int end = piece.size();
    while (end > 0 && isBlank(piece.at(end - 1))) {
        --end;
    }
    piece.truncate(end);
    // Tested after the blanks are gone, so that "=" followed by blanks still counts as a soft
    // break and joins the next line without CR LF.
    m_breakPending = !piece.endsWith('=');
    out->append(decodeQuotedPrintable(piece));
}
