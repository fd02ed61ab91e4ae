/*
 * Checks QxtHmac with MD5 in two ways: against fixed digests, and against OpenSSL's HMAC for the
 * same key and data. The table tests run once per row of their _data slot and cover the static
 * hash() call, while the first of them also takes the stepwise path of setKey(), addData() and
 * result(). The last test keeps one object through several results and a reset, to pin down which
 * state survives each call.
 */
#include "protocols/qxthmac.h"

#include <QtTest>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {
// Gives the reference value as raw bytes, so callers apply toHex() to both sides. The buffer has
// room for the largest digest OpenSSL supports; HMAC() stores the real size in length, 16 for MD5,
// and only that many bytes are copied out.
QByteArray opensslHmacMd5(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_md5(), key.constData(), key.size(), reinterpret_cast<const unsigned char*>(data.constData()),
        size_t(data.size()), out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}
} // namespace

class TestQxtHmac : public QObject
{
    Q_OBJECT

private slots:
    void rfc2202_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("1") << QByteArray(16, 0x0b) << QByteArray("Hi There")
                           << QByteArray("9294727a3638bb1c13f48ef8158bfc9d");
        QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                           << QByteArray("750c783e6ab0b503eaa86e310a5db738");
        QTest::newRow("3") << QByteArray(16, char(0xaa)) << QByteArray(50, char(0xdd))
                           << QByteArray("56be34521d144c88dbb8c733f0e8b3f6");
        QTest::newRow("4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                           << QByteArray(50, char(0xcd)) << QByteArray("697eaf0aca3a3aea3a75164746ffaa79");
        QTest::newRow("5") << QByteArray(16, 0x0c) << QByteArray("Test With Truncation")
                           << QByteArray("56461ef2342edc00f9bab995690efd4c");
        // The 80-byte key is longer than MD5's 64-byte block, so this row and the next take the
        // path where the key is hashed before use.
        QTest::newRow("6") << QByteArray(80, char(0xaa))
                           << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                           << QByteArray("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
        QTest::newRow("7") << QByteArray(80, char(0xaa))
                           << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
                           << QByteArray("6f630fad67cda0ee1fb1f562db3aa53e");
    }

    void rfc2202()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, digest);
        QxtHmac hmac(QCryptographicHash::Md5);
        hmac.setKey(key);
        hmac.addData(data);
        // The same digest is expected from the object and from the static call, so the two ways in
        // cannot drift apart unnoticed.
        QCOMPARE(hmac.result().toHex(), digest);
        QCOMPARE(QxtHmac::hash(key, data, QCryptographicHash::Md5).toHex(), digest);
    }

    // 64 bytes is used as it is; 65 bytes is first replaced by its digest.
    void keyLengthAtTheBlockSize_data()
    {
        QTest::addColumn<int>("length");
        // With length 0 the loop adds nothing and the key stays empty, which HMAC allows: the key
        // block is then all padding.
        QTest::newRow("empty") << 0;
        QTest::newRow("64") << 64;
        QTest::newRow("65") << 65;
    }

    void keyLengthAtTheBlockSize()
    {
        QFETCH(int, length);
        QByteArray key;
        for (int i = 0; i < length; ++i) {
            // The factor 7 is odd, so values modulo 256 do not repeat within 65 bytes: i = 36
            // gives 253 and i = 37 gives 260, stored as 4. None of them is zero either, so a lost
            // last byte could not pass for the zero padding of a short key.
            key.append(char(i * 7 + 1));
        }
        const QByteArray data("challenge <1896.697170952@postoffice.example.net>");
        QCOMPARE(QxtHmac::hash(key, data, QCryptographicHash::Md5).toHex(), opensslHmacMd5(key, data).toHex());
        // Passing the 16-byte MD5 digest of the long key as the key must give the same result,
        // which shows directly what the 65th byte changes.
        if (length == 65) {
            const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Md5);
            QCOMPARE(QxtHmac::hash(digest, data, QCryptographicHash::Md5), QxtHmac::hash(key, data,
                QCryptographicHash::Md5));
        }
    }

    // result() is stable until more data comes; then it covers everything since setKey().
    void resultAndMoreData()
    {
        QxtHmac hmac(QCryptographicHash::Md5);
        hmac.setKey("Jefe");
        hmac.addData(QByteArray("what do ya want "));
        const QByteArray partial = hmac.result();
        QCOMPARE(hmac.result(), partial);
        QCOMPARE(partial, opensslHmacMd5("Jefe", "what do ya want "));
        // These 12 bytes follow the 16 already added, making the 28-byte message of row 2 in
        // rfc2202_data(), hence the same digest. It holds only if the earlier result() calls left
        // the running hash open for more data.
        hmac.addData("for nothing?", 12);
        QCOMPARE(hmac.result().toHex(), QByteArray("750c783e6ab0b503eaa86e310a5db738"));
        QVERIFY(hmac.verify(hmac.innerHash()));
        QVERIFY(QxtHmac::verify("Jefe", hmac.result(), hmac.innerHash(), QCryptographicHash::Md5));
        // The key differs only in the case of its first letter, so a check that ignored the key
        // would be caught here.
        QVERIFY(!QxtHmac::verify("jefe", hmac.result(), hmac.innerHash(), QCryptographicHash::Md5));
        // Drops the data but keeps the key: without another setKey(), the first 16 bytes give the
        // earlier partial result again.
        hmac.reset();
        hmac.addData(QByteArray("what do ya want "));
        QCOMPARE(hmac.result(), partial);
    }
};

// No application object is created; the tests here call everything directly and need no event
// loop.
QTEST_APPLESS_MAIN(TestQxtHmac)
#include "tst_qxthmac.moc"
