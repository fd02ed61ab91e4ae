/*
 * Checks keystore encryption and the text copy built from it. The round trip decrypts each cipher
 * text twice, once with the provider and once directly through OpenSSL with a key and vector
 * derived here, so a mistake shared by the provider's two directions would still show. The second
 * test opens copies with a wrong password or altered content and expects an empty result with the
 * flag cleared.
 */
#include "share/keystore/keystorecopy.h"
#include "share/keystore/secureprovider.h"

#include <QCryptographicHash>
#include <QtTest>

#include <openssl/evp.h>

namespace {
// EVP_BytesToKey with SHA-256 and 5 rounds, written out: key = D1, vector = first half of D2.
void deriveByHand(const QByteArray& password, QByteArray* key, QByteArray* iv)
{
    // The salt comes from the password itself, so both sides reach the same key without exchanging
    // anything else.
    const QByteArray salt = QCryptographicHash::hash(password, QCryptographicHash::Keccak_256).left(8);
    QByteArray previous;
    QByteArray blocks;
    // 48 bytes are a 32-byte key plus a 16-byte vector. Each pass adds 32, so two passes give 64
    // and the last 16 stay unused.
    while (blocks.size() < 48) {
        QByteArray digest = QCryptographicHash::hash(previous + password + salt, QCryptographicHash::Sha256);
        // Counts from 1 because the digest above is already the first of the 5 rounds.
        for (int i = 1; i < 5; ++i) {
            digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
        }
        blocks += digest;
        // Chains the blocks: empty in the first pass, then D1 is hashed in front of the password
        // and salt to give D2.
        previous = digest;
    }
    *key = blocks.left(32);
    *iv = blocks.mid(32, 16);
}

QByteArray decryptWith(const QByteArray& cipherText, const QByteArray& key, const QByteArray& iv)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Leaves one spare block, since OpenSSL may write up to a block more than its input length
    // while decrypting.
    QByteArray out(cipherText.size() + 16, '\0');
    int n = 0;
    int m = 0;
    const bool ok
        = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
              reinterpret_cast<const unsigned char*>(iv.constData()))
            == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
               reinterpret_cast<const unsigned char*>(cipherText.constData()), cipherText.size())
            == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A visible marker instead of an empty array, otherwise a failure would pass as a match in the
    // row with empty text.
    return ok ? out.left(n + m) : QByteArray("<failed>");
}
} // namespace

class TestKeystoreCopy : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("keystore text") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<keystore>\n"
                                                     "</keystore>")
                                       << QByteArray("s\xc3\xa9same");
        QTest::newRow("empty password") << QByteArray("abc") << QByteArray();
        QTest::newRow("length a multiple of 16") << QByteArray(32, 'x') << QByteArray("pw");
        QTest::newRow("empty text") << QByteArray() << QByteArray("pw");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, password);
        const QByteArray cipherText = SecureProvider::encryptKeystoreData(plain, password);
        // Padding adds 1 to 16 bytes: 3 bytes become 16, 32 become 48, and empty text still gives
        // 16.
        QCOMPARE(cipherText.size(), (plain.size() / 16 + 1) * 16);
        QCOMPARE(SecureProvider::decryptKeystoreData(cipherText, password), plain);

        // The key and vector are the ones a peer derives on its own.
        QByteArray key;
        QByteArray iv;
        deriveByHand(password, &key, &iv);
        QCOMPARE(decryptWith(cipherText, key, iv), plain);

        const QByteArray copy = KeystoreCopy::make(plain, password);
        QVERIFY(!copy.contains('='));
        QVERIFY(!copy.contains('\n'));
        // The copy uses '_' where base64 has '=', so it is turned back before decoding. The last
        // 32 decoded bytes are the digest of the plain text.
        QCOMPARE(QByteArray::fromBase64(QByteArray(copy).replace('_', '=')).right(32),
            QCryptographicHash::hash(plain, QCryptographicHash::Keccak_256));
        bool ok = false;
        QCOMPARE(KeystoreCopy::open(QString::fromLatin1(copy), password, &ok), plain);
        QVERIFY(ok);
    }

    void wrongPasswordOrDamageFailsTheDigest_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QByteArray>("password");
        const QByteArray good = KeystoreCopy::make("<keystore>\n</keystore>", "right");
        QTest::newRow("wrong password") << QString::fromLatin1(good) << QByteArray("wrong");
        QTest::newRow("empty password for a protected copy") << QString::fromLatin1(good) << QByteArray();
        QTest::newRow("empty copy") << QString() << QByteArray("right");
        // Valid base64 for only three bytes, so there is no room for a 32-byte digest.
        QTest::newRow("shorter than a digest") << QStringLiteral("YWJj") << QByteArray("right");
        QByteArray damaged = QByteArray::fromBase64(QByteArray(good).replace('_', '='));
        // Flips one bit near the front, outside the digest at the end.
        damaged[3] = char(damaged[3] ^ 1);
        QTest::newRow("damaged") << QString::fromLatin1(damaged.toBase64().replace('=', '_')) << QByteArray("right");
    }
    void wrongPasswordOrDamageFailsTheDigest()
    {
        QFETCH(QString, copy);
        QFETCH(QByteArray, password);
        // Starts as true, so open() has to clear it for the test to pass.
        bool ok = true;
        QVERIFY(KeystoreCopy::open(copy, password, &ok).isEmpty());
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestKeystoreCopy)
#include "tst_keystorecopy.moc"
