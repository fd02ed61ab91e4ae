#pragma once

#include "share/encdec/datatypes.h"

#include <cstddef>

// Builds session-key packets (type 17) and appends data packets behind them.
class SessionKeyPacket
{
public:
    // Appends a type-17 packet holding `body` to `out` (created when null). False when it would not fit.
    static bool createPacket(const DataBuffer* body, DataBuffer*& out);
    // Appends a type-18 packet holding one encrypted chunk to `out` (created when null).
    static bool addEncryptedData(const DataBuffer* encrypted, DataBuffer*& out);

    static void formHeader(DataTypes::Header* header, unsigned short length, unsigned char type);
    static void writeHeader(const DataTypes::Header& header, unsigned char* buffer, size_t* offset);

    // Appends one packet of the given type; shared by both packet builders.
    static bool appendPacket(unsigned char type, const DataBuffer* body, DataBuffer*& out);
};
