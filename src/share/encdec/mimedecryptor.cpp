/*
 * Decrypts a message that arrives as text in pieces of any size. Lines of the top header block are
 * copied to the output until one carries the flag with the value true; the header lines after it
 * are dropped, and the text behind the next empty line is read as Base64. That body goes through
 * m_base64 into m_stream and on to m_decryptor, while m_pendingText keeps an unfinished line. Text
 * without the flag passes through unchanged. After the last piece, finish flushes what is left and
 * detects a cut message; reset comes before the next one.
 */
#include "mimedecryptor.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QRegularExpression>


static Log::Logger l("MimeDecryptor");

namespace {
const QByteArray kFlagName("X-Brevant-Encrypted:");
constexpr int kReserved = 1024;
// Base64 characters decoded and decrypted per step.
constexpr int kBodySlice = 32 * 1024;

bool isEmptyLine(const char* line, int length)
{
    return (length == 1 && line[0] == '\n') || (length == 2 && line[0] == '\r' && line[1] == '\n');
}

bool isFlagLineTrue(const char* line, int length)
{
    // This test minds upper and lower case and spares most lines the regular expression, so the
    // pattern's case option matters only for the value.
    if (length < kFlagName.size() || !QByteArray::fromRawData(line, length).startsWith(kFlagName)) {
        return false;
    }
    static const QRegularExpression kFlagPattern(
        QStringLiteral("^[a-z0-9-]+:\\s*(true|false)$"), QRegularExpression::CaseInsensitiveOption);
    // simplified() removes the line end and outer blanks, so a value of TRUE followed by CR LF
    // still matches up to the "$".
    const QString simplified = QString::fromLatin1(line, length).simplified();
    const QRegularExpressionMatch match = kFlagPattern.match(simplified);
    return match.hasMatch() && match.captured(1).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
} // namespace

MimeDecryptor::MimeDecryptor()
{
    m_pendingText.reserve(kReserved);
    m_stream.reserve(kReserved);
    m_output.reserve(kReserved);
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
    m_pendingText.resize(0);
    m_stream.resize(0);
    m_base64.reset();
    m_flagSeen = false;
    m_inBody = false;
    m_topHeaders = true;
    m_textError = nullptr;
}

int MimeDecryptor::lastError() const
{
    // An error found in the text takes precedence over the state of m_decryptor, here and in
    // lastErrorMsg.
    return m_textError ? 1 : m_decryptor.lastError();
}

bool MimeDecryptor::isDamagedData() const
{
    const char* error = lastErrorMsg();
    // Compares pointers, not text: this works because failText and Decryptor pass on these same
    // constants unchanged.
    return lastError() != 0 && (error == Decryptor::kDamagedData || error == Decryptor::kTruncatedData);
}

const char* MimeDecryptor::lastErrorMsg() const
{
    return m_textError ? m_textError : m_decryptor.lastErrorMessage();
}

void MimeDecryptor::failText(const char* message)
{
    // The first error stays, so a follow-up problem cannot hide the cause.
    if (!m_textError && m_decryptor.lastError() == 0) {
        l.error(this) << "MimeDecryptor" << message;
        m_textError = message;
    }
}

QByteArray MimeDecryptor::decrypt(const QByteArray& text, bool* ok)
{
    setOk(ok, true);
    QByteArray& result = m_output;
    result.resize(0);
    if (m_inBody) {
        // Straight from the caller's block: only a last line without its line feed waits.
        const int lastLf = text.lastIndexOf('\n');
        if (lastLf < 0) {
            m_pendingText.append(text);
            return result;
        }
        bool decrypted = true;
        if (!m_pendingText.isEmpty()) {
            // The waiting start of the line goes first, as Base64 groups and packets run on from
            // it into the new text.
            decrypted = decryptBody(m_pendingText.constData(), m_pendingText.size(), &result);
            m_pendingText.resize(0);
        }
        decrypted = decrypted && decryptBody(text.constData(), lastLf + 1, &result);
        m_pendingText.append(text.constData() + lastLf + 1, text.size() - lastLf - 1);
        if (!decrypted) {
            setOk(ok, false);
            return QByteArray();
        }
        return result;
    }
    m_pendingText.append(text);
    const char* data = m_pendingText.constData();
    const int size = m_pendingText.size();
    int position = 0;
    while (position < size) {
        // Body lines and plain lines after the header block need no line-by-line look.
        if (m_inBody || (!m_flagSeen && !m_topHeaders)) {
            const int lastLf = m_pendingText.lastIndexOf('\n');
            // Only an unfinished line is left, or there is no line feed at all; it waits for the
            // next piece.
            if (lastLf < position) {
                break;
            }
            const int length = lastLf + 1 - position;
            if (m_inBody) {
                const int before = result.size();
                if (!decryptBody(data + position, length, &result)) {
                    // Takes back the plaintext of the failed body but keeps the header lines this
                    // call has already copied.
                    result.resize(before);
                    setOk(ok, false);
                }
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
        // Empty output is normal for the flag line and the headers dropped after it, so only
        // lastError shows a failure.
        if (output.isEmpty() && lastError() != 0) {
            setOk(ok, false);
        }
        result.append(output);
        position = lf + 1;
    }
    // `data` points into m_pendingText, so the used lines can be removed only after the loop.
    m_pendingText.remove(0, position);
    return result;
}

QByteArray MimeDecryptor::finish(bool* ok)
{
    setOk(ok, true);
    QByteArray result;
    if (!m_pendingText.isEmpty()) {
        const QByteArray last = m_pendingText;
        m_pendingText.resize(0);
        // The last line may lack its line feed, so it is handled here by the same three cases as
        // in decrypt.
        if (m_inBody) {
            if (!decryptBody(last.constData(), last.size(), &result)) {
                result.clear();
            }
        } else if (!m_flagSeen && !m_topHeaders) {
            result = last;
        } else {
            result = processHeaderLine(last.constData(), last.size());
        }
    }
    if (m_flagSeen && lastError() == 0) {
        // Each of these means a cut message: the empty line before the body never came, a Base64
        // group is open, or part of a packet is left in m_stream. m_decryptor cannot see that
        // rest, so it is checked here first.
        if (!m_inBody || !m_base64.isComplete() || !m_stream.isEmpty()) {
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
        // The flag counts only before the first empty line and while m_plain is off; elsewhere
        // such a line is copied like any other.
        if (m_topHeaders && !m_plain && isFlagLineTrue(line, length)) {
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
    // The remaining header lines and this empty line are swallowed; the output goes on with the
    // decrypted text.
    if (isEmptyLine(line, length)) {
        m_inBody = true;
    }
    return QByteArray();
}

bool MimeDecryptor::decryptBody(const char* text, int length, QByteArray* out)
{
    if (lastError() == 1) {
        return false;
    }
    // Plaintext is never longer than the Base64 text that carries it.
    out->reserve(out->size() + length / 4 * 3 + 3);
    for (int offset = 0; offset < length; offset += kBodySlice) {
        const int slice = qMin(kBodySlice, length - offset);
        // Decoded behind the bytes of the packet still incomplete, blanks skipped on the way; a
        // slice at a time keeps the decoded bytes in the cache until they are decrypted.
        const int kept = m_stream.size();
        // A full slice of 32,768 characters needs 24,576 bytes; the 3 extra cover a group begun in
        // an earlier slice.
        m_stream.resize(kept + slice / 4 * 3 + 3);
        const int decoded
            = m_base64.decode(text + offset, slice, reinterpret_cast<unsigned char*>(m_stream.data()) + kept);
        m_stream.resize(kept + qMax(decoded, 0));
        if (decoded < 0) {
            failText(Decryptor::kDamagedData);
            return false;
        }
        // The slice held only blanks or part of a group, so there is nothing new to decrypt.
        if (decoded == 0) {
            continue;
        }
        m_inCount += decoded;
        const int start = out->size();
        const int consumed = m_decryptor.decryptPackets(
            reinterpret_cast<const unsigned char*>(m_stream.constData()), m_stream.size(), out);
        // decryptPackets takes back only the output of its own call. Plaintext of earlier slices
        // is still in `out`, so the callers have to discard it.
        if (consumed < 0) {
            return false;
        }
        // What stays is the start of a packet, which the next slice or call completes.
        m_stream.remove(0, consumed);
        m_outCount += out->size() - start;
    }
    return true;
}
