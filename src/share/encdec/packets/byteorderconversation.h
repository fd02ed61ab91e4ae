#pragma once

#include <QString>

#include <cstdint>

// Host/network byte order for the packet headers, and hex dumps for trace lines.
namespace ByteOrder {

uint16_t _htons(uint16_t value);
uint16_t _ntohs(uint16_t value);
uint32_t _htonl(uint32_t value);
uint32_t _ntohl(uint32_t value);

// Every byte as two lowercase hex digits, separated by single blanks.
QString getDumpHexStr(const unsigned char* data, int length);

} // namespace ByteOrder
