/*
 * Chooses the certificate chain and key of a server-side TLS connection from the host name in the
 * client's first record, before Qt's own handshake begins. startServerEncryption only subscribes
 * to readyRead; onReadyRead then peeks until checkSSLPackageReady accepts the data, lets getSNI
 * find the name, has useHost load the matching entry and hands over to QSslSocket. Chains and keys
 * have to be registered before that point, since the choice is made once.
 */
#include "extsslsocket.h"

#include "share/tools/log/logger.h"

static Log::Logger l("SslSocket");

namespace {
// A record length has 16 bits, so a first record takes at most 65535 + 5 = 65540 bytes and fits
// into one peek.
constexpr qint64 kMaxPeek = 102400;
constexpr quint8 kHandshakeRecord = 22;
constexpr quint8 kClientHello = 1;
constexpr quint16 kServerNameExtension = 0;
constexpr quint8 kHostNameType = 0;

// Big-endian reads over a byte range; every read fails once the range ends.
class Reader
{
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    { }

    int remaining() const { return m_data.size() - m_pos; }

    // Builds the value with the first byte highest, so 0x01 0x02 gives 258. On a short range
    // neither the position nor the value changes.
    bool read(int bytes, quint32* value)
    {
        if (remaining() < bytes) {
            return false;
        }
        quint32 result = 0;
        for (int i = 0; i < bytes; ++i) {
            result = (result << 8) | static_cast<quint8>(m_data.at(m_pos + i));
        }
        m_pos += bytes;
        *value = result;
        return true;
    }
    bool skip(int bytes)
    {
        // A negative count would move the position backwards, so it is refused like a count past
        // the end.
        if (bytes < 0 || remaining() < bytes) {
            return false;
        }
        m_pos += bytes;
        return true;
    }
    bool take(int bytes, QByteArray* out)
    {
        if (bytes < 0 || remaining() < bytes) {
            return false;
        }
        *out = m_data.mid(m_pos, bytes);
        m_pos += bytes;
        return true;
    }
    // Skips a block that is preceded by its length of the given width.
    bool skipBlock(int lengthBytes)
    {
        quint32 length = 0;
        return read(lengthBytes, &length) && skip(static_cast<int>(length));
    }

private:
    QByteArray m_data;
    int m_pos = 0;
};

// The host name of one server name list, or a null text.
QString hostNameFromList(const QByteArray& list)
{
    Reader reader(list);
    quint32 nameType = 0;
    do {
        if (!reader.read(1, &nameType)) {
            return QString();
        }
    } while (nameType != kHostNameType);
    quint32 length = 0;
    QByteArray name;
    if (!reader.read(2, &length) || !reader.take(static_cast<int>(length), &name)) {
        return QString();
    }
    return QString::fromLatin1(name);
}
} // namespace

bool checkSSLPackageReady(const QByteArray& data)
{
    // Missing header bytes read as zero.
    QByteArray header = data.left(5);
    header.append(QByteArray(5 - header.size(), '\0'));
    const quint8 contentType = static_cast<quint8>(header.at(0));
    const int length = (static_cast<quint8>(header.at(3)) << 8) | static_cast<quint8>(header.at(4));
    if (contentType != kHandshakeRecord) {
        // No host name can come from such data, so waiting for more would gain nothing; the
        // handshake code gets it as it is.
        return true;
    }
    // The length field leaves out the five header bytes: 0x02 0x00 means 512, so the record is
    // complete at 517 bytes.
    return qMax(0, data.size() - 5) >= length;
}

QString getSNI(const QByteArray& data)
{
    Reader record(data);
    quint32 contentType = 0;
    quint32 version = 0;
    quint32 recordLength = 0;
    QByteArray body;
    if (!record.read(1, &contentType) || contentType != kHandshakeRecord || !record.read(2, &version)
        || !record.read(2, &recordLength) || !record.take(static_cast<int>(recordLength), &body)) {
        return QString();
    }

    Reader hello(body);
    quint32 handshakeType = 0;
    quint32 handshakeLength = 0;
    quint32 random = 0;
    // The whole ClientHello has to lie in this one record; one that continues in a second record
    // yields no name.
    if (!hello.read(1, &handshakeType) || handshakeType != kClientHello || !hello.read(3, &handshakeLength)
        || hello.remaining() < static_cast<int>(handshakeLength)) {
        return QString();
    }
    // Two bytes of client version, then the 32-byte random, taken as 4 + 28.
    if (!hello.skip(2) || !hello.read(4, &random) || !hello.skip(28)) {
        return QString();
    }
    // Session id, cipher suites and compression methods, whose length fields are one, two and one
    // bytes wide.
    if (!hello.skipBlock(1) || !hello.skipBlock(2) || !hello.skipBlock(1)) {
        return QString();
    }
    quint32 extensionsLength = 0;
    if (!hello.read(2, &extensionsLength)) {
        return QString();
    }
    while (hello.remaining() >= 1) {
        quint32 type = 0;
        quint32 length = 0;
        if (!hello.read(2, &type) || !hello.read(2, &length)) {
            return QString();
        }
        if (type != kServerNameExtension) {
            if (!hello.skip(static_cast<int>(length))) {
                return QString();
            }
            continue;
        }
        quint32 listLength = 0;
        QByteArray list;
        if (!hello.read(2, &listLength) || !hello.take(static_cast<int>(listLength), &list)) {
            return QString();
        }
        const QString name = hostNameFromList(list);
        if (!name.isNull()) {
            return name;
        }
    }
    return QString();
}

ExtSslSocket::ExtSslSocket(QObject* parent)
    : QSslSocket(parent)
{ }

void ExtSslSocket::setHostLocalCertificate(const QString& host, const QSslCertificate& certificate)
{
    m_chains.insert(host, QList<QSslCertificate>() << certificate);
}

void ExtSslSocket::setHostLocalCertificateChain(const QString& host, const QList<QSslCertificate>& chain)
{
    m_chains.insert(host, chain);
}

void ExtSslSocket::setHostPrivateKey(const QString& host, const QSslKey& key)
{
    m_keys.insert(host, key);
}

void ExtSslSocket::startServerEncryption()
{
    connect(this, &QSslSocket::readyRead, this, &ExtSslSocket::onReadyRead);
}

// Changes the socket only when both chain and key are known, so a certificate is not combined with
// another host's key. The lookup is an exact text match.
bool ExtSslSocket::useHost(const QString& host)
{
    if (!m_chains.contains(host) || !m_keys.contains(host)) {
        return false;
    }
    setLocalCertificateChain(m_chains.value(host));
    setPrivateKey(m_keys.value(host));
    return true;
}

void ExtSslSocket::onReadyRead()
{
    // Peeked, not read: the handshake must still see every byte.
    const QByteArray data = peek(kMaxPeek);
    if (!checkSSLPackageReady(data)) {
        return;
    }
    const QString name = getSNI(data);
    l.debug(this) << "Name:" << name;
    if (!useHost(name)) {
        // Falls back to the parent domain by one label: mail.example.com also finds an entry for
        // example.com, but a.b.example.com gets no further than b.example.com. With no match, the
        // certificate and key set on the socket earlier stay in force.
        const int dot = name.indexOf(QLatin1Char('.'));
        useHost(dot < 0 ? name : name.mid(dot + 1));
    }
    // Unhooked before the handshake, or later incoming data would run the selection and start
    // encryption again.
    disconnect(this, &QSslSocket::readyRead, this, &ExtSslSocket::onReadyRead);
    QSslSocket::startServerEncryption();
}

QList<QSslCertificate> ExtSslSocket::extractCertificatesFromPemChain(const QByteArray& pem, bool* ok)
{
    if (ok) {
        *ok = true;
    }
    static const QString kBeginMarker = QStringLiteral("-----BEGIN CERTIFICATE-----");
    QList<QSslCertificate> certificates;
    const QStringList pieces = QString::fromLatin1(pem).split(kBeginMarker);
    for (const QString& piece : pieces) {
        // A text that starts with the marker splits into an empty first piece, which is not a
        // broken certificate.
        if (piece.simplified().isEmpty()) {
            continue;
        }
        // Splitting removed the marker, and the PEM parser needs it back in front of each piece.
        const QSslCertificate certificate((kBeginMarker + piece).toLatin1(), QSsl::Pem);
        // One unreadable piece clears `ok`, but the others are still collected, so a caller can
        // get a partial list together with false.
        if (certificate.isNull()) {
            if (ok) {
                *ok = false;
            }
            continue;
        }
        certificates.append(certificate);
    }
    return certificates;
}
