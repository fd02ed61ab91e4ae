/*
 * Builds a data packet through the packet builder that SessionKeyPacket provides.
 */
#include "datapacket.h"

#include "sessionkeypacket.h"

bool DataPacket::createPacket(const DataBuffer* encrypted, DataBuffer*& out)
{
    // Refused so that a buffer already held there is not overwritten.
    if (out) {
        return false;
    }
    return SessionKeyPacket::appendPacket(DataTypes::kDataPacket, encrypted, out);
}
