/*
 * Adapts a QIODevice to std::streambuf so that C++ streams can read and write it in chunks. Both
 * directions share the device's single position, so a switch settles the other side first:
 * underflow() writes out pending bytes, and overflow() seeks back over unread ones. sync() settles
 * both and then flushes the device. The device is not owned and must outlive this object, whose
 * destructor still uses it.
 */
#include "secure/textstreambuf.h"

#include "secure/cryptfiledevice.h"

#include <QFileDevice>

namespace {
const int kReadChunk = 16 * 1024;
const int kWriteChunk = 64 * 1024;
}

TextStreamBuf::TextStreamBuf(QIODevice* device)
    : m_device(device)
{
    setg(nullptr, nullptr, nullptr);
}

TextStreamBuf::~TextStreamBuf()
{
    // A destructor cannot report a failed write; callers that need the result sync the stream
    // beforehand.
    writePending();
    dropReadBuffer();
}

int TextStreamBuf::sync()
{
    if (!writePending() || !dropReadBuffer()) {
        return -1;
    }
    bool ok = true;
    // CryptFileDevice derives from QIODevice directly, so the QFileDevice cast would miss it.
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
    // Written bytes go out first; the next write starts after what was read.
    if (!writePending()) {
        return traits_type::eof();
    }
    // Without a put area the next write has to enter overflow(), which rewinds the read-ahead
    // first.
    setp(nullptr, nullptr);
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
    // No put area means that the buffer is not in writing mode.
    if (!pbase()) {
        // Switching from reading to writing: the device goes back to where reading stopped.
        if (!dropReadBuffer()) {
            return traits_type::eof();
        }
        m_writeBuffer.resize(kWriteChunk);
        setp(m_writeBuffer.data(), m_writeBuffer.data() + m_writeBuffer.size());
    } else if (!writePending()) {
        return traits_type::eof();
    }
    // An eof argument carries no character to store; not_eof() turns it into a value that signals
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize TextStreamBuf::xsputn(const char* data, std::streamsize length)
{
    // Blocks of 65536 bytes or more skip the buffer. Bytes already pending must go out before them
    // to keep the order.
    if (length < kWriteChunk) {
        return std::streambuf::xsputn(data, length);
    }
    if (!writePending() || !dropReadBuffer()) {
        return 0;
    }
    const qint64 written = m_device->write(data, length);
    return written > 0 ? written : 0;
}

bool TextStreamBuf::writePending()
{
    const qint64 pending = pptr() - pbase();
    if (pending == 0) {
        return true;
    }
    // The area is emptied before the write, so bytes of a failed write are not sent again by a
    // later call. pbase() stays the same and still points at the data.
    setp(pbase(), epptr());
    return m_device->write(pbase(), pending) == pending;
}

bool TextStreamBuf::dropReadBuffer()
{
    if (!eback()) {
        return true;
    }
    // Give the device back the bytes read ahead but not yet consumed.
    const qint64 unread = egptr() - gptr();
    setg(nullptr, nullptr, nullptr);
    m_readBuffer.clear();
    if (unread > 0 && !m_device->isSequential()) {
        // After a read of 16384 bytes from position 0 with 100 consumed, 16284 are unread and the
        // device returns to 100.
        return m_device->seek(m_device->pos() - unread);
    }
    return true;
}
