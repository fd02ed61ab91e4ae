/*
 * Turns values into the text, numbers or buffers that callers need, and keeps nothing between
 * calls; only the random numbers depend on state, that of the C library generator. Text without an
 * address, a socket error outside the table or a character that is no hex digit is answered with
 * an empty string or -1.
 */
#include "share/tools/stringtool.h"

#include "utils.h"

#include <QRegExp>

#include <cstdlib>
#include <cstring>

namespace {
// Only the outer group captures, so cap(1) is the whole address; each of its four parts is limited
// to 0 to 255.
const char kRegExIp[] = "((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))";

// Indexed by the enumerator's value, from 0 for ConnectionRefusedError to 18 for
// ProxyProtocolError, so the order must stay that of Qt's enum.
const char* const kSocketErrorNames[] = {
    "ConnectionRefusedError",
    "RemoteHostClosedError",
    "HostNotFoundError",
    "SocketAccessError",
    "SocketResourceError",
    "SocketTimeoutError",
    "DatagramTooLargeError",
    "NetworkError",
    "AddressInUseError",
    "SocketAddressNotAvailableError",
    "UnsupportedSocketOperationError",
    "UnfinishedSocketOperationError",
    "ProxyAuthenticationRequiredError",
    "SslHandshakeFailedError",
    "ProxyConnectionRefusedError",
    "ProxyConnectionClosedError",
    "ProxyConnectionTimeoutError",
    "ProxyNotFoundError",
    "ProxyProtocolError",
};
} // namespace

QString StringTool::join(const QList<int>& ids)
{
    QString result;
    for (int id : ids) {
        result += QString::number(id) + QLatin1Char(',');
    }
    // Drops the last comma: 3 and 7 give "3,7," and then "3,7". Chopping an empty string does
    // nothing.
    result.chop(1);
    return result;
}

QString StringTool::cutIpAddress(const QString& text)
{
    QRegExp rx { QLatin1String(kRegExIp) };
    if (rx.indexIn(text) < 0) {
        return QString();
    }
    return rx.cap(1);
}

QString StringTool::base64_string(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// For 1 and 6 the remainder is 0 to 5, so the result is 1 to 6. A high of low - 1 would divide by
// zero.
int StringTool::generateRandomNumber(int low, int high)
{
    // std::rand, not qrand: secureInitQrand seeds the C library generator.
    return low + (std::rand() % (high + 1 - low));
}

// The one byte more that calloc has zeroed ends the text, as strncpy writes at most data.size()
// bytes. Null when the memory cannot be had.
char* StringTool::copyData(const QByteArray& data)
{
    char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(data.size()) + 1, 1));
    if (buffer) {
        std::strncpy(buffer, data.constData(), static_cast<size_t>(data.size()));
    }
    return buffer;
}

int StringTool::hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

QString socketError2Str(QAbstractSocket::SocketError error)
{
    const int value = static_cast<int>(error);
    // Qt gives the unknown error the value -1, which can't index the table.
    if (value == -1) {
        return QStringLiteral("UnknownSocketError");
    }
    const int count = static_cast<int>(sizeof(kSocketErrorNames) / sizeof(kSocketErrorNames[0]));
    if (value < 0 || value >= count) {
        return QString();
    }
    return QLatin1String(kSocketErrorNames[value]);
}

QString emailFromAddressString(const QString& text)
{
    return getEmailFromAddressString(text);
}
