/*
 * Checks that the encryptor and decryptor agree with each other and with the raw reader and writer
 * of the format. Plaintext is fed in random pieces through the encryptor, and the text is then
 * opened by rawDecrypt as well as by the decryptor; texts from rawEncrypt take the opposite check.
 * The two local helpers make the calls in the order a stream needs, the pieces first and then one
 * closing call, and join their success flags into one. Seeds are fixed, so each run sees the same
 * data and the same cuts.
 */
#include "encdectestsupport.h"
#include "share/encdec/mimedecryptor.h"
#include "share/encdec/mimeencryptor.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace EncDecTest;

namespace {
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, 0);
    QRandomGenerator random(seed);
    for (int i = 0; i < size; ++i) {
        data[i] = char(random.bounded(256));
    }
    return data;
}

// The encryptor is passed by reference because it holds the stream's state from piece to piece, as
// well as its keys.
QByteArray encrypt(MimeEncryptor& encryptor, const QByteArray& plain, int maxPiece, quint32 seed, bool* ok)
{
    *ok = true;
    QByteArray text = feedInPieces(plain, maxPiece, seed, [&](const QByteArray& piece) {
        // Each piece reports into its own flag, so a later success cannot hide an earlier failure.
        bool pieceOk = false;
        const QByteArray out = encryptor.encrypt(piece, false, &pieceOk);
        *ok = *ok && pieceOk;
        return out;
    });
    bool finalOk = false;
    // The closing call brings out what is still held back. For empty plaintext no piece is fed,
    // and this call alone produces the text.
    text += encryptor.encrypt(QByteArray(), true, &finalOk);
    *ok = *ok && finalOk;
    return text;
}

QByteArray decrypt(MimeDecryptor& decryptor, const QByteArray& text, int maxPiece, quint32 seed, bool* ok)
{
    *ok = true;
    QByteArray plain = feedInPieces(text, maxPiece, seed, [&](const QByteArray& piece) {
        bool pieceOk = false;
        const QByteArray out = decryptor.decrypt(piece, &pieceOk);
        *ok = *ok && pieceOk;
        return out;
    });
    // A text may break off without any single piece being wrong, so the result counts only after
    // finish succeeds and no error is recorded.
    bool finalOk = false;
    plain += decryptor.finish(&finalOk);
    *ok = *ok && finalOk && decryptor.lastError() == 0;
    return plain;
}
} // namespace

class TestEncDecInterop : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("recipients");
        QTest::addColumn<int>("maxPiece");
        for (int recipients : { 1, 3 }) {
            // The sizes lie around the 1024-byte chunk: 1023 and 1024 bytes fit one packet, while
            // 1025 need a second one for a single byte.
            for (int size : { 0, 1, 1023, 1024, 1025, 3 * 1024 * 1024 }) {
                // With pieces of at most 700 bytes, even 1023 bytes take two calls or more. The 3
                // MB case uses large pieces to keep the number of calls low, and one piece then
                // usually spans many packets.
                const int maxPiece = size > 100000 ? 200000 : 700;
                QTest::newRow(qPrintable(QStringLiteral("%1 bytes, %2 recipients").arg(size).arg(recipients)))
                    << size << recipients << maxPiece;
            }
        }
    }
    // Ours both ways, and the format reader on what we write, fed in random pieces.
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, recipients);
        QFETCH(int, maxPiece);
        const QByteArray plain = randomBytes(size, quint32(size + recipients));
        MimeEncryptor encryptor;
        encryptor.reset();
        for (int n = 1; n <= recipients; ++n) {
            QVERIFY(encryptor.addPublicKey(publicKey(n)));
        }
        bool ok = false;
        const QByteArray text = encrypt(encryptor, plain, maxPiece, 7, &ok);
        QVERIFY(ok);

        // Each recipient must be able to open the same text with its own key alone.
        for (int n = 1; n <= recipients; ++n) {
            QCOMPARE(rawDecrypt(text, privateKey(n), &ok), plain);
            QVERIFY(ok);
        }
        MimeDecryptor decryptor;
        // Key 0 belongs to no recipient and is added first, so the decryptor has to get past a key
        // that does not fit.
        QVERIFY(decryptor.addPrivateKey(privateKey(0).constData()));
        QVERIFY(decryptor.addPrivateKey(privateKey(recipients).constData()));
        QCOMPARE(decrypt(decryptor, text, maxPiece, 11, &ok), plain);
        QVERIFY(ok);
    }

    // Lines fed one by one, as the content-file builder does, give the same text as one call.
    void lineByLineFeeding()
    {
        QByteArray mime = "From: a@b.example\r\nTo: c@d.example\r\nSubject: lines\r\n\r\n";
        for (int i = 0; i < 400; ++i) {
            mime += "line " + QByteArray::number(i) + QByteArray(i % 90, '.') + "\r\n";
        }
        MimeEncryptor encryptor;
        encryptor.addPublicKey(publicKey(2));
        QByteArray text;
        bool ok = true;
        // The text ends with a line feed, so split gives an empty last element, and the loop feeds
        // one more "\n" than the text has. The comparison below adds it for that reason.
        for (const QByteArray& line : mime.split('\n')) {
            text += encryptor.encrypt(line + "\n", false, &ok);
            QVERIFY(ok);
        }
        text += encryptor.encrypt(QByteArray(), true);
        bool read = false;
        QCOMPARE(rawDecrypt(text, privateKey(2), &read), mime + "\n");
        QVERIFY(read);
    }

    // Streams written only from the format decrypt through our decryptor.
    void readsFormatWriter_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("recipients");
        // 70000 bytes make 69 data packets, the last one partly filled.
        for (int size : { 1, 1024, 1025, 70000 }) {
            for (int recipients : { 1, 3 }) {
                QTest::newRow(qPrintable(QStringLiteral("%1 bytes, %2 recipients").arg(size).arg(recipients)))
                    << size << recipients;
            }
        }
    }
    void readsFormatWriter()
    {
        QFETCH(int, size);
        QFETCH(int, recipients);
        const QByteArray plain = randomBytes(size, 99);
        const QByteArray key = randomBytes(32, quint32(size));
        QList<QByteArray> publicKeys;
        for (int n = 1; n <= recipients; ++n) {
            publicKeys << publicKey(n);
        }
        const QByteArray text = rawEncrypt(plain, publicKeys, key);
        for (int n = 1; n <= recipients; ++n) {
            // A fresh decryptor with a single private key: for n = 3 it has to pass over two key
            // packets meant for others.
            MimeDecryptor decryptor;
            QVERIFY(decryptor.addPrivateKey(privateKey(n).constData()));
            bool ok = false;
            // Pieces of 1 to 97 characters cut the text inside lines, Base64 groups and packet
            // headers.
            QCOMPARE(decrypt(decryptor, text, 97, quint32(n), &ok), plain);
            QVERIFY(ok);
        }
    }

    // A message without recipient keys: its key travels separately as hex.
    void separateMessageKey()
    {
        const QByteArray plain = randomBytes(4000, 5);
        MimeEncryptor encryptor;
        QVERIFY(!encryptor.hasKey());
        // No public key is added here, so the session key has to be generated explicitly before
        // encrypting.
        QVERIFY(encryptor.generateKey());
        bool ok = false;
        const QByteArray text = encrypt(encryptor, plain, 500, 3, &ok);
        QVERIFY(ok);
        const QByteArray stream = streamFromText(text, &ok);
        QVERIFY(ok);
        // Only data packets, each opened on its own with the hex key.
        QByteArray opened;
        for (const Packet& p : splitPackets(stream, &ok)) {
            QCOMPARE(p.type, 18);
            bool chunkOk = false;
            // key() gives hex digits, while rawAes needs the 32 raw bytes. The 4000 bytes arrive
            // as three full chunks and one of 928.
            opened += rawAes(p.body, QByteArray::fromHex(encryptor.key()), false, &chunkOk);
            QVERIFY(chunkOk);
        }
        QCOMPARE(opened, plain);

        MimeDecryptor decryptor;
        // The decryptor takes the key in the same hex form in which the encryptor hands it out.
        decryptor.setKey(encryptor.key());
        // Pieces of at most 40 characters are shorter than a 72-character line, so each full line
        // arrives in several parts.
        QCOMPARE(decrypt(decryptor, text, 40, 4, &ok), plain);
        QVERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestEncDecInterop)
#include "tst_encdecinterop.moc"
