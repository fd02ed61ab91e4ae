/*
 * Checks the text MimeEncryptor writes by taking it apart again: streamFromText() undoes the
 * Base64 layer, splitPackets() separates the packets and rawDecrypt() recovers the plaintext.
 * Input is gathered across encrypt() calls, and key packets go out in front of the first data
 * packet, so recipients must be added before output starts. The last call has to be marked final
 * to release held bytes and the closing line end. A failure sticks to the encryptor until reset(),
 * which also drops the session key and the recipients.
 */
#include "encdectestsupport.h"
#include "share/encdec/mimeencryptor.h"

#include <QRegularExpression>
#include <QtTest>

using namespace EncDecTest;

namespace {
// Gives an empty list when the text cannot be split. Callers compare the packet count first, and a
// failed QCOMPARE leaves the test before at() could go out of range.
QList<Packet> packetsOf(const QByteArray& text)
{
    bool ok = false;
    const QList<Packet> packets = splitPackets(streamFromText(text, &ok), &ok);
    return ok ? packets : QList<Packet>();
}

// Works the value out from the body instead of reading it from the packet: 532 + 4 = 536 is
// "0218", and 1,040 + 4 = 1,044 is "0414".
QByteArray lengthField(const Packet& p)
{
    const int length = p.body.size() + 4;
    return QByteArray::number(length, 16).rightJustified(4, '0');
}
} // namespace

class TestMimeEncryptor : public QObject
{
    Q_OBJECT

private slots:
    void shortMessageWaitsForFinal()
    {
        MimeEncryptor encryptor;
        QVERIFY(encryptor.addPublicKey(publicKey(1)));
        const QByteArray plain(500, 'm');
        // 500 bytes are less than a 1,024-byte chunk, so nothing comes out yet, not even the
        // headers. They appear together with the first packets in the final call.
        QVERIFY(encryptor.encrypt(plain, false).isEmpty());
        bool ok = false;
        const QByteArray text = encryptor.encrypt(QByteArray(), true, &ok);
        QVERIFY(ok);
        QVERIFY(text.startsWith(textHeader()));
        const QList<Packet> packets = packetsOf(text);
        QCOMPARE(packets.size(), 2);
        QCOMPARE(packets.at(0).type, 17);
        QCOMPARE(packets.at(1).type, 18);
        QCOMPARE(rawDecrypt(text, privateKey(1), &ok), plain);
        QVERIFY(ok);
    }

    void emptyMessageIsHeaderOnly()
    {
        MimeEncryptor encryptor;
        QCOMPARE(encryptor.encrypt(QByteArray(), true), textHeader() + "\r\n");
        encryptor.reset();
        QVERIFY(encryptor.addPublicKey(publicKey(1)));
        // A recipient makes no difference to an empty message: key packets are written along with
        // data, and there is none.
        QCOMPARE(encryptor.encrypt(QByteArray(), true), textHeader() + "\r\n");
    }

    // 1,500 bytes in one call: packets of 1,024 and 476 plaintext bytes, nothing held back but
    // the last incomplete group of 3.
    void oneCallTwoPackets()
    {
        MimeEncryptor encryptor;
        QVERIFY(encryptor.addPublicKey(publicKey(2)));
        const QByteArray plain(1500, 'p');
        const QByteArray part = encryptor.encrypt(plain, false);
        const QByteArray rest = encryptor.encrypt(QByteArray(), true);
        const QList<Packet> packets = packetsOf(part + rest);
        QCOMPARE(packets.size(), 3);
        QCOMPARE(lengthField(packets.at(0)), QByteArray("0218"));
        QCOMPARE(lengthField(packets.at(1)), QByteArray("0414"));
        QCOMPARE(packets.at(2).body.size(), 480);
        // 536 + 1,044 + 484 = 2,064 is divisible by 3, so no Base64 group stays open and the final
        // call adds just the closing CR LF.
        const int streamBytes = 536 + 1044 + 484;
        QCOMPARE(rest, QByteArray(streamBytes % 3 ? "" : "\r\n"));
        bool ok = false;
        QCOMPARE(rawDecrypt(part + rest, privateKey(2), &ok), plain);
    }

    void keyIsStableHex()
    {
        MimeEncryptor encryptor;
        QVERIFY(encryptor.key().isEmpty());
        QVERIFY(!encryptor.hasKey());
        QVERIFY(encryptor.generateKey());
        const QByteArray key = encryptor.key();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(key)).hasMatch());
        encryptor.encrypt(QByteArray(3000, 'k'), false);
        // Encrypting must not replace the key, because without recipients the caller passes it on
        // separately and may ask for it at any point.
        QCOMPARE(encryptor.key(), key);
        // Without recipient keys only data packets are written: the key travels separately.
        const QByteArray text = encryptor.encrypt(QByteArray("tail"), true);
        QVERIFY(!text.isEmpty());
        encryptor.reset();
        QVERIFY(!encryptor.hasKey());
        QVERIFY(!encryptor.hasPublicKeys());
    }

    void setKeyGivesDataPacketsOnly()
    {
        const QByteArray key = QByteArray(32, '\x5c');
        MimeEncryptor encryptor;
        encryptor.setKey(key.toHex());
        QCOMPARE(encryptor.key(), key.toHex());
        // Two full chunks and 7 bytes give three data packets. The result can be compared byte for
        // byte because the same key and plaintext give the same packets.
        const QByteArray plain(2048 + 7, 'h');
        const QByteArray text = encryptor.encrypt(plain, true);
        bool ok = false;
        const QByteArray stream = streamFromText(text, &ok);
        QVERIFY(ok);
        QCOMPARE(stream, rawDataPackets(plain, key));

        MimeEncryptor refused;
        refused.setKey(QByteArray(31, 'a').toHex());
        QVERIFY(!refused.hasKey());
    }

    // 304 to 319 plaintext bytes make one data packet of 324 bytes: 432 Base64 characters.
    void fullLastLineEndsWithTwoCrLf()
    {
        MimeEncryptor encryptor;
        encryptor.generateKey();
        const QByteArray text = encryptor.encrypt(QByteArray(310, 'x'), true);
        QVERIFY(text.endsWith("=\r\n\r\n") || text.endsWith("\r\n\r\n"));
        // 432 characters fill 6 lines of 72, each with its own CR LF, and one more CR LF ends the
        // body. A full last line must not earn a second empty line.
        QCOMPARE(text.size(), textHeader().size() + 432 + 6 * 2 + 2);
        QVERIFY(!text.endsWith("\r\n\r\n\r\n"));
    }

    void hasPublicKeysAndFlag()
    {
        MimeEncryptor encryptor;
        QVERIFY(!encryptor.hasPublicKeys());
        QVERIFY(encryptor.addPublicKey(publicKey(1)));
        QVERIFY(encryptor.hasPublicKeys());
        // addPublicKey() also provides a session key, so generateKey() is not needed when there
        // are recipients.
        QVERIFY(encryptor.hasKey());
        encryptor.reset();
        QVERIFY(!encryptor.hasPublicKeys());
        QVERIFY(MimeEncryptor::isMimeEncrypted("Received: x\r\nX-Brevant-Encrypted: True\r\n"));
        // The flag line must end in CR LF; with a bare LF it is not recognized.
        QVERIFY(!MimeEncryptor::isMimeEncrypted("X-Brevant-Encrypted: True\n"));
    }

    // A recipient that cannot be served fails the whole message instead of being left out.
    void recipientFailureFailsMessage_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("unreadable key") << 0;
        QTest::newRow("key after encryption started") << 1;
        QTest::newRow("no session key") << 2;
    }
    void recipientFailureFailsMessage()
    {
        QFETCH(int, scenario);
        MimeEncryptor encryptor;
        bool ok = true;
        if (scenario == 0) {
            QVERIFY(encryptor.addPublicKey(publicKey(1)));
            QVERIFY(!encryptor.addPublicKey("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n"));
        } else if (scenario == 1) {
            QVERIFY(encryptor.addPublicKey(publicKey(1)));
            // 2,000 bytes exceed one chunk, so output begins and the key packets have already gone
            // out. A later recipient could no longer get one.
            QVERIFY(!encryptor.encrypt(QByteArray(2000, 'a'), false, &ok).isEmpty());
            QVERIFY(ok);
            QVERIFY(!encryptor.addPublicKey(publicKey(2)));
        }
        QVERIFY(encryptor.encrypt(QByteArray(1500, 'b'), true, &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(encryptor.hasFailed());
        // Stays failed until reset.
        QVERIFY(encryptor.encrypt(QByteArray(), true, &ok).isEmpty());
        QVERIFY(!ok);
        encryptor.reset();
        QVERIFY(!encryptor.hasFailed());
        QVERIFY(encryptor.addPublicKey(publicKey(1)));
        QVERIFY(!encryptor.encrypt(QByteArray("x"), true, &ok).isEmpty());
        QVERIFY(ok);
    }

    // 120 keys and a full first chunk fit in one 16-bit output; a 121st key is refused.
    void recipientLimit()
    {
        MimeEncryptor encryptor;
        const QByteArray pem = publicKey(3);
        for (int i = 0; i < 120; ++i) {
            QVERIFY(encryptor.addPublicKey(pem));
        }
        // A second encryptor is needed because the refused key makes the whole message fail, while
        // the first one still has to encrypt.
        MimeEncryptor tooMany;
        for (int i = 0; i < 120; ++i) {
            QVERIFY(tooMany.addPublicKey(pem));
        }
        QVERIFY(!tooMany.addPublicKey(pem));
        QVERIFY(tooMany.hasFailed());

        const QByteArray plain(1024 + 10, 'r');
        bool ok = false;
        const QByteArray text = encryptor.encrypt(plain, true, &ok);
        QVERIFY(ok);
        // With key packets of 536 bytes, 120 take 64,320 bytes and the first data packet brings
        // that to 65,364, just below 65,535; one more key would pass it. The same key added 120
        // times is not merged, so 120 key packets and 2 data packets are expected.
        QCOMPARE(packetsOf(text).size(), 122);
        QCOMPARE(rawDecrypt(text, privateKey(3), &ok), plain);
        QVERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestMimeEncryptor)
#include "tst_mimeencryptor.moc"
