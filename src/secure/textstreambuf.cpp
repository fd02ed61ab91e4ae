#include "secure/textstreambuf.h"

#include "secure/cryptfiledevice.h"

#include <QFileDevice>

namespace {
const int kReadChunk = 16 * 1024;
}

TextStreamBuf::TextStreamBuf(QIODevice* device)
    : m_device(device)
{
    setg(nullptr, nullptr, nullptr);
}

TextStreamBuf::~TextStreamBuf()
{
    dropReadBuffer();
}

int TextStreamBuf::sync()
{
    if (!dropReadBuffer()) {
        return -1;
    }
    bool ok = true;
    if (auto crypt = qobject_cast<CryptFileDevice*>(m_device)) {
        ok = crypt->flush();
    } else if (auto file = qobject_cast<QFileDevice*>(m_device)) {
        ok = file->flush();
    }
    return ok ? 0 : -1;
}

TextStreamBuf::int_type TextStreamBuf::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // A sequential device cannot be rewound, so never take more than is used.
    const int chunk = m_device->isSequential() ? 1 : kReadChunk;
    m_readBuffer.resize(chunk);
    const qint64 got = m_device->read(m_readBuffer.data(), chunk);
    if (got <= 0) {
        m_readBuffer.clear();
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    m_readBuffer.resize(int(got));
    char* begin = m_readBuffer.data();
    setg(begin, begin, begin + got);
    return traits_type::to_int_type(*gptr());
}

TextStreamBuf::int_type TextStreamBuf::uflow()
{
    const int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        gbump(1);
    }
    return c;
}

TextStreamBuf::int_type TextStreamBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    if (!dropReadBuffer()) {
        return traits_type::eof();
    }
    const char byte = traits_type::to_char_type(c);
    if (m_device->write(&byte, 1) != 1) {
        return traits_type::eof();
    }
    return traits_type::to_int_type(byte);
}

bool TextStreamBuf::dropReadBuffer()
{
    // Give the device back the bytes read ahead but not yet consumed.
    const qint64 unread = egptr() - gptr();
    setg(nullptr, nullptr, nullptr);
    m_readBuffer.clear();
    if (unread > 0 && !m_device->isSequential()) {
        return m_device->seek(m_device->pos() - unread);
    }
    return true;
}
