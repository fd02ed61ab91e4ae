/*
 * Holds two log messages and the memory handling of DataBuffer, where append reallocates to the
 * exact new size and setLength only lowers the length.
 */
#include "datatypes.h"

#include <cstring>

namespace ErrorMessage {
const char* const kEmptyEntryData = "Entry data is NULL and cannot be processed";
const char* const kEncryptionIsImpossible = "Encryption cannot be made as session key is not set";
} // namespace ErrorMessage

DataBuffer::DataBuffer(unsigned short size)
    : m_data(size ? new unsigned char[size]() : nullptr)
    , m_length(size)
{ }

DataBuffer::~DataBuffer()
{
    delete[] m_data;
}

void DataBuffer::setLength(unsigned short length)
{
    if (length < m_length) {
        m_length = length;
    }
}

bool DataBuffer::append(const unsigned char* data, size_t length)
{
    if (length == 0) {
        return true;
    }
    // Subtracting from the limit, instead of adding the lengths, cannot overflow.
    if (!data || length > DataTypes::kMaxBufferSize - m_length) {
        return false;
    }
    auto* grown = new unsigned char[m_length + length];
    if (m_length) {
        std::memcpy(grown, m_data, m_length);
    }
    // The old block is freed only after this copy, so `data` may point into this buffer.
    std::memcpy(grown + m_length, data, length);
    delete[] m_data;
    m_data = grown;
    m_length = static_cast<unsigned short>(m_length + length);
    return true;
}
