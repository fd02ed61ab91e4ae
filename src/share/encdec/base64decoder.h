#pragma once

// Streaming Base64 decoder of the encrypted message body: takes the text in pieces of any size,
// skips blanks wherever they stand (line ends included), carries a group cut between pieces, and
// accepts "=" only in the group that closes the text.
class Base64Decoder
{
public:
    // Decodes `length` characters to `out`, which has room for length / 4 * 3 + 3 bytes; returns
    // the number of bytes written, or -1 on a character outside the alphabet, a misplaced "=" or
    // anything but blanks after the closing group. After -1 the decoder stays failed until reset.
    int decode(const char* text, int length, unsigned char* out);
    // True when no group is left open.
    bool isComplete() const { return m_fill == 0; }
    void reset();

private:
    unsigned m_bits = 0;
    int m_fill = 0;
    int m_padding = 0;
    bool m_closed = false;
    bool m_failed = false;
};
