/*
 * Turns bytes into Base64 lines, builds text parts from them, opens stored files and formats
 * header dates. Base64Lines::feed() first completes the group that waits in its carry, then
 * encodes whole groups straight from the input and keeps the remainder; finish() writes that
 * remainder, the one place where "=" fill can arise. splitContent() is one feed and one finish
 * over the complete data, so text bodies and streamed attachments get the same line layout.
 */
#include "mimecontent.h"

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"

#include <QFile>
#include <QLocale>

#include <mimetic/mimetic.h>

namespace {
constexpr int kGroupBytes = 57;
constexpr int kLineChars = 76;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of up to one group (`size` <= 57) as one line with its CR LF.
void appendLine(const unsigned char* in, int size, QByteArray* out)
{
    const int start = out->size();
    // Four characters for each started group of three bytes, plus CR LF: 57 bytes take 78, 10
    // bytes take 4 * 4 + 2 = 18.
    out->resize(start + (size + 2) / 3 * 4 + 2);
    char* o = out->data() + start;
    int i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two bytes give three characters and "=".
    if (i < size) {
        const bool two = i + 1 < size;
        const unsigned v = (unsigned(in[i]) << 16) | (two ? unsigned(in[i + 1]) << 8 : 0u);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o++ = '\r';
    *o = '\n';
}

void appendGroups(const unsigned char* in, qint64 size, QByteArray* out)
{
    out->reserve(out->size() + int(size / kGroupBytes * (kLineChars + 2)));
    for (qint64 at = 0; at + kGroupBytes <= size; at += kGroupBytes) {
        appendLine(in + at, kGroupBytes, out);
    }
}
} // namespace

void Base64Lines::feed(const char* data, qint64 size, QByteArray* out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qint64 used = 0;
    if (!m_carry.isEmpty()) {
        used = qMin<qint64>(size, kGroupBytes - m_carry.size());
        m_carry.append(data, int(used));
        if (m_carry.size() < kGroupBytes) {
            return;
        }
        appendLine(reinterpret_cast<const unsigned char*>(m_carry.constData()), kGroupBytes, out);
        m_carry.clear();
    }
    // With 20 bytes waiting and 100 fed, 37 complete the carried group, 57 of the other 63 go out
    // as a second line and 6 wait.
    const qint64 whole = (size - used) / kGroupBytes * kGroupBytes;
    appendGroups(bytes + used, whole, out);
    m_carry.append(data + used + whole, int(size - used - whole));
}

void Base64Lines::finish(QByteArray* out)
{
    if (!m_carry.isEmpty()) {
        appendLine(reinterpret_cast<const unsigned char*>(m_carry.constData()), m_carry.size(), out);
        m_carry.clear();
    }
}

QByteArray splitContent(const QByteArray& data)
{
    QByteArray out;
    Base64Lines lines;
    lines.feed(data.constData(), data.size(), &out);
    lines.finish(&out);
    return out;
}

mimetic::TextEntity* generateTextEntiry(const QString& text, const QString& type, const QString& charset)
{
    auto* entity = new mimetic::TextEntity;
    mimetic::ContentType contentType;
    contentType.set(type.toStdString());
    contentType.param("charset", charset.toStdString());
    entity->header().contentType(contentType);
    entity->header().contentTransferEncoding(mimetic::ContentTransferEncoding("base64"));
    // Setting the header field encodes nothing, so the body is encoded here. Its bytes are UTF-8
    // whatever `charset` says.
    const QByteArray body = splitContent(text.toUtf8());
    entity->body().assign(body.constData(), size_t(body.size()));
    return entity;
}

std::unique_ptr<QIODevice> openAttachmentDevice(const QString& path)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    // The encrypted open comes first: a plain open would succeed on an encrypted file too and
    // deliver its raw bytes.
    auto crypt = std::make_unique<CryptFileDevice>(path, keeper->cipherPassword(), keeper->cipherSalt());
    if (crypt->open(QIODevice::ReadOnly)) {
        return crypt;
    }
    auto plain = std::make_unique<QFile>(path);
    if (plain->open(QIODevice::ReadOnly)) {
        return plain;
    }
    return nullptr;
}

QByteArray headerDateText(const QDateTime& date)
{
    if (!date.isValid()) {
        return QByteArray();
    }
    // The C locale keeps day and month names English. The "+0000" is literal text, true only
    // because of toUTC(): 10:30 at +02:00 is written as 08:30:00 +0000.
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000")).toLatin1();
}
