/*
 * Feeds plain, encrypted, re-wrapped, truncated and damaged message text to MimeDecryptor and
 * checks the output together with the ok flag and the error code. Text comes either from
 * encryptFor(), which uses the real encryptor, or from packets built by hand around the fixed
 * sessionKey(). The usual path is run(): it passes the text on in pieces, closes with finish() and
 * collects the results in an Outcome. The closing call is needed because a cut packet or an
 * unfinished last line shows up only when the input is known to be over. Two tests call decrypt()
 * directly to look at the state between packets, and one goes straight to the Decryptor
 * underneath.
 */
#include "encdectestsupport.h"
#include "share/encdec/decryptor.h"
#include "share/encdec/mimedecryptor.h"
#include "share/encdec/mimeencryptor.h"

#include <QtTest>

using namespace EncDecTest;

namespace {
// Sums up one message: output joins the pieces, ok stays true only if no call reported a failure,
// and error and message are read once, after finish(). A message can be set while error is 0, so
// tests decide success by the code.
struct Outcome
{
    QByteArray output;
    bool ok = true;
    int error = 0;
    QByteArray message;
};

// The default maxPiece of 1 << 20 is larger than the texts built here, while small values such as
// 1 or 7 make lines, Base64 groups and packets straddle calls. The decryptor is passed by
// reference so a test can give it keys first and question it or reuse it afterwards.
Outcome run(MimeDecryptor& decryptor, const QByteArray& text, int maxPiece = 1 << 20, quint32 seed = 1)
{
    Outcome outcome;
    outcome.output = feedInPieces(text, maxPiece, seed, [&](const QByteArray& piece) {
        // Each piece gets its own flag, which is then combined by AND, so a later successful call
        // cannot hide an earlier failure.
        bool ok = true;
        const QByteArray out = decryptor.decrypt(piece, &ok);
        outcome.ok = outcome.ok && ok;
        return out;
    });
    bool ok = true;
    // finish() can still return text, for example a last line that had no line feed, so its result
    // belongs to the output.
    outcome.output += decryptor.finish(&ok);
    outcome.ok = outcome.ok && ok;
    outcome.error = decryptor.lastError();
    outcome.message = decryptor.lastErrorMsg();
    return outcome;
}

// Encrypts the whole text in a single final call. The order of the recipients matters to
// keyChoice(), which relies on the packet for the matching key coming after the others.
QByteArray encryptFor(const QByteArray& plain, const QList<int>& recipients)
{
    MimeEncryptor encryptor;
    for (int n : recipients) {
        encryptor.addPublicKey(publicKey(n));
    }
    return encryptor.encrypt(plain, true);
}

// Returns the 32 bytes 0xA0 to 0xBF. With a fixed key, data packets can be built and opened
// without a key packet, and a damaged stream fails the same way on each run.
QByteArray sessionKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i) {
        key.append(char(0xA0 + i));
    }
    return key;
}
} // namespace

class TestMimeDecryptor : public QObject
{
    Q_OBJECT

private slots:
    void plainPassesThrough_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("crlf lines") << QByteArray("From: a@b.example\r\nSubject: hi\r\n\r\nbody line\r\nlast\r\n");
        QTest::newRow("lf lines") << QByteArray("From: a@b.example\n\nbody\n");
        QTest::newRow("last line without lf") << QByteArray("Subject: x\r\n\r\nbody\r\nno end");
        QTest::newRow("only a line without lf") << QByteArray("single");
        QTest::newRow("false flag") << QByteArray("X-Brevant-Encrypted: False\r\nSubject: y\r\n\r\nz\r\n");
        // The header name is matched with its exact case, so this message counts as plain. The
        // value is treated more loosely: serverHeadersKeptInFront() has "TRUE" between blanks
        // accepted.
        QTest::newRow("lower case name") << QByteArray("x-brevant-encrypted: true\r\n\r\nz\r\n");
        QTest::newRow("other value") << QByteArray("X-Brevant-Encrypted: maybe\r\n\r\nz\r\n");
        // The flag counts only among the headers. Here an empty line has already ended them, so
        // the forwarded copy must come through untouched.
        QTest::newRow("flag in forwarded body")
            << QByteArray("Subject: fwd\r\n\r\n---- Forwarded ----\r\nX-Brevant-Encrypted: True\r\n\r\nQUJD\r\n");
        QTest::newRow("binary and empty lines") << QByteArray("a\r\n\r\n\x01\x02\xff\n\n\n");
        QTest::newRow("empty") << QByteArray();
    }
    void plainPassesThrough()
    {
        QFETCH(QByteArray, text);
        // One-byte pieces split the flag line and each CR LF pair, so text held back while the
        // decryptor decides must reappear complete and in order.
        for (int maxPiece : { 1, 5, 1 << 20 }) {
            MimeDecryptor decryptor;
            const Outcome outcome = run(decryptor, text, maxPiece);
            QCOMPARE(outcome.output, text);
            QVERIFY(outcome.ok);
            QCOMPARE(outcome.error, 0);
            QVERIFY(!decryptor.isEncryptedData());
        }
    }

    void serverHeadersKeptInFront()
    {
        const QByteArray plain("Subject: secret\r\n\r\nhello\r\n");
        const QByteArray added("Return-Path: <a@b.example>\r\nReceived: from x by y\r\n");
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(privateKey(1).constData());
        QByteArray text = encryptFor(plain, { 1 });
        // Extra blanks and upper case stand in for a header rewritten in transit. The flag line
        // itself must vanish from the output, while the lines added in front of it stay.
        text.replace("X-Brevant-Encrypted: True", "X-Brevant-Encrypted:   TRUE ");
        const Outcome outcome = run(decryptor, added + text, 7);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.output, added + plain);
        QVERIFY(decryptor.isEncryptedData());
    }

    void missingFinalLineFeed()
    {
        const QByteArray plain(3000, 'f');
        QByteArray text = encryptFor(plain, { 2 });
        // Removes the closing CR LF, so no line feed marks the last line as complete and finish()
        // has to process what is left.
        text.chop(2);
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(privateKey(2).constData());
        const Outcome outcome = run(decryptor, text, 100);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.output, plain);
    }

    // Private keys given to the decryptor, recipients of the message, expected outcome.
    void keyChoice_data()
    {
        QTest::addColumn<QList<int>>("privateKeys");
        QTest::addColumn<QList<int>>("recipients");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("message");
        const QByteArray notFound = Decryptor::kSymmetricKeyWasNotFound;
        const QByteArray mismatch = Decryptor::kDecryptionFailed;
        // Key 1 fails on the packet but key 2 opens it, and the message stays empty. A packet
        // counts as unmatched only after all the private keys have been tried.
        QTest::newRow("matching key second") << QList<int> { 1, 2 } << QList<int> { 2 } << 0 << QByteArray();
        QTest::newRow("matching key last of several")
            << QList<int> { 0, 1, 4, 3 } << QList<int> { 3 } << 0 << QByteArray();
        // Success with a message left over: the packets for 1 and 2 do not open with key 3 and set
        // the text, then the third packet supplies the session key. The code stays 0.
        QTest::newRow("own packet last") << QList<int> { 3 } << QList<int> { 1, 2, 3 } << 0 << notFound;
        QTest::newRow("pkcs1 key") << QList<int> { 4 } << QList<int> { 1, 4 } << 0 << notFound;
        // With a private key that does not fit, the failure ends as a decryption error. With no
        // private key at all, in the next row, the text stays "not found".
        QTest::newRow("foreign key") << QList<int> { 2 } << QList<int> { 1 } << 1 << mismatch;
        QTest::newRow("no private key") << QList<int> {} << QList<int> { 1 } << 1 << notFound;
    }
    void keyChoice()
    {
        QFETCH(QList<int>, privateKeys);
        QFETCH(QList<int>, recipients);
        QFETCH(int, error);
        QFETCH(QByteArray, message);
        // 14 header bytes and 2,500 more make 2,514, which means data packets of 1,024, 1,024 and
        // 466 plaintext bytes. A failing case must therefore hold back several packets, not just
        // one.
        const QByteArray plain = QByteArray("Subject: k\r\n\r\n") + QByteArray(2500, 'k');
        MimeDecryptor decryptor;
        for (int n : privateKeys) {
            QVERIFY(decryptor.addPrivateKey(privateKey(n).constData()));
        }
        const Outcome outcome = run(decryptor, encryptFor(plain, recipients), 64);
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.ok, error == 0);
        if (error == 0) {
            QCOMPARE(outcome.output, plain);
        } else {
            QVERIFY(outcome.output.isEmpty());
        }
    }

    // A key packet that none of the keys opens leaves code 0: the next packet may be the account's.
    void unmatchedKeyPacketIsNotYetAnError()
    {
        bool ok = false;
        const QByteArray stream = streamFromText(encryptFor(QByteArray(10, 'u'), { 1 }), &ok);
        // A key packet is 4 header bytes, 20 further bytes and the RSA block, 512 bytes for this
        // key: 536 in all. The cut falls exactly behind it, and finish() is left out because the
        // end of the input would turn the open question into an error.
        const int keyPacket = 4 + 20 + 512;
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(privateKey(2).constData());
        QVERIFY(decryptor.decrypt(textFromStream(stream.left(keyPacket)), &ok).isEmpty());
        QVERIFY(ok);
        QCOMPARE(decryptor.lastError(), 0);
        QCOMPARE(QByteArray(decryptor.lastErrorMsg()), QByteArray(Decryptor::kSymmetricKeyWasNotFound));
    }

    void noKeyFailsOnFirstBodyLine()
    {
        MimeDecryptor decryptor;
        const QByteArray text = encryptFor(QByteArray(100, 'n'), { 1 });
        // Finds the end of the first Base64 line, CR LF included. Its 72 characters decode to 54
        // bytes, far less than the 536-byte key packet, so the failure cannot be waiting for a
        // complete packet.
        const int firstLineEnd = text.indexOf("\r\n", textHeader().size()) + 2;
        bool ok = true;
        QVERIFY(decryptor.decrypt(text.left(textHeader().size()), &ok).isEmpty());
        QVERIFY(ok);
        QVERIFY(decryptor.decrypt(text.mid(textHeader().size(), firstLineEnd - textHeader().size()), &ok).isEmpty());
        QVERIFY(!ok);
        QCOMPARE(decryptor.lastError(), 1);
    }

    void separatelyDeliveredKey()
    {
        const QByteArray plain(5000, 's');
        const QByteArray text = textFromStream(rawDataPackets(plain, sessionKey()));
        MimeDecryptor decryptor;
        // setKey() takes the key as hex text here, unlike Decryptor::setKey(), which gets the 32
        // raw bytes.
        decryptor.setKey(sessionKey().toHex());
        Outcome outcome = run(decryptor, text, 33);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.output, plain);

        // A wrong message key fails on the padding, never returns garbage as success.
        QByteArray wrong = sessionKey();
        wrong[0] = 'w';
        MimeDecryptor other;
        other.setKey(wrong.toHex());
        outcome = run(other, text);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.error, 1);
        QCOMPARE(outcome.message, QByteArray(Decryptor::kDecryptionFailed));
    }

    // Damaged or hostile streams end with error code 1 and never hang or read past the data.
    void hostileStreams_data()
    {
        QTest::addColumn<QByteArray>("text");
        bool ok = false;
        // The 5 bytes are padded to one 16-byte block, so the good packet is 20 bytes long. The
        // rows below damage this packet or put something before or behind it.
        const QByteArray chunk = rawAes("chunk", sessionKey(), true, &ok);
        const QByteArray good = packet(18, chunk);
        for (int length = 0; length < 4; ++length) {
            QByteArray bad = good;
            // Bytes 2 and 3 hold the packet length, high byte first, and it counts the 4 header
            // bytes too. Values 0 to 3 are thus impossible, and a reader that simply advanced by a
            // length of 0 would never move on.
            bad[2] = 0;
            bad[3] = char(length);
            QTest::newRow(qPrintable(QStringLiteral("length %1").arg(length))) << textFromStream(bad);
            QTest::newRow(qPrintable(QStringLiteral("length %1 after data").arg(length))) << textFromStream(good + bad);
        }
        QTest::newRow("type 99 first") << textFromStream(packet(99, QByteArray(40, 'x')) + good);
        QTest::newRow("type 99 after data") << textFromStream(good + packet(99, QByteArray(40, 'x')));
        QTest::newRow("type 0") << textFromStream(packet(0, QByteArray(8, 'x')));
        // Length 4 is the smallest consistent value, but a data packet needs at least one cipher
        // block, so this fails as well.
        QTest::newRow("empty data packet") << textFromStream(packet(18, QByteArray()));
        QTest::newRow("data not whole blocks") << textFromStream(packet(18, chunk.left(15)));
        QByteArray badPadding = chunk;
        // The chunk is a single block, so changing one cipher byte scrambles the whole decrypted
        // block, including the padding at its end.
        badPadding[15] = char(badPadding[15] ^ 0x33);
        QTest::newRow("bad padding last packet") << textFromStream(good + packet(18, badPadding));
        // Three of the four header bytes: the length is still incomplete when the input ends.
        QTest::newRow("header only") << textFromStream(QByteArray("\x12\x01\x04"));
        // Announces 65,535 bytes but brings 20, so the decryptor waits for more until finish()
        // reports the cut.
        QTest::newRow("length beyond data") << textFromStream(QByteArray("\x12\x01\xff\xff") + chunk);
        QTest::newRow("invalid base64") << (textHeader() + "QUJD*EFG\r\n\r\n");
        // Padding closes the text: a second padded stream behind the first is damage.
        QTest::newRow("padding before the end") << (textHeader() + good.toBase64() + "\r\n" + good.toBase64() + "\r\n\r\n");
        // Six characters are one full group of 4 and half of another, which the end of the text
        // leaves open.
        QTest::newRow("base64 cut") << (textHeader() + "QUJDRE\r\n\r\n");
        // The text ends before the empty line that would close the headers, so an encrypted
        // message without a body is an error, not an empty message.
        QTest::newRow("flag without body") << QByteArray("X-Brevant-Encrypted: True\r\nSubject: s\r\n");
        // Far more key packets than one encryption call can emit.
        QByteArray flood;
        // 130 packets of 536 bytes come to 69,680 bytes, more than a 16-bit size of 65,535 can
        // express.
        for (int i = 0; i < 130; ++i) {
            flood += packet(17, QByteArray(532, char(i)));
        }
        QTest::newRow("key packet flood") << textFromStream(flood + good);
        QTest::newRow("key packets without data") << textFromStream(packet(17, QByteArray(532, 'k')));
    }
    void hostileStreams()
    {
        QFETCH(QByteArray, text);
        MimeDecryptor decryptor;
        decryptor.setKey(sessionKey().toHex());
        // A 2048-bit key: the flood's 512-byte blocks cannot be its, so none costs an RSA step.
        QVERIFY(decryptor.addPrivateKey(privateKey(0).constData()));
        const Outcome outcome = run(decryptor, text, 10);
        QCOMPARE(outcome.error, 1);
        QVERIFY(!outcome.ok);
        // Fails the same way again: the failure sticks until reset.
        bool ok = true;
        QVERIFY(decryptor.decrypt(QByteArray("QUJD\r\n"), &ok).isEmpty());
        QCOMPARE(decryptor.lastError(), 1);
    }

    // Truncation at every byte of a small message fails, except where no packet is cut.
    void truncatedStreams()
    {
        const QByteArray plain(1500, 't');
        MimeEncryptor encryptor;
        encryptor.addPublicKey(publicKey(0));
        bool ok = false;
        const QByteArray stream = streamFromText(encryptor.encrypt(plain, true), &ok);
        QVERIFY(ok);
        const int keyPacket = 4 + 20 + 256;
        // The first 1,024 plaintext bytes grow by 16 bytes of padding and 4 of header to 1,044.
        // The other 476 become 480 + 4 = 484, so the stream has 280 + 1,044 + 484 = 1,808 bytes.
        const int firstData = keyPacket + 1044;
        QCOMPARE(stream.size(), firstData + 484);
        for (int n = 0; n < stream.size(); ++n) {
            MimeDecryptor decryptor;
            decryptor.addPrivateKey(privateKey(0).constData());
            const Outcome outcome = run(decryptor, textFromStream(stream.left(n)));
            // Two cuts succeed: 0, which leaves just the headers, and 1,324, right behind the
            // first data packet, which yields its 1,024 bytes. A cut at 280 also lies between
            // packets but fails, since a key packet must be followed by data.
            if (n == 0 || n == firstData) {
                QVERIFY2(outcome.ok, qPrintable(QString::number(n)));
                QCOMPARE(outcome.output, plain.left(n ? 1024 : 0));
            } else {
                QVERIFY2(!outcome.ok && outcome.error == 1, qPrintable(QString::number(n)));
            }
        }
    }

    // Several data packets in any Base64 layout (line widths that cut groups, blanks, LF only),
    // fed in pieces of any size with empty blocks between them, give the same text.
    void bodyLayouts_data()
    {
        QTest::addColumn<int>("lineWidth");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("72 columns, crlf") << 72 << QByteArray("\r\n");
        QTest::newRow("76 columns, lf") << 76 << QByteArray("\n");
        // Seven characters per line cut the groups of 4 at changing places, and the blanks on both
        // sides of the line end must be skipped.
        QTest::newRow("7 columns, blanks around line ends") << 7 << QByteArray(" \t\r\n ");
        QTest::newRow("one line") << 0 << QByteArray("\r\n");
    }
    void bodyLayouts()
    {
        QFETCH(int, lineWidth);
        QFETCH(QByteArray, lineEnd);
        const QByteArray plain = QByteArray("Subject: p\r\n\r\n") + QByteArray(5000, 'p');
        const QByteArray base64 = rawDataPackets(plain, sessionKey()).toBase64();
        // Makes sure the padding case is covered. The 5,014 plaintext bytes give 4 * 1,044 + 932 =
        // 5,108 stream bytes, which is 2 more than a multiple of 3, so one "=" follows. Another
        // plaintext length could lose it.
        QVERIFY(base64.endsWith('='));
        const int width = lineWidth ? lineWidth : base64.size();
        QByteArray text = textHeader();
        for (int i = 0; i < base64.size(); i += width) {
            text += base64.mid(i, width) + lineEnd;
        }
        text += "\r\n";
        for (int maxPiece : { 1, 5, 100, 1 << 20 }) {
            MimeDecryptor decryptor;
            decryptor.setKey(sessionKey().toHex());
            bool allOk = true;
            QByteArray output = feedInPieces(text, maxPiece, 3, [&](const QByteArray& piece) {
                bool ok = true;
                // An empty block must change nothing. In particular it must not be taken for the
                // end of the message, which finish() alone announces.
                QByteArray out = decryptor.decrypt(QByteArray(), &ok);
                allOk = allOk && ok;
                out += decryptor.decrypt(piece, &ok);
                allOk = allOk && ok;
                return out;
            });
            output += decryptor.finish(&allOk);
            QVERIFY(allOk);
            QCOMPARE(decryptor.lastError(), 0);
            QCOMPARE(output, plain);
        }
    }

    // Base64 without line breaks: far more than one decryptor call takes, split, never cut.
    void longBodyLine()
    {
        const QByteArray plain(300000, 'L');
        QByteArray text = encryptFor(plain, { 1 });
        const int body = textHeader().size();
        QByteArray joined = text.mid(body);
        // Joins about 408,000 Base64 characters, or some 306,000 stream bytes, into one line.
        // Decryptor takes its input size as an unsigned short, so such a line has to be handed
        // over in parts.
        joined.replace("\r\n", "");
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(privateKey(1).constData());
        const Outcome outcome = run(decryptor, text.left(body) + joined + "\r\n");
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.output, plain);
    }

    // Plaintext beyond one 16-bit buffer in one call is refused with the error code.
    void decryptorOutputLimit()
    {
        bool ok = false;
        // 39,990 bytes are padded to 40,000, and the header makes the packet 40,004 bytes long.
        // One such packet still fits in a 16-bit size.
        const QByteArray big = packet(18, rawAes(QByteArray(39990, 'o'), sessionKey(), true, &ok));
        Decryptor decryptor;
        QVERIFY(decryptor.setKey(sessionKey().constData(), 32));
        // Holding back one byte leaves the packet incomplete. decrypt() then returns false with
        // code 0, which means "nothing yet"; the return value alone does not signal a failure.
        const QByteArray first = big.left(big.size() - 1);
        QVERIFY(!decryptor.decrypt(
            reinterpret_cast<const unsigned char*>(first.constData()), static_cast<unsigned short>(first.size())));
        QCOMPARE(decryptor.lastError(), 0);
        // The missing byte and a second full packet make 40,005 bytes of input, which is allowed.
        // Together they complete two packets with 79,980 bytes of plaintext, which is too much for
        // one call.
        const QByteArray second = big.right(1) + big;
        QVERIFY(!decryptor.decrypt(
            reinterpret_cast<const unsigned char*>(second.constData()), static_cast<unsigned short>(second.size())));
        QCOMPARE(decryptor.lastError(), 1);
        QCOMPARE(QByteArray(decryptor.lastErrorMessage()), QByteArray(Decryptor::kOutputTooLarge));
    }

    void resetServesAnotherMessage()
    {
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(privateKey(1).constData());
        Outcome outcome = run(decryptor, encryptFor("first\r\n", { 2 }));
        QCOMPARE(outcome.error, 1);
        // Clears the failure but keeps the private key, which is not added again before the second
        // message.
        decryptor.reset();
        outcome = run(decryptor, encryptFor("second\r\n", { 1 }));
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.output, QByteArray("second\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestMimeDecryptor)
#include "tst_mimedecryptor.moc"
