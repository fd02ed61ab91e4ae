/*
 * Tests the building blocks under the message classes one by one: byte order, header parsing, the
 * length-limited buffer, packet layout, and the AES and RSA modules. Expected values are written
 * out as bytes or computed with the raw helpers, so a change in the stored format shows up here.
 * Buffers returned by the modules belong to the caller and are held in unique_ptr, and a null
 * buffer or an empty key stands for failure.
 */
#include "encdectestsupport.h"
#include "share/encdec/datatypes.h"
#include "share/encdec/headerparser.h"
#include "share/encdec/modules/asymmetricmodule.h"
#include "share/encdec/modules/symmetricmodule.h"
#include "share/encdec/packets/byteorderconversation.h"
#include "share/encdec/packets/datapacket.h"
#include "share/encdec/packets/sessionkeypacket.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {
// The pointer looks into the array and is valid as long as the array is. A temporary passed here
// lives until the end of the full expression, which covers the call it is used in.
const auto* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// A null buffer becomes an empty array, so a missing result fails a comparison instead of
// crashing.
QByteArray toArray(const DataBuffer* buffer)
{
    return buffer ? QByteArray(reinterpret_cast<const char*>(buffer->data()), buffer->length()) : QByteArray();
}

// Bytes 0, 1, 2 and so on: each position has its own value, so a reversed or shifted copy is
// noticed.
QByteArray counting(int n)
{
    QByteArray key;
    for (int i = 0; i < n; ++i) {
        key.append(char(i));
    }
    return key;
}
} // namespace

class TestEncDecPackets : public QObject
{
    Q_OBJECT

private slots:
    void byteOrderAndDump()
    {
        // The expected values are swapped bytes, as on a little-endian machine, where host and
        // network order differ.
        QCOMPARE(ByteOrder::_htons(0x0414), uint16_t(0x1404));
        QCOMPARE(ByteOrder::_ntohs(ByteOrder::_htons(0xBEEF)), uint16_t(0xBEEF));
        QCOMPARE(ByteOrder::_htonl(0x01020304u), 0x04030201u);
        QCOMPARE(ByteOrder::_ntohl(0x04030201u), 0x01020304u);
        const unsigned char data[] = { 0x00, 0x0a, 0xff };
        QCOMPARE(ByteOrder::getDumpHexStr(data, 3), QStringLiteral("00 0a ff"));
        QCOMPARE(ByteOrder::getDumpHexStr(data, 0), QString());
    }

    void headerParser()
    {
        const unsigned char data[] = { 18, 1, 0x04, 0x14 };
        uint8_t type = 0;
        uint8_t version = 0;
        uint16_t length = 0;
        // The length is read in network order: 0x04 0x14 is 1044, a 4-byte header and a 1040-byte
        // body.
        HeaderParser(data, 4) >> type >> version >> length;
        QCOMPARE(int(type), 18);
        QCOMPARE(int(version), 1);
        QCOMPARE(int(length), 1044);
        // Reads past the copied bytes give 0.
        uint16_t beyond = 7;
        // Just the high byte of the length is there, so 0x04 followed by a missing byte reads as
        // 0x0400. The starting value 7 shows that the variable is really overwritten.
        HeaderParser(data, 3) >> type >> version >> beyond;
        QCOMPARE(int(beyond), 0x0400);
        HeaderParser(data, 1) >> type >> version >> beyond;
        QCOMPARE(int(version), 0);
        QCOMPARE(int(beyond), 0);
    }

    void dataBufferLimit()
    {
        DataBuffer none(0);
        QVERIFY(!none.data());
        DataBuffer buffer(0xFFF0);
        QCOMPARE(int(buffer.length()), 0xFFF0);
        const QByteArray tail(16, 'x');
        // 0xFFF0 + 16 is 65536, one more than a 16-bit length can hold, and would wrap to 0. The
        // refused append must leave the buffer as it was; 15 bytes fill it exactly.
        QVERIFY(!buffer.append(bytes(tail), 16));
        QCOMPARE(int(buffer.length()), 0xFFF0);
        QVERIFY(buffer.append(bytes(tail), 15));
        QCOMPARE(int(buffer.length()), 0xFFFF);
    }

    void packetsLaidOut()
    {
        DataBuffer body(3);
        body.data()[0] = 'a';
        body.data()[1] = 'b';
        body.data()[2] = 'c';
        DataBuffer* out = nullptr;
        // Given a null pointer, createPacket makes the buffer and stores it in out;
        // addEncryptedData then appends a second packet to the same buffer.
        QVERIFY(SessionKeyPacket::createPacket(&body, out));
        QVERIFY(SessionKeyPacket::addEncryptedData(&body, out));
        std::unique_ptr<DataBuffer> owned(out);
        // The literals are split because a, b and c are hex digits, and "\x07abc" would be read as
        // one escape. The explicit length keeps the zero bytes. Type 0x11 is a key packet, 0x12 a
        // data packet, and each length is 4 + 3.
        QCOMPARE(toArray(out),
            QByteArray("\x11\x01\x00\x07"
                       "abc"
                       "\x12\x01\x00\x07"
                       "abc",
                14));

        DataBuffer* single = nullptr;
        QVERIFY(DataPacket::createPacket(&body, single));
        std::unique_ptr<DataBuffer> ownedSingle(single);
        QCOMPARE(toArray(single),
            QByteArray("\x12\x01\x00\x07"
                       "abc",
                7));

        // No packet may grow a buffer past the 16-bit limit.
        DataBuffer big(0xFFFF - 4);
        // The body of 65531 bytes would fit with its header in an empty buffer, 65535 in all. The
        // 4 bytes already present push it over the limit, and they must survive the refusal.
        DataBuffer* full = new DataBuffer(4);
        std::unique_ptr<DataBuffer> ownedFull(full);
        QVERIFY(!SessionKeyPacket::createPacket(&big, full));
        QCOMPARE(int(full->length()), 4);
    }

    void initIV()
    {
        SymmetricModule module;
        const QByteArray key = counting(32);
        QVERIFY(module.setKey(bytes(key), 32));
        unsigned char iv[16];
        // The IV is the key read backwards from its last byte, here 31 down to 16, the same rule
        // the raw helpers use.
        module.initIV(iv, 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(int(iv[i]), 31 - i);
        }
        // Filled with 0xAA beforehand so that zeros can only come from initIV, which clears the
        // output when asked for a length of 32.
        unsigned char zeros[32];
        std::memset(zeros, 0xAA, sizeof(zeros));
        module.initIV(zeros, 32);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(zeros), 32), QByteArray(32, 0));
    }

    void symmetricKeyLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("16") << 16 << false;
        QTest::newRow("31") << 31 << false;
        QTest::newRow("32") << 32 << true;
        QTest::newRow("33") << 33 << false;
    }
    void symmetricKeyLength()
    {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        SymmetricModule module;
        // A key is accepted at exactly 32 bytes, the size AES-256 takes; a longer one is refused,
        // not cut short.
        QCOMPARE(module.setKey(bytes(counting(length)), static_cast<unsigned short>(length)), accepted);
        QCOMPARE(module.hasSymmetricKey(), accepted);
    }

    // Every packet restarts the chain: equal chunks give equal packets, matching raw EVP.
    void symmetricRestartsPerPacket()
    {
        SymmetricModule module;
        // Without a key there is nothing to encrypt with, and the result is null.
        QVERIFY(!module.getEncryptedData(bytes(QByteArray("x")), 1));
        QVERIFY(module.generateSessionKey());
        const QByteArray key(reinterpret_cast<const char*>(module.getSessionKey()), 32);
        const QByteArray chunk(1024, 'q');
        std::unique_ptr<DataBuffer> first(module.getEncryptedData(bytes(chunk), 1024));
        std::unique_ptr<DataBuffer> second(module.getEncryptedData(bytes(chunk), 1024));
        // A chunk that fills its blocks exactly still gets a whole block of padding: 1024 + 16 =
        // 1040.
        QCOMPARE(int(first->length()), 1040);
        QCOMPARE(toArray(first.get()), toArray(second.get()));
        bool ok = false;
        QCOMPARE(toArray(first.get()), EncDecTest::rawAes(chunk, key, true, &ok));
        std::unique_ptr<DataBuffer> plain(module.getDecryptedData(first->data(), first->length()));
        QCOMPARE(toArray(plain.get()), chunk);
    }

    void symmetricBadPaddingFails()
    {
        SymmetricModule module;
        QVERIFY(module.setKey(bytes(counting(32)), 32));
        // 20 bytes are padded to two blocks, 32 bytes.
        std::unique_ptr<DataBuffer> encrypted(module.getEncryptedData(bytes(QByteArray(20, 'z')), 20));
        QVERIFY(encrypted);
        SymmetricModule other;
        QByteArray otherKey = counting(32);
        // The IV comes from key bytes 16 to 31, so changing byte 0 leaves it alone and alters the
        // cipher key only. Key and text are fixed, which matters because a random wrong key gives
        // valid padding about once in 256 tries.
        otherKey[0] = 'W';
        QVERIFY(other.setKey(bytes(otherKey), 32));
        // Wrong key and damaged last block: the padding does not check, nothing is returned.
        QVERIFY(!other.getDecryptedData(encrypted->data(), encrypted->length()));
        // Changing one byte of the last encrypted block scrambles that whole block when decrypted,
        // padding included.
        encrypted->data()[encrypted->length() - 1] ^= 0x5A;
        QVERIFY(!module.getDecryptedData(encrypted->data(), encrypted->length()));
        // 15 bytes are not a whole number of 16-byte blocks.
        QVERIFY(!module.getDecryptedData(encrypted->data(), 15));
    }

    void keyReading_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::addColumn<bool>("asPublic");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("public SPKI") << EncDecTest::publicKey(1) << true << true;
        QTest::newRow("private as public") << EncDecTest::privateKey(1) << true << false;
        QTest::newRow("garbage public") << QByteArray("-----BEGIN PUBLIC KEY-----\nabc\n") << true << false;
        QTest::newRow("empty public") << QByteArray() << true << false;
        QTest::newRow("private PKCS#8") << EncDecTest::privateKey(1) << false << true;
        QTest::newRow("private PKCS#1") << EncDecTest::privateKey(4) << false << true;
        QTest::newRow("public as private") << EncDecTest::publicKey(1) << false << false;
        // A passphrase prompt would block an unattended run, so this key has to be refused without
        // asking.
        QFile encrypted(QStringLiteral(":/keys/keys/rsa2048.enc.pem"));
        QVERIFY(encrypted.open(QIODevice::ReadOnly));
        QTest::newRow("encrypted private never prompts") << encrypted.readAll() << false << false;
    }
    void keyReading()
    {
        QFETCH(QByteArray, pem);
        QFETCH(bool, asPublic);
        QFETCH(bool, accepted);
        AsymmetricModule module;
        // No length is passed with the PEM text, so its end is found by the zero byte that
        // QByteArray keeps after its data.
        QCOMPARE(asPublic ? module.addPublicKey(bytes(pem)) : module.addPrivateKey(bytes(pem)), accepted);
        // A refused key must not be counted, or later loops over the keys would meet an entry that
        // was never loaded.
        QCOMPARE(asPublic ? module.getKeysNumber() : module.getPrivateKeysNumber(), accepted ? 1 : 0);
    }

    void wrapAndUnwrap()
    {
        AsymmetricModule sender;
        QVERIFY(sender.addPublicKey(bytes(EncDecTest::publicKey(3))));
        QVERIFY(sender.addPublicKey(bytes(EncDecTest::publicKey(0))));
        const QByteArray key = counting(32);
        // Indexes follow the order in which the keys were added. With two keys, 2 is out of range
        // and gives null.
        QVERIFY(!sender.getEncryptedBody(bytes(key), 2));
        std::unique_ptr<DataBuffer> body(sender.getEncryptedBody(bytes(key), 0));
        // The body is a 20-byte SHA-1 digest and an RSA block as long as the modulus: 512 bytes
        // for key 3, 256 for the 2048-bit key 0.
        QCOMPARE(int(body->length()), 20 + 512);
        std::unique_ptr<DataBuffer> small(sender.getEncryptedBody(bytes(key), 1));
        QCOMPARE(int(small->length()), 20 + 256);

        AsymmetricModule receiver;
        // With no private key loaded the search ends with an empty result.
        QVERIFY(receiver.getKey(body->data(), body->length()).isEmpty());
        // The matching key is tried after foreign keys, including one of another modulus length.
        QVERIFY(receiver.addPrivateKey(bytes(EncDecTest::privateKey(0))));
        QVERIFY(receiver.addPrivateKey(bytes(EncDecTest::privateKey(1))));
        // Neither key loaded so far matches the recipient, key 3, so the result is still empty.
        QVERIFY(receiver.getKey(body->data(), body->length()).isEmpty());
        QVERIFY(receiver.addPrivateKey(bytes(EncDecTest::privateKey(3))));
        QCOMPARE(receiver.getKey(body->data(), body->length()), key);
        QCOMPARE(int(receiver.getKeyLen()), 32);
        // The same receiver opens the other body with its first key, so the earlier search has not
        // tied it to key 3.
        QCOMPARE(receiver.getKey(small->data(), small->length()), key);

        // A block that opens cleanly under a key but does not match the digest is no key: only the
        // digest ends the search (what implicit rejection gives a wrong key looks just like this).
        AsymmetricModule other;
        QVERIFY(other.addPublicKey(bytes(EncDecTest::publicKey(1))));
        const QByteArray otherKey = QByteArray(32, 'O');
        std::unique_ptr<DataBuffer> foreign(other.getEncryptedBody(bytes(otherKey), 0));
        // The first 20 bytes now hold the digest of the counting key, while the RSA block, which
        // the receiver can open with key 1, still wraps the 'O' key.
        std::memcpy(foreign->data(), body->data(), 20);
        QVERIFY(receiver.getKey(foreign->data(), foreign->length()).isEmpty());

        // A damaged digest never yields a key.
        body->data()[3] ^= 1;
        QVERIFY(receiver.getKey(body->data(), body->length()).isEmpty());
        // A short block is not read past its end.
        QVERIFY(receiver.getKey(body->data(), 100).isEmpty());
        // 20 bytes are the digest alone, leaving an RSA block of length 0.
        QVERIFY(receiver.getKey(body->data(), 20).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEncDecPackets)
#include "tst_encdecpackets.moc"
