/*
 * Tests header text in both directions: subjects, addresses and parameter values are encoded and
 * folded, and encoded words, parameters and quoted-printable text are decoded. Each table of rows
 * feeds one test function, and several of these pass the encoder's output on to decodeData() to
 * show that the original text comes back. Broken and hostile input has rows of its own, where the
 * expected value fixes how much of it survives. The tests share no changing state, so they can run
 * in any order.
 */
#include "mime/headerwords.h"

#include <QtTest>

namespace {
// The texts of the encoded words of a header line, decoded and joined.
QString decodedWords(const QByteArray& line)
{
    // This form of decodeData() takes a whole line and finds the words in it; the form with three
    // arguments takes the parts of a single word.
    return decodeData(line);
}

// Fails when a header line holds a byte that could end it or hide in it.
bool hasControlBytes(const QByteArray& line)
{
    for (const char c : line) {
        // The cast matters where char is signed: the byte 0xE9 would be -23 there, and so count as
        // below 0x20. Tab, CR and LF are all reported, which means this suits a line before
        // folding, not a folded value.
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) {
            return true;
        }
    }
    return false;
}

// One UTF-16 unit but two bytes in UTF-8, C3 A9, whose base64 form w6k= appears in many expected
// values.
const QString kE = QString(QChar(0xe9)); // é
} // namespace

class TestHeaderWords : public QObject
{
    Q_OBJECT

private slots:
    void encodeData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("empty") << "" << QByteArray("UTF-8") << QByteArray();
        QTest::newRow("ascii") << "Hello, world" << QByteArray("UTF-8") << QByteArray("Hello, world");
        // encodeData() leaves this alone because it is plain ASCII. encodeText() and
        // encodeAddressString() do encode such a text, as their own rows show.
        QTest::newRow("ascii holding a word start") << "=?x?=" << QByteArray("UTF-8") << QByteArray("=?x?=");
        QTest::newRow("one non-ascii") << kE << QByteArray("UTF-8") << QByteArray("=?UTF-8?b?w6k=?=");
        // The charset name goes into the word exactly as the caller wrote it, with its case
        // unchanged.
        QTest::newRow("charset as passed") << kE << QByteArray("utf-8") << QByteArray("=?utf-8?b?w6k=?=");
        // Without a codec no encoded word is made: the text becomes raw Latin-1 bytes, and a
        // character beyond that range turns into a question mark.
        QTest::newRow("no codec: latin-1") << QString(kE + QChar(0x4e2d)) << QByteArray("no-such-charset")
                                           << QByteArray("\xe9?");
        // CR and LF each become a blank, hence the two blanks in the result. The text stays on one
        // line and cannot start a second field.
        QTest::newRow("line break in ascii") << "Hi\r\nBcc: evil@x" << QByteArray("UTF-8") << QByteArray("Hi  Bcc: evil@x");
        // The length of 10 is given because the text holds a NUL. U+0085 is two bytes in UTF-8 but
        // one character, so it leaves one blank. With it gone the rest is ASCII and needs no
        // encoded word.
        QTest::newRow("NUL, tab, DEL, C1") << QString::fromUtf8("a\0b\tc\x7f" "d\xc2\x85" "e", 10) << QByteArray("UTF-8")
                                           << QByteArray("a b c d e");
    }
    void encodeData()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, encoded);
        // The global qualifier is needed because the test function has the same name and would be
        // found first; other tests here do the same.
        QCOMPARE(::encodeData(text, charset.constData()), encoded);
    }

    // Words of 21 UTF-16 units; a pair of surrogates is never cut in two.
    void encodedWordLengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("wordUnits");
        QTest::newRow("21") << QString(21, QChar(0xe9)) << QList<int> { 21 };
        QTest::newRow("22") << QString(22, QChar(0xe9)) << QList<int> { 21, 1 };
        // 2 + 1 + 39 units make 42, so two full words. The second holds nothing but ASCII letters
        // and is encoded all the same.
        QTest::newRow("mixed ascii") << QString(QStringLiteral("Gr") + kE + QString(39, QChar('a'))) << QList<int> { 21, 21 };
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
        // Units 21 and 22 are the two halves of the emoji. A cut after 21 would part them, so the
        // first word stops at 20 and the second takes the pair and the last letter.
        QTest::newRow("pair on the cut") << QString(QString(20, QChar('a')) + emoji + kE) << QList<int> { 20, 3 };
    }
    void encodedWordLengths()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, wordUnits);
        const QByteArray line = ::encodeData(text, "UTF-8");
        // Exactly one blank stands between words and none at the ends, otherwise the split below
        // would produce empty entries.
        QVERIFY(!line.startsWith(' ') && !line.endsWith(' ') && !line.contains("  "));
        const QList<QByteArray> words = line.split(' ');
        QCOMPARE(words.size(), wordUnits.size());
        QString joined;
        for (int i = 0; i < words.size(); ++i) {
            QVERIFY(words[i].startsWith("=?UTF-8?b?") && words[i].endsWith("?="));
            // The start of a word is 10 characters and its end 2, so 12 are taken off. A word of
            // 21 times é holds 42 bytes, which is 56 base64 characters, or 68 with the frame.
            const QString part = QString::fromUtf8(QByteArray::fromBase64(words[i].mid(10, words[i].size() - 12)));
            QCOMPARE(part.size(), wordUnits[i]);
            joined += part;
        }
        // Checked twice: once from the words decoded here by hand, once through the decoder, which
        // must drop the blanks between words.
        QCOMPARE(joined, text);
        QCOMPARE(decodedWords(line), text);
    }

    void encodeAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("bare") << "ann@example.org" << QByteArray("ann@example.org");
        // A run of blanks in a name shrinks to a single one.
        QTest::newRow("ascii name") << "Ann  Lee <ann@example.org>" << QByteArray("Ann Lee <ann@example.org>");
        QTest::newRow("no blank before bracket") << "Ann Lee<ann@example.org>" << QByteArray("Ann Lee <ann@example.org>");
        QTest::newRow("non-ascii name") << QString(QStringLiteral("Ren") + kE + QStringLiteral(" <r@example.org>"))
                                        << QByteArray("=?UTF-8?b?UmVuw6k=?= <r@example.org>");
        // Without quotes the comma would read as the separator between two addresses.
        QTest::newRow("comma: quoted") << "Lee, Ann <ann@example.org>" << QByteArray("\"Lee, Ann\" <ann@example.org>");
        // The name is already quoted, and its escapes come out as they went in, not doubled. In
        // the next row the quotes stand in the middle of an unquoted name, so they belong to the
        // name and are escaped.
        QTest::newRow("quotes and backslash escaped") << "\"Ann \\\"A\\\" \\\\ Lee\" <ann@example.org>"
                                                      << QByteArray("\"Ann \\\"A\\\" \\\\ Lee\" <ann@example.org>");
        QTest::newRow("quotes inside an unquoted name are part of it")
            << "Roe, Richard \"Rick\" <rr@example.org>" << QByteArray("\"Roe, Richard \\\"Rick\\\"\" <rr@example.org>");
        // The bracket inside the quotes is part of the name; the address is the one that follows
        // them.
        QTest::newRow("bracket inside quotes") << "\"Lee <x@evil.example>\" <ann@example.org>"
                                               << QByteArray("\"Lee <x@evil.example>\" <ann@example.org>");
        QTest::newRow("address-like name keeps the bracketed address")
            << "bob@evil.example <ann@example.org>" << QByteArray("\"bob@evil.example\" <ann@example.org>");
        // The line break becomes one blank here, not two as in encodeData(). What follows it stays
        // inside the quoted name.
        QTest::newRow("line break in name") << QStringLiteral("Ann\r\nBcc: evil <ann@example.org>")
                                            << QByteArray("\"Ann Bcc: evil\" <ann@example.org>");
        // Here the NUL disappears without leaving a blank, unlike in encodeData(). The length of
        // 22 is needed to carry it into the string.
        QTest::newRow("NUL in name dropped") << QString::fromUtf8("A\0nn <ann@example.org>", 22)
                                             << QByteArray("Ann <ann@example.org>");
        // The comma is inside the base64 text, where it cannot separate addresses, so quotes are
        // not needed.
        QTest::newRow("non-ascii with comma: words, no quotes")
            << QString(QStringLiteral("Ren") + kE + QStringLiteral(", A <r@example.org>"))
            << QByteArray("=?UTF-8?b?UmVuw6ksIEE=?= <r@example.org>");
        // Encoded although it is ASCII, because a reader could otherwise take the name for an
        // encoded word.
        QTest::newRow("ascii word start: words") << "=?x?= <a@example.org>" << QByteArray("=?UTF-8?b?PT94Pz0=?= <a@example.org>");
    }
    void encodeAddress()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, encoded);
        QCOMPARE(encodeAddressString(address), encoded);
    }

    // Folding puts a line break before a blank and changes nothing else; no line passes
    // 78 octets where a blank allows it, and a value without blanks stays whole.
    void foldFieldValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("longest");
        QByteArray words;
        for (int i = 0; i < 100; ++i) {
            // Every seventh word, starting with word0, is followed by two blanks. Folding has to
            // keep both, or the unfolded value would differ.
            words += "word" + QByteArray::number(i) + (i % 7 ? " " : "  ");
        }
        QTest::newRow("short") << QByteArray("Hello there") << 20;
        QTest::newRow("many words, double blanks") << words.trimmed() << 78;
        // Nothing can be broken here, so the line is 9 characters of "Subject: " plus 300, which
        // makes 309. The first row works out the same way: 9 + 11 = 20.
        QTest::newRow("no blank") << QByteArray(300, 'x') << 309;
        QTest::newRow("encoded words") << ::encodeData(QString(200, QChar(0xe9)), "UTF-8") << 105;
    }
    void foldFieldValue()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, longest);
        const QByteArray folded = ::foldFieldValue("Subject", value);
        QByteArray unfolded = folded;
        // Taking out the line breaks must give back the value byte for byte, so folding may
        // neither add nor drop a blank.
        QCOMPARE(unfolded.replace("\r\n", ""), value);
        // The field name is put in front because it counts towards the length of the first line.
        const QList<QByteArray> lines = ("Subject: " + folded).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            // Splitting at LF leaves the CR at the end of each line but the last, which is what
            // the extra 1 allows for.
            QVERIFY2(lines.at(i).size() <= longest + 1, lines.at(i).constData());
            // A continuation line without a leading blank would read as a new field. One made of
            // blanks alone is refused too, which the double blanks in the rows above could
            // otherwise cause.
            QVERIFY(i == 0 || (lines.at(i).startsWith(' ') && !lines.at(i).trimmed().isEmpty()));
        }
    }

    // The subject is encoded words where plain text could not be folded or read back exactly.
    void encodeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        QTest::newRow("ascii") << "Re: hello, world" << false;
        // 900 octets are the longest run without a blank that stays plain; one more, and the text
        // is split into encoded words, which can be folded between them.
        QTest::newRow("900 octets without a blank") << QString(900, QLatin1Char('x')) << false;
        QTest::newRow("901 octets without a blank") << QString(901, QLatin1Char('x')) << true;
        QTest::newRow("word start") << "see =?UTF-8?B?SGk=?=" << true;
        // A blank at the start would be lost among the blanks after the field's colon, so it is
        // kept inside a word.
        QTest::newRow("leading blank") << " lead" << true;
        QTest::newRow("non-ascii") << kE << true;
    }
    void encodeText()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        const QByteArray encoded = ::encodeText(text);
        // The encoding covers the text from its first character: "see " in the word start row is
        // encoded along with the rest.
        QCOMPARE(encoded.startsWith("=?UTF-8?b?"), words);
        QCOMPARE(decodeData(encoded), text);
    }

    void encodeAddresses()
    {
        // An empty list gives an empty value, with no separator left over.
        QCOMPARE(encodeAddressesString({}), QByteArray());
        QCOMPARE(encodeAddressesString({ QStringLiteral("a@x.org"), QStringLiteral("B <b@x.org>") }),
            QByteArray("a@x.org, B <b@x.org>"));
    }

    // Received subjects and names end up in replies: whatever they hold, the line
    // written from them carries no control byte, encoded or not.
    void controlsNeverReachAnEncodedLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii CR LF") << QStringLiteral("Re: hi\r\nBcc: evil@x.org");
        QTest::newRow("non-ascii CR LF") << QString(kE + QStringLiteral("\r\nBcc: evil@x.org"));
        // The é makes this row take the encoded path, while the first row stays plain ASCII, so
        // both ways of writing a line are covered.
        QTest::newRow("NUL and LF") << QString::fromUtf8("x\0\n" "\xc3\xa9", 5);
        QTest::newRow("C1 next line") << QString::fromUtf8("\xc3\xa9\xc2\x85" "Bcc: e@x");
    }
    void controlsNeverReachAnEncodedLine()
    {
        QFETCH(QString, text);
        const QByteArray subject = ::encodeData(text, "UTF-8");
        // The text becomes the display name, so the address encoder has to clean it by its own
        // rules.
        const QByteArray address = encodeAddressString(text + QStringLiteral(" <a@x.org>"));
        const QByteArray fileName = encodeParameterValue(text);
        for (const QByteArray& line : { subject, address, fileName }) {
            QVERIFY2(!hasControlBytes(line), line.constData());
            // Base64 would hide a control character from the byte check above, so the decoded text
            // is looked at as well. Here the range from 0x7F to 0x9F is refused too.
            const QString decoded = decodeData(line);
            for (const QChar c : decoded) {
                QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f), qPrintable(decoded));
            }
        }
    }

    // A file name goes between the double quotes of a "filename" or "name" parameter.
    void parameterValues_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << "report.pdf" << QByteArray("report.pdf");
        QTest::newRow("quote") << "say \"hi\".txt" << QByteArray("say \\\"hi\\\".txt");
        // A single backslash at the end would escape the closing quote of the parameter, so it is
        // doubled.
        QTest::newRow("backslash at the end") << "dir\\" << QByteArray("dir\\\\");
        QTest::newRow("non-ascii") << QString(kE + QStringLiteral(".txt")) << QByteArray("=?UTF-8?b?w6kudHh0?=");
    }
    void parameterValues()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, escaped);
        const QByteArray value = encodeParameterValue(fileName);
        QCOMPARE(value, escaped);
        // No unescaped quote can end the parameter early.
        for (int i = 0; i < value.size(); ++i) {
            // A backslash and the character after it are passed over as a pair, so that an escaped
            // quote is not mistaken for a bare one.
            if (value.at(i) == '\\') {
                ++i;
            } else {
                QVERIFY(value.at(i) != '"');
            }
        }
        // The steps are undone in the reverse order of writing: escapes first, encoded words
        // second.
        QCOMPARE(decodeData(unescapeParameterValue(value)), fileName);
    }

    // A received field's parameter, in each form senders write it.
    void parameterText_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("quoted") << QByteArray("attachment; filename=\"a b.pdf\"") << "a b.pdf";
        QTest::newRow("token, other parameters") << QByteArray("attachment; size=3; filename=x.txt; y=1") << "x.txt";
        // The semicolon ends a parameter only outside quotes.
        QTest::newRow("semicolon inside quotes") << QByteArray("attachment; filename=\"a;b.txt\"") << "a;b.txt";
        QTest::newRow("escaped quote") << QByteArray("attachment; filename=\"say \\\"hi\\\".txt\"")
                                       << "say \"hi\".txt";
        QTest::newRow("encoded word") << QByteArray("attachment; filename=\"=?UTF-8?b?w6kudHh0?=\"")
                                      << QString(kE + QStringLiteral(".txt"));
        QTest::newRow("extended") << QByteArray("attachment; filename*=UTF-8''%C3%A9%20x.txt")
                                  << QString(kE + QStringLiteral(" x.txt"));
        // The part before the first apostrophe names the charset and the part between the two the
        // language, which has no effect on the text. %E9 is é in ISO-8859-1.
        QTest::newRow("extended with language") << QByteArray("attachment; filename*=iso-8859-1'de'%E9.txt")
                                                << QString(kE + QStringLiteral(".txt"));
        // Numbered sections are joined without anything between them, and the fold between the two
        // does not get into the name.
        QTest::newRow("sections, folded") << QByteArray("attachment; filename*0=\"long-\";\r\n filename*1=\"name.txt\"")
                                          << "long-name.txt";
        // Only the first section names the charset, and it holds for the second one as well.
        QTest::newRow("encoded sections") << QByteArray("attachment; filename*0*=UTF-8''%C3%A9-; filename*1*=%C3%A9.txt")
                                          << QString(kE + QStringLiteral("-") + kE + QStringLiteral(".txt"));
        // Where both forms are present, the extended one is taken.
        QTest::newRow("extended wins") << QByteArray("attachment; filename=\"old.txt\"; filename*=UTF-8''new.txt")
                                       << "new.txt";
        // A percent escape can bring in a line feed, which becomes a blank as in the encoders.
        QTest::newRow("control character") << QByteArray("attachment; filename*=UTF-8''a%0Ab.txt") << "a b.txt";
        QTest::newRow("other name only") << QByteArray("attachment; name=\"x.txt\"") << QString();
        QTest::newRow("no parameters") << QByteArray("attachment") << QString();
        // A missing closing quote is tolerated: the value runs to the end of the field.
        QTest::newRow("unclosed quote") << QByteArray("attachment; filename=\"a.txt") << "a.txt";
    }
    void parameterText()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QCOMPARE(::parameterText(field, "filename"), text);
    }

    void decodeWord_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("b") << QByteArray("SGVsbG8=") << QByteArray("b") << QByteArray("UTF-8") << "Hello";
        QTest::newRow("q underscore") << QByteArray("a_b") << QByteArray("q") << QByteArray("UTF-8") << "a b";
        QTest::newRow("q latin-1") << QByteArray("caf=E9") << QByteArray("q") << QByteArray("ISO-8859-1")
                                   << QString(QStringLiteral("caf") + kE);
        // This form knows only the lower-case letter and returns nothing for B. The form for whole
        // lines accepts both cases, as the rows of decodeHeader_data() show.
        QTest::newRow("upper-case letter") << QByteArray("SGVsbG8=") << QByteArray("B") << QByteArray("UTF-8") << "";
        QTest::newRow("no encoding") << QByteArray("SGVsbG8=") << QByteArray() << QByteArray("UTF-8") << "";
        // A NUL reads as in a body: U+FFFD, and the text after it is kept.
        QTest::newRow("unknown charset: utf-8 past a NUL") << QByteArray("w6kAeA==") << QByteArray("b")
                                                           << QByteArray("x-unknown")
                                                           << QString(kE + QChar(QChar::ReplacementCharacter) + 'x');
    }
    void decodeWord()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, charset);
        QFETCH(QString, decoded);
        QCOMPARE(decodeData(text, encoding, charset), decoded);
    }

    void decodeHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("one word") << QByteArray("=?UTF-8?B?SGVsbG8=?=") << "Hello";
        QTest::newRow("q word") << QByteArray("=?utf-8?q?a_b?=") << "a b";
        QTest::newRow("plain before word") << QByteArray("Re: =?UTF-8?B?SGVsbG8=?=") << "Re: Hello";
        QTest::newRow("plain after word") << QByteArray("=?UTF-8?B?SGVsbG8=?= world") << "Hello world";
        // Blanks between two words belong to the encoding and vanish, while those between a word
        // and plain text are kept, as in the two rows before.
        QTest::newRow("words split by blanks") << QByteArray("=?UTF-8?B?SGVs?=   =?UTF-8?B?bG8=?=") << "Hello";
        QTest::newRow("words split by a fold") << QByteArray("=?UTF-8?B?SGVs?=\r\n =?UTF-8?B?bG8=?=") << "Hello";
        // 30 characters make words of 21 and 9, so this covers the joining of what encodeData()
        // itself splits.
        QTest::newRow("our own long words") << ::encodeData(QString(30, QChar(0xe9)), "UTF-8") << QString(30, QChar(0xe9));
        // A word without its encoding letter yields nothing, but the text in front of it remains.
        QTest::newRow("no encoding letter") << QByteArray("a =?UTF-8??SGVsbG8=?=") << "a ";
        QTest::newRow("unknown charset read as utf-8") << QByteArray("=?x-none?B?w6k=?=") << kE;
        QTest::newRow("word of one blank") << QByteArray("a=?UTF-8?B?IA==?=b") << "ab";
        QTest::newRow("trailing blank") << QByteArray("=?UTF-8?B?SGk=?= ") << "Hi";
        // Bytes outside encoded words are read as UTF-8 without being marked as such.
        QTest::newRow("raw utf-8") << QByteArray("caf\xc3\xa9") << QString(QStringLiteral("caf") + kE);
        QTest::newRow("raw utf-8 then word") << QByteArray("\xc3\xa9 =?UTF-8?B?SGk=?=") << QString(kE + QStringLiteral(" Hi"));
        QTest::newRow("no words") << QByteArray("just text") << "just text";
    }
    void decodeHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, decoded);
        QCOMPARE(decodeData(header), decoded);
    }

    // Hostile words decode to what is valid in them and never to a control character.
    void hostileWords_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("decoded");
        // Characters outside the base64 alphabet are skipped, which leaves SGVsbG8= to decode.
        QTest::newRow("bad base64 characters") << QByteArray("=?UTF-8?B?SG|V*s\x80" "bG8=?=") << "Hello";
        // Six characters carry 36 bits, enough for the four bytes of "Hell"; the spare bits are
        // dropped. The single character of the next row has 6 bits, too few for a byte.
        QTest::newRow("base64 cut short") << QByteArray("=?UTF-8?B?SGVsbG?=") << "Hell";
        QTest::newRow("base64 one char") << QByteArray("=?UTF-8?B?S?=") << "";
        // An equals sign without two hex digits after it stays in the text as it is.
        QTest::newRow("qp broken escapes") << QByteArray("=?UTF-8?Q?a=ZZb=4?=") << "a=ZZb=4";
        QTest::newRow("qp escape at the end") << QByteArray("=?UTF-8?Q?ab=?=") << "ab";
        // The escapes for CR and LF turn into one blank each, so no second line appears in the
        // decoded text.
        QTest::newRow("encoded line break") << QByteArray("=?UTF-8?Q?a=0D=0AX-Evil:_1?=") << "a  X-Evil: 1";
        QTest::newRow("encoded NUL") << QByteArray("=?UTF-8?B?YQBi?=") << QString::fromUtf8("a\xef\xbf\xbd" "b");
        // 4 bytes of text with the NUL, 10 of word start, 4 of base64 and 2 of word end make the
        // 20. The NUL becomes U+FFFD and does not cut off what follows.
        QTest::newRow("raw NUL") << QByteArray("a\0b =?UTF-8?B?Yw==?=", 20) << QString::fromUtf8("a\xef\xbf\xbd" "b c");
        // Without an end mark this is not a word, and it is shown as received. The same goes for
        // the next row, where a question mark breaks the base64 part.
        QTest::newRow("unterminated word") << QByteArray("=?UTF-8?B?SGVsbG8=") << "=?UTF-8?B?SGVsbG8=";
        QTest::newRow("question mark inside") << QByteArray("=?UTF-8?B?SG?Vs?=") << "=?UTF-8?B?SG?Vs?=";
        QTest::newRow("invalid utf-8") << QByteArray("=?UTF-8?B?/w==?=") << QString(QChar(0xfffd));
        // Each QUFB is "AAA", so 1000 of them give 3000 letters, with no limit on the length of a
        // word.
        QTest::newRow("word far longer than a line") << QByteArray("=?UTF-8?B?" + QByteArray("QUFB").repeated(1000) + "?=")
                                                     << QString::fromLatin1(QByteArray(3000, 'A'));
    }
    void hostileWords()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, decoded);
        // A detached copy: the decoder must not rely on bytes past the value's end.
        const QByteArray exact(header.constData(), header.size());
        QCOMPARE(decodeData(exact), decoded);
    }

    void quotedPrintable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("escapes") << QByteArray("caf=C3=a9") << QByteArray("caf\xc3\xa9");
        QTest::newRow("soft break") << QByteArray("ab=\r\ncd=\nef") << QByteArray("abcdef");
        // Blanks between the equals sign and the line end do not stop it from being a soft break.
        QTest::newRow("soft break after blanks") << QByteArray("ab= \t\r\ncd") << QByteArray("abcd");
        QTest::newRow("hard break kept") << QByteArray("ab\r\ncd\n") << QByteArray("ab\r\ncd\n");
        // Blanks in front of a line break are dropped, but those at the very end of the text, with
        // no break after them, are kept in the next row.
        QTest::newRow("transport blanks dropped") << QByteArray("ab  \r\ncd\t\n") << QByteArray("ab\r\ncd\n");
        QTest::newRow("inner blanks kept") << QByteArray("a  b  ") << QByteArray("a  b  ");
        QTest::newRow("lone equals") << QByteArray("a = b") << QByteArray("a = b");
        // An equals sign as the last byte counts as a soft break and goes; followed by a single
        // digit, as in the next row, it stays.
        QTest::newRow("equals at the end") << QByteArray("ab=") << QByteArray("ab");
        QTest::newRow("half escape at the end") << QByteArray("ab=4") << QByteArray("ab=4");
    }
    void quotedPrintable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, decoded);
        // The copy has exactly the length of the text, so the rows that end within an escape also
        // test the end of the buffer.
        QCOMPARE(decodeQuotedPrintable(QByteArray(text.constData(), text.size())), decoded);
    }
};

QTEST_GUILESS_MAIN(TestHeaderWords)
#include "tst_headerwords.moc"
