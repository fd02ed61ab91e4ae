#include "base64codec.h"

#include <cstring>

namespace Base64Codec {

namespace {
// constexpr: the pair table below is built from it at compile time (clang insists).
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: two look-ups per 3 bytes instead of four.
struct PairTable
{
    char pairs[4096][2] {};
    constexpr PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = kAlphabet[i >> 6];
            pairs[i][1] = kAlphabet[i & 63];
        }
    }
};

constexpr PairTable kPairs;
} // namespace

int encodeInto(const char* data, int length, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* to = out;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        const char* high = kPairs.pairs[v >> 12];
        const char* low = kPairs.pairs[v & 4095];
        // One store of the whole group: the compiler need not reload the input between bytes.
        const char group[4] = { high[0], high[1], low[0], low[1] };
        std::memcpy(to, group, 4);
        to += 4;
    }
    if (i < length) {
        const unsigned v = (unsigned(in[i]) << 16) | (i + 1 < length ? unsigned(in[i + 1]) << 8 : 0u);
        to[0] = kAlphabet[v >> 18];
        to[1] = kAlphabet[(v >> 12) & 63];
        to[2] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        to[3] = '=';
        to += 4;
    }
    return int(to - out);
}

QByteArray encode(const char* data, int length)
{
    if (length <= 0) {
        return QByteArray();
    }
    QByteArray text((length + 2) / 3 * 4, Qt::Uninitialized);
    text.resize(encodeInto(data, length, text.data()));
    return text;
}

} // namespace Base64Codec
