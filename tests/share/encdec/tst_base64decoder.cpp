/*
 * Checks that the streaming Base64 decoder gives the same result however its input is cut up. A
 * helper feeds one decoder piece by piece and joins the bytes, so whatever the decoder carries
 * from one call to the next is put to the test. Table rows cover blanks, padding and malformed
 * text, a long random text is compared with Qt's encoding, and a last test drives the decoder
 * directly to see an open group, a lasting failure and the reset.
 */
#include "share/encdec/base64decoder.h"

#include <QtTest>

namespace {
// Feeds `text` cut at the given offsets; the bytes, or "FAILED".
QByteArray decodeInPieces(const QByteArray& text, const QList<int>& cuts, bool* complete = nullptr)
{
    Base64Decoder decoder;
    QByteArray out;
    int from = 0;
    QList<int> ends = cuts;
    // The end of the text closes the last piece, so empty text still makes one call, with length
    // 0. The cuts have to be in ascending order.
    ends.append(text.size());
    for (int to : ends) {
        // Room for more than the piece can yield, since characters left over from earlier calls
        // may complete a group here. For a piece from 4 to 8 this is 6 + 3 + 4 = 13 bytes.
        QByteArray piece(to / 4 * 3 + 3 + (to - from), 0);
        const int n = decoder.decode(text.constData() + from, to - from, reinterpret_cast<unsigned char*>(piece.data()));
        if (n < 0) {
            return "FAILED";
        }
        out += piece.left(n);
        from = to;
    }
    if (complete) {
        *complete = decoder.isComplete();
    }
    return out;
}
} // namespace

class TestBase64Decoder : public QObject
{
    Q_OBJECT

private slots:
    // Every text fed whole, cut at every single offset, and one character at a time.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one group") << QByteArray("QUJD") << QByteArray("ABC");
        QTest::newRow("one padding") << QByteArray("QUJDREU=") << QByteArray("ABCDE");
        QTest::newRow("two padding") << QByteArray("QUJDRA==") << QByteArray("ABCD");
        QTest::newRow("line ends") << QByteArray("QUJD\r\nREVG\r\n\r\nRw==\r\n") << QByteArray("ABCDEFG");
        QTest::newRow("blanks in groups") << QByteArray(" Q U\tJD\vRE\fVG ") << QByteArray("ABCDEF");
        QTest::newRow("blanks in padding") << QByteArray("QUJDRA= =\r\n  \r\n") << QByteArray("ABCD");
        QTest::newRow("blanks only") << QByteArray(" \r\n\t") << QByteArray();
        // The length is given because the expected bytes start with a zero, which would otherwise
        // end the string at once.
        QTest::newRow("binary") << QByteArray("AP+A/w==") << QByteArray("\x00\xff\x80\xff", 4);
        QTest::newRow("invalid character") << QByteArray("QUJD*EFG") << QByteArray("FAILED");
        QTest::newRow("padding after one") << QByteArray("QUJDR===") << QByteArray("FAILED");
        QTest::newRow("padding first") << QByteArray("=UJD") << QByteArray("FAILED");
        // After one padding sign in third place, only a second one can finish the group.
        QTest::newRow("character after padding") << QByteArray("QUJDRA=A") << QByteArray("FAILED");
        // A padded group ends the data, so even a well-formed group after it is an error.
        QTest::newRow("group after padding") << QByteArray("QUI=QUJD") << QByteArray("FAILED");
        QTest::newRow("group after padding and line end") << QByteArray("QQ==\r\nQUJD\r\n") << QByteArray("FAILED");
        QTest::newRow("lone padding after close") << QByteArray("QQ===") << QByteArray("FAILED");
    }
    void decodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(decodeInPieces(text, {}), expected);
        // A failing text must fail and a valid one must decode alike wherever the cut falls, even
        // between two padding signs.
        for (int cut = 1; cut < text.size(); ++cut) {
            QCOMPARE(decodeInPieces(text, { cut }), expected);
        }
        QList<int> everyCharacter;
        for (int cut = 1; cut < text.size(); ++cut) {
            everyCharacter.append(cut);
        }
        QCOMPARE(decodeInPieces(text, everyCharacter), expected);
    }

    // Long text laid out in 72-column lines, cut at random offsets, matches Qt's decoder.
    void longTextInRandomPieces()
    {
        QRandomGenerator random(7);
        // 100002 is a multiple of 3, so the Base64 text has 133336 characters and no padding.
        QByteArray data(100000 + 2, 0);
        for (char& c : data) {
            c = char(random.bounded(256));
        }
        const QByteArray base64 = data.toBase64();
        QByteArray text;
        for (int i = 0; i < base64.size(); i += 72) {
            text += base64.mid(i, 72) + "\r\n";
        }
        QList<int> cuts;
        // Pieces are 1 to 300 characters long, shorter and longer than a line. The first cut may
        // be 0, which feeds an empty piece.
        for (int at = int(random.bounded(300)); at < text.size(); at += 1 + int(random.bounded(300))) {
            cuts.append(at);
        }
        bool complete = false;
        QCOMPARE(decodeInPieces(text, cuts, &complete), data);
        QVERIFY(complete);
    }

    void openGroupAndStickyFailure()
    {
        Base64Decoder decoder;
        unsigned char out[8] = {};
        // Three characters are held back as an open group; the fourth, in the next call, releases
        // all three bytes.
        QCOMPARE(decoder.decode("QUJ", 3, out), 0);
        QVERIFY(!decoder.isComplete());
        QCOMPARE(decoder.decode("D", 1, out), 3);
        QVERIFY(decoder.isComplete());
        QCOMPARE(decoder.decode("Q*", 2, out), -1);
        // The group is valid, but the earlier bad character keeps the decoder failing until reset.
        QCOMPARE(decoder.decode("QUJD", 4, out), -1);
        decoder.reset();
        QCOMPARE(decoder.decode("QUJD", 4, out), 3);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 3), QByteArray("ABC"));
    }
};

QTEST_GUILESS_MAIN(TestBase64Decoder)
#include "tst_base64decoder.moc"
