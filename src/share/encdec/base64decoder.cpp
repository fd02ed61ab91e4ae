/*
 * Turns Base64 text into bytes through a 256-entry table whose negative values stand for blanks,
 * padding and invalid characters. Groups of four plain characters are converted at once;
 * everything else goes character by character through m_bits and m_fill, which also carry a cut
 * group into the next call. A group closed with padding ends the text, and a failure lasts until
 * reset.
 */
#include "base64decoder.h"

#include <array>

namespace {
constexpr signed char kBlank = -1;
constexpr signed char kPad = -2;
constexpr signed char kInvalid = -3;

constexpr std::array<signed char, 256> makeTable()
{
    std::array<signed char, 256> table {};
    for (auto& value : table) {
        value = kInvalid;
    }
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    for (const char blank : { ' ', '\t', '\r', '\n', '\v', '\f' }) {
        table[static_cast<unsigned char>(blank)] = kBlank;
    }
    table['='] = kPad;
    return table;
}

constexpr std::array<signed char, 256> kValues = makeTable();

unsigned char* writeGroup(unsigned bits, int bytes, unsigned char* to)
{
    to[0] = static_cast<unsigned char>(bits >> 16);
    if (bytes > 1) {
        to[1] = static_cast<unsigned char>(bits >> 8);
    }
    if (bytes > 2) {
        to[2] = static_cast<unsigned char>(bits);
    }
    return to + bytes;
}
} // namespace

void Base64Decoder::reset()
{
    *this = Base64Decoder();
}

int Base64Decoder::decode(const char* text, int length, unsigned char* out)
{
    if (m_failed) {
        return -1;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // A negative length counts as empty input.
    const unsigned char* const end = in + (length > 0 ? length : 0);
    unsigned char* to = out;
    while (in < end) {
        // Whole groups between line ends take this path: no blank, no padding, nothing carried.
        if (m_fill == 0 && !m_closed) {
            while (end - in >= 4) {
                const int a = kValues[in[0]];
                const int b = kValues[in[1]];
                const int c = kValues[in[2]];
                const int d = kValues[in[3]];
                // One negative value makes the whole OR negative, so a single test covers four
                // look-ups; the slower path below then sorts out the blank, the padding or the bad
                // character.
                if ((a | b | c | d) < 0) {
                    break;
                }
                to = writeGroup(unsigned(a << 18 | b << 12 | c << 6 | d), 3, to);
                in += 4;
            }
            // The loop above may have used up the input, and the look-up below would then read
            // past its end.
            if (in == end) {
                break;
            }
        }
        const int value = kValues[*in++];
        if (value == kBlank) {
            continue;
        }
        // After the closing group only blanks may follow; "=" only ends a group of 2 or 3
        // characters, and nothing but "=" may follow it in that group.
        if (m_closed || value == kInvalid || (value == kPad && m_fill < 2) || (value >= 0 && m_padding > 0)) {
            m_failed = true;
            return -1;
        }
        if (value == kPad) {
            ++m_padding;
        }
        m_bits = m_bits << 6 | unsigned(value >= 0 ? value : 0);
        if (++m_fill == 4) {
            // For "TQ==" the values are 19, 16, 0 and 0 and m_padding is 2, so just one byte, 77,
            // is written.
            to = writeGroup(m_bits, 3 - m_padding, to);
            m_closed = m_padding > 0;
            m_bits = 0;
            m_fill = 0;
        }
    }
    return int(to - out);
}
