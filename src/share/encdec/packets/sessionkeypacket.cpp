#include "sessionkeypacket.h"

#include "byteorderconversation.h"

#include <cstring>
#include <memory>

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
    if (packetLength > DataTypes::kMaxBufferSize || (out && packetLength > DataTypes::kMaxBufferSize - out->length())) {
        return false;
    }
    DataTypes::Header header;
    formHeader(&header, static_cast<unsigned short>(packetLength), type);
    unsigned char headerBytes[DataTypes::kHeaderSize];
    size_t offset = 0;
    writeHeader(header, headerBytes, &offset);

    std::unique_ptr<DataBuffer> created;
    if (!out) {
        created = std::make_unique<DataBuffer>();
    }
    DataBuffer* target = out ? out : created.get();
    if (!target->append(headerBytes, sizeof(headerBytes)) || !target->append(body->data(), body->length())) {
        return false;
    }
    if (created) {
        out = created.release();
    }
    return true;
}
