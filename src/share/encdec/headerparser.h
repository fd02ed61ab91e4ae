#pragma once

#include <cstddef>
#include <cstdint>

// Big-endian reader over a copy of a packet header; a read past the copied bytes gives 0.
class HeaderParser
{
public:
    static constexpr size_t kCapacity = 4;

    HeaderParser(const unsigned char* data, size_t length);

    HeaderParser& operator>>(uint8_t& value);
    HeaderParser& operator>>(uint16_t& value);

private:
    uint8_t next();

    unsigned char m_bytes[kCapacity] = {};
    size_t m_length = 0;
    size_t m_position = 0;
};
