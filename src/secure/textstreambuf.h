#pragma once

#include <QByteArray>

#include <streambuf>

class QIODevice;

// A standard stream buffer over a QIODevice (usually a CryptFileDevice), so
// that the MIME library can write and parse stored messages. Reads go through
// a small buffer: the parser takes one byte at a time and peeks at every one.
// Writes go to the device byte by byte.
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

private:
    bool dropReadBuffer();

    QIODevice* m_device;
    QByteArray m_readBuffer;
};
