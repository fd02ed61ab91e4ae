#pragma once

#include <QByteArray>

#include <streambuf>

class QIODevice;

// A standard stream buffer over a QIODevice (usually a CryptFileDevice), so
// that the MIME library can write and parse stored messages. Reads go through
// a small buffer: the parser takes one byte at a time and peeks at every one.
// Writes collect in a 64 KiB buffer that goes to the device when full, on
// sync() (std::flush) and when the buffer is destroyed; spans of that size or
// more go straight through. Sync before using the device itself.
class TextStreamBuf : public std::streambuf
{
public:
    explicit TextStreamBuf(QIODevice* device);
    ~TextStreamBuf() override;

    TextStreamBuf(const TextStreamBuf&) = delete;
    TextStreamBuf& operator=(const TextStreamBuf&) = delete;

protected:
    int sync() override;
    int_type underflow() override;
    int_type uflow() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize length) override;

private:
    bool dropReadBuffer();
    bool writePending();

    QIODevice* m_device;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
};
