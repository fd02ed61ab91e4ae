/*
 * Copies up to four header bytes and hands them out in order, with chained reads sharing one
 * position.
 */
#include "headerparser.h"

#include <cstring>

HeaderParser::HeaderParser(const unsigned char* data, size_t length)
    : m_length(data ? (length < kCapacity ? length : kCapacity) : 0)
{
    if (m_length) {
        std::memcpy(m_bytes, data, m_length);
    }
}

uint8_t HeaderParser::next()
{
    return m_position < m_length ? m_bytes[m_position++] : 0;
}

HeaderParser& HeaderParser::operator>>(uint8_t& value)
{
    value = next();
    return *this;
}

HeaderParser& HeaderParser::operator>>(uint16_t& value)
{
    // Separate statements fix the order of the reads: bytes 04 and 14 (hex) give 1,044.
    const uint8_t high = next();
    const uint8_t low = next();
    value = static_cast<uint16_t>((high << 8) | low);
    return *this;
}
