#pragma once

#include "qxt/qxtprivate.h"

#include <QByteArray>
#include <QCryptographicHash>

class QxtHmacPrivate;

// Keyed-hash message authentication code (RFC 2104) over one hash algorithm.
// The pads are 64 bytes, the block length of MD5, the algorithm CRAM-MD5 uses.
class QxtHmac
{
public:
    explicit QxtHmac(QCryptographicHash::Algorithm algorithm);
    ~QxtHmac();
    QxtHmac(const QxtHmac&) = delete;
    QxtHmac& operator=(const QxtHmac&) = delete;

    void setKey(QByteArray key);
    void reset();

    void addData(const char* data, int length);
    void addData(const QByteArray& data);

    QByteArray innerHash() const;
    QByteArray result();
    bool verify(const QByteArray& otherInner);

    static QByteArray hash(const QByteArray& key, const QByteArray& data, QCryptographicHash::Algorithm algorithm);
    static bool verify(const QByteArray& key, const QByteArray& hmac, const QByteArray& inner,
        QCryptographicHash::Algorithm algorithm);

private:
    friend class QxtHmacPrivate;
    QxtPrivateInterface<QxtHmac, QxtHmacPrivate> qxt_d;
};
