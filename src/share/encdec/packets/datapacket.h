#pragma once

#include "share/encdec/datatypes.h"

// Builds one data packet (type 18) from an encrypted chunk.
class DataPacket
{
public:
    // Creates `out` as one type-18 packet; false when `out` is already set or the chunk is empty.
    static bool createPacket(const DataBuffer* encrypted, DataBuffer*& out);
};
