/*
 * Converts packet header values between host and big-endian order, and renders bytes as hex text.
 */
#include "byteorderconversation.h"

#include <QtEndian>

namespace ByteOrder {

uint16_t _htons(uint16_t value)
{
    return qToBigEndian(value);
}

uint16_t _ntohs(uint16_t value)
{
    return qFromBigEndian(value);
}

uint32_t _htonl(uint32_t value)
{
    return qToBigEndian(value);
}

uint32_t _ntohl(uint32_t value)
{
    return qFromBigEndian(value);
}

QString getDumpHexStr(const unsigned char* data, int length)
{
    if (!data || length <= 0) {
        return QString();
    }
    // fromRawData() does not copy; that is enough here because toHex() builds its own text at
    // once.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(data), length).toHex(' '));
}

} // namespace ByteOrder
