/*
 * Frames a body as header plus payload and puts it at the end of an output buffer. Both builders
 * differ only in the type byte and meet in appendPacket, which checks the size, has formHeader and
 * writeHeader prepare the header, and then copies header and body. A null output is allocated
 * there and handed back through the reference, so the caller ends up holding it.
 */
#include "sessionkeypacket.h"

#include "byteorderconversation.h"

#include <cstring>

bool SessionKeyPacket::createPacket(const DataBuffer* body, DataBuffer*& out)
{
    return appendPacket(DataTypes::kSessionKeyPacket, body, out);
}

bool SessionKeyPacket::addEncryptedData(const DataBuffer* encrypted, DataBuffer*& out)
{
    return appendPacket(DataTypes::kDataPacket, encrypted, out);
}

void SessionKeyPacket::formHeader(DataTypes::Header* header, unsigned short length, unsigned char type)
{
    header->type = type;
    header->version = DataTypes::kPacketVersion;
    // The length counts header and body together and is already in network byte order here, so
    // writeHeader can copy its two bytes unchanged.
    header->length = ByteOrder::_htons(length);
}

void SessionKeyPacket::writeHeader(const DataTypes::Header& header, unsigned char* buffer, size_t* offset)
{
    unsigned char* at = buffer + *offset;
    at[0] = header.type;
    at[1] = header.version;
    std::memcpy(at + 2, &header.length, 2);
    *offset += DataTypes::kHeaderSize;
}

bool SessionKeyPacket::appendPacket(unsigned char type, const DataBuffer* body, DataBuffer*& out)
{
    if (!body || body->length() == 0) {
        return false;
    }
    const size_t packetLength = size_t(body->length()) + DataTypes::kHeaderSize;
    // The limit applies to the whole buffer, not to one packet; a refusal here leaves `out` as it
    // was.
    if (packetLength > DataTypes::kMaxBufferSize || (out && packetLength > DataTypes::kMaxBufferSize - out->length())) {
        return false;
    }
    DataTypes::Header header;
    formHeader(&header, static_cast<unsigned short>(packetLength), type);
    unsigned char headerBytes[DataTypes::kHeaderSize];
    size_t offset = 0;
    writeHeader(header, headerBytes, &offset);

    if (!out) {
        // One allocation for a new packet: header and body written in place.
        out = new DataBuffer(static_cast<unsigned short>(packetLength));
        std::memcpy(out->data(), headerBytes, sizeof(headerBytes));
        std::memcpy(out->data() + DataTypes::kHeaderSize, body->data(), body->length());
        return true;
    }
    if (!out->append(headerBytes, sizeof(headerBytes)) || !out->append(body->data(), body->length())) {
        return false;
    }
    return true;
}
