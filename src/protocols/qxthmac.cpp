/*
 * Computes a keyed hash in two passes: the inner hash takes the inner pad and then the data, the
 * outer hash takes the outer pad and then the inner digest. setKey() comes before addData(), since
 * it rebuilds both pads and discards data added so far. Data may arrive in pieces, and result()
 * can be asked for between them.
 */
#include "protocols/qxthmac.h"

#include <QScopedPointer>

namespace {
constexpr int kBlockLength = 64;
constexpr char kOuterFill = 0x5c;
constexpr char kInnerFill = 0x36;

QByteArray outerDigest(QCryptographicHash* outer, const QByteArray& outerPad, const QByteArray& inner)
{
    // The outer hash object serves many calls, so what an earlier one fed it must go first.
    outer->reset();
    outer->addData(outerPad);
    outer->addData(inner);
    return outer->result();
}
} // namespace

class QxtHmacPrivate : public QxtPrivate<QxtHmac>
{
public:
    QxtHmacPrivate() = default;

    void init(QCryptographicHash::Algorithm algorithm)
    {
        m_algorithm = algorithm;
        m_outer.reset(new QCryptographicHash(algorithm));
        m_inner.reset(new QCryptographicHash(algorithm));
    }

    QScopedPointer<QCryptographicHash> m_outer;
    QScopedPointer<QCryptographicHash> m_inner;
    QByteArray m_outerPad;
    QByteArray m_innerPad;
    QByteArray m_result;
    QCryptographicHash::Algorithm m_algorithm = QCryptographicHash::Md5;
};

QxtHmac::QxtHmac(QCryptographicHash::Algorithm algorithm)
    : qxt_d(this)
{
    qxt_d->init(algorithm);
}

QxtHmac::~QxtHmac() = default;

void QxtHmac::setKey(QByteArray key)
{
    QxtHmacPrivate& d = *qxt_d;
    d.m_outerPad = QByteArray(kBlockLength, kOuterFill);
    d.m_innerPad = QByteArray(kBlockLength, kInnerFill);
    if (key.size() > kBlockLength) {
        key = QCryptographicHash::hash(key, d.m_algorithm);
    }
    // A digest longer than the block (SHA-384/512) keeps only what fits.
    for (int i = qMin(key.size(), kBlockLength) - 1; i >= 0; --i) {
        d.m_outerPad[i] = char(d.m_outerPad.at(i) ^ key.at(i));
        d.m_innerPad[i] = char(d.m_innerPad.at(i) ^ key.at(i));
    }
    reset();
}

void QxtHmac::reset()
{
    qxt_d->m_inner->reset();
    qxt_d->m_inner->addData(qxt_d->m_innerPad);
    qxt_d->m_result.clear();
}

void QxtHmac::addData(const char* data, int length)
{
    qxt_d->m_inner->addData(data, length);
    qxt_d->m_result.clear();
}

void QxtHmac::addData(const QByteArray& data)
{
    addData(data.constData(), data.size());
}

QByteArray QxtHmac::innerHash() const
{
    // result() leaves the running computation as it is, so more data continues it.
    return qxt_d->m_inner->result();
}

QByteArray QxtHmac::result()
{
    QxtHmacPrivate& d = *qxt_d;
    // An empty m_result means not computed yet; reset() and addData() clear it so that no stale
    // digest is returned.
    if (d.m_result.isEmpty()) {
        d.m_result = outerDigest(d.m_outer.data(), d.m_outerPad, innerHash());
    }
    return d.m_result;
}

// Takes the other side's inner digest, as innerHash() returns it, not its finished code.
bool QxtHmac::verify(const QByteArray& otherInner)
{
    const QByteArray own = result();
    return own == outerDigest(qxt_d->m_outer.data(), qxt_d->m_outerPad, otherInner);
}

QByteArray QxtHmac::hash(const QByteArray& key, const QByteArray& data, QCryptographicHash::Algorithm algorithm)
{
    QxtHmac hmac(algorithm);
    hmac.setKey(key);
    hmac.addData(data);
    return hmac.result();
}

bool QxtHmac::verify(const QByteArray& key, const QByteArray& hmac, const QByteArray& inner,
    QCryptographicHash::Algorithm algorithm)
{
    // No message is needed: the key supplies the outer pad, and the given inner digest stands for
    // the data.
    QxtHmac keyed(algorithm);
    keyed.setKey(key);
    return hmac == outerDigest(keyed.qxt_d->m_outer.data(), keyed.qxt_d->m_outerPad, inner);
}
