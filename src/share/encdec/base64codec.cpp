#include "base64codec.h"

namespace Base64Codec {

int encodeInto(const char* data, int length, char* out)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* to = out;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        to[0] = kAlphabet[v >> 18];
        to[1] = kAlphabet[(v >> 12) & 63];
        to[2] = kAlphabet[(v >> 6) & 63];
        to[3] = kAlphabet[v & 63];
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
