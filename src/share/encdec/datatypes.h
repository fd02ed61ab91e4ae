#pragma once

#include <cstddef>
#include <cstdint>

// Building blocks of the end-to-end message packet stream.
namespace DataTypes {

// Packet types of the stream.
enum PacketType : unsigned char { kSessionKeyPacket = 17, kDataPacket = 18 };

constexpr unsigned char kPacketVersion = 1;
constexpr unsigned short kHeaderSize = 4;
// Lengths are 16-bit: no packet and no single call's output may exceed this.
constexpr size_t kMaxBufferSize = 0xFFFF;
// Plaintext bytes per data packet.
constexpr unsigned short kChunkSize = 1024;
constexpr unsigned short kSessionKeySize = 32;
constexpr unsigned short kSha1Size = 20;
constexpr unsigned short kAesBlockSize = 16;

// The 4 bytes at the start of every packet; `length` is kept in network order.
struct Header
{
    unsigned char type = 0;
    unsigned char version = 0;
    unsigned short length = 0;
};

} // namespace DataTypes

// Bytes carried between the encryption classes. Owns its bytes; never longer than 65,535 bytes.
class DataBuffer
{
public:
    // A size whose low 16 bits are 0 gets no bytes; a larger size is cut to its low 16 bits.
    explicit DataBuffer(unsigned short size = 0);
    ~DataBuffer();
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    unsigned short length() const { return m_length; }
    // Shrinks the visible length (the bytes stay allocated).
    void setLength(unsigned short length);

    // Appends bytes; false (nothing changed) when the result would exceed 65,535 bytes.
    bool append(const unsigned char* data, size_t length);

private:
    unsigned char* m_data = nullptr;
    unsigned short m_length = 0;
};

namespace ErrorMessage {
extern const char* const kEmptyEntryData;
extern const char* const kEncryptionIsImpossible;
} // namespace ErrorMessage
