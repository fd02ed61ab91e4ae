#include "mimedecryptor.h"

#include "share/encdec/base64codec.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QRegularExpression>

#include <memory>

static Log::Logger l("MimeDecryptor");

namespace {
const QByteArray kFlagName("X-Brevant-Encrypted:");
// Decoded bytes handed to the decryptor per call: its output stays far below the 16-bit limit.
constexpr int kDecryptSlice = 8192;
constexpr int kReserved = 1024;

bool isEmptyLine(const char* line, int length)
{
    return (length == 1 && line[0] == '\n') || (length == 2 && line[0] == '\r' && line[1] == '\n');
}

bool isFlagLineTrue(const char* line, int length)
{
    if (length < kFlagName.size() || !QByteArray::fromRawData(line, length).startsWith(kFlagName)) {
        return false;
    }
    static const QRegularExpression kFlagPattern(
        QStringLiteral("^[a-z0-9-]+:\\s*(true|false)$"), QRegularExpression::CaseInsensitiveOption);
    const QString simplified = QString::fromLatin1(line, length).simplified();
    const QRegularExpressionMatch match = kFlagPattern.match(simplified);
    return match.hasMatch() && match.captured(1).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

MimeDecryptor::MimeDecryptor()
{
    m_pendingText.reserve(kReserved);
    m_pendingBase64.reserve(kReserved);
}

MimeDecryptor::~MimeDecryptor()
{
    l.trace(this) << "IN:" << m_inCount << "; OUT:" << m_outCount;
}

bool MimeDecryptor::addPrivateKey(const char* pem)
{
    return m_decryptor.addPrivateKey(reinterpret_cast<const unsigned char*>(pem));
}

void MimeDecryptor::setKey(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    if (!m_decryptor.setKey(raw.constData(), raw.size())) {
        l.warn(this) << "void MimeDecryptor::setKey(const QByteArray&)"
                     << "the key is not 32 bytes of hex text";
    }
}

void MimeDecryptor::reset()
{
    m_decryptor.reset();
    m_pendingText.clear();
    m_pendingBase64.clear();
    m_flagSeen = false;
    m_inBody = false;
    m_topHeaders = true;
    m_textError = nullptr;
}

int MimeDecryptor::lastError() const
{
    return m_textError ? 1 : m_decryptor.lastError();
}

const char* MimeDecryptor::lastErrorMsg() const
{
    return m_textError ? m_textError : m_decryptor.lastErrorMessage();
}

void MimeDecryptor::failText(const char* message)
{
    if (!m_textError && m_decryptor.lastError() == 0) {
        l.error(this) << "MimeDecryptor" << message;
        m_textError = message;
    }
}

QByteArray MimeDecryptor::decrypt(const QByteArray& text, bool* ok)
{
    setOk(ok, true);
    m_pendingText.append(text);
    QByteArray result;
    const char* data = m_pendingText.constData();
    const int size = m_pendingText.size();
    int position = 0;
    while (position < size) {
        // Body lines and plain lines after the header block need no line-by-line look.
        if (m_inBody || (!m_flagSeen && !m_topHeaders)) {
            const int lastLf = m_pendingText.lastIndexOf('\n');
            if (lastLf < position) {
                break;
            }
            const int length = lastLf + 1 - position;
            if (m_inBody) {
                const QByteArray output = decryptBody(data + position, length);
                if (output.isEmpty() && lastError() != 0) {
                    setOk(ok, false);
                }
                result.append(output);
            } else {
                result.append(data + position, length);
            }
            position = lastLf + 1;
            break;
        }
        const int lf = m_pendingText.indexOf('\n', position);
        if (lf < 0) {
            break;
        }
        const QByteArray output = processHeaderLine(data + position, lf + 1 - position);
        if (output.isEmpty() && lastError() != 0) {
            setOk(ok, false);
        }
        result.append(output);
        position = lf + 1;
    }
    m_pendingText.remove(0, position);
    return result;
}

QByteArray MimeDecryptor::finish(bool* ok)
{
    setOk(ok, true);
    QByteArray result;
    if (!m_pendingText.isEmpty()) {
        const QByteArray last = m_pendingText;
        m_pendingText.clear();
        if (m_inBody) {
            result = decryptBody(last.constData(), last.size());
        } else if (!m_flagSeen && !m_topHeaders) {
            result = last;
        } else {
            result = processHeaderLine(last.constData(), last.size());
        }
    }
    if (m_flagSeen && lastError() == 0) {
        if (!m_inBody || !m_pendingBase64.isEmpty()) {
            failText(Decryptor::kTruncatedData);
        } else {
            m_decryptor.finish();
        }
    }
    if (lastError() != 0) {
        setOk(ok, false);
    }
    return result;
}

QByteArray MimeDecryptor::processHeaderLine(const char* line, int length)
{
    if (!m_flagSeen) {
        if (m_topHeaders && isFlagLineTrue(line, length)) {
            m_flagSeen = true;
            return QByteArray();
        }
        if (isEmptyLine(line, length)) {
            m_topHeaders = false;
        }
        m_inCount += length;
        m_outCount += length;
        return QByteArray(line, length);
    }
    if (isEmptyLine(line, length)) {
        m_inBody = true;
    }
    return QByteArray();
}

QByteArray MimeDecryptor::decryptBody(const char* text, int length)
{
    if (lastError() == 1) {
        return QByteArray();
    }
    // Base64 ignores the line structure: keep every non-blank character.
    const int start = m_pendingBase64.size();
    m_pendingBase64.resize(start + length);
    char* out = m_pendingBase64.data() + start;
    for (int i = 0; i < length; ++i) {
        if (!isBlank(text[i])) {
            *out++ = text[i];
        }
    }
    m_pendingBase64.resize(int(out - m_pendingBase64.constData()));

    const int usable = m_pendingBase64.size() / 4 * 4;
    if (usable == 0) {
        return QByteArray();
    }
    QByteArray bytes;
    const bool decoded = Base64Codec::decode(m_pendingBase64.constData(), usable, &bytes);
    m_pendingBase64.remove(0, usable);
    if (!decoded) {
        failText(Decryptor::kDamagedData);
        return QByteArray();
    }
    m_inCount += bytes.size();
    QByteArray output;
    for (int offset = 0; offset < bytes.size(); offset += kDecryptSlice) {
        const int slice = qMin(kDecryptSlice, bytes.size() - offset);
        std::unique_ptr<DataBuffer> plain(m_decryptor.decrypt(
            reinterpret_cast<const unsigned char*>(bytes.constData()) + offset, static_cast<unsigned short>(slice)));
        if (plain) {
            output.append(reinterpret_cast<const char*>(plain->data()), plain->length());
        } else if (m_decryptor.lastError() == 1) {
            return QByteArray();
        }
    }
    m_outCount += output.size();
    return output;
}
