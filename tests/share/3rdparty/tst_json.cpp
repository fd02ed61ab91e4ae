/*
 * Pins down what Json::parse() and Json::serialize() make of good, sloppy and broken input. Most
 * tests are pairs: the slot ending in _data fills a table, and its partner runs once for each row.
 * The parser forgives much, such as stray commas or text after the value, and reports success
 * through its flag, while the writer answers a value it cannot express with a null byte array. The
 * last tests send data through both directions.
 */
#include "share/3rdparty/json.h"

#include <QPoint>
#include <QtTest>

class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("success");
        // A null QString and an empty one are different: the first counts as success with an
        // invalid value, the second fails because there is no value to read.
        QTest::newRow("null text") << QString() << QVariant() << true;
        QTest::newRow("empty text") << QString("") << QVariant() << false;
        QTest::newRow("number with leading blanks") << " \t\n 42" << QVariant(42.0) << true;
        // Numbers without a fraction also become doubles, so callers must not expect an integer
        // type.
        QTest::newRow("integer reads as double") << "7" << QVariant(7.0) << true;
        QTest::newRow("exponent") << "-1.5e2" << QVariant(-150.0) << true;
        // Number characters that form no valid number give 0.0 and still count as success. In the
        // next row the parser does not stop at 1.2 and treat the rest as trailing text.
        QTest::newRow("lone minus") << "-" << QVariant(0.0) << true;
        QTest::newRow("two decimal points") << "1.2.3" << QVariant(0.0) << true;
        // Empty places between commas are skipped, not read as null.
        QTest::newRow("doubled and trailing commas") << "[1,,2,3,]" << QVariant(QVariantList { 1.0, 2.0, 3.0 }) << true;
        QTest::newRow("members without comma")
            << "{\"a\":1 \"b\":2}" << QVariant(QVariantMap { { "a", 1.0 }, { "b", 2.0 } }) << true;
        // The last value of a repeated name wins.
        QTest::newRow("repeated member") << "{\"a\":1,\"a\":2}" << QVariant(QVariantMap { { "a", 2.0 } }) << true;
        QTest::newRow("true followed by letters") << "truex" << QVariant(true) << true;
        QTest::newRow("false and null") << "[false,null]" << QVariant(QVariantList { false, QVariant() }) << true;
        QTest::newRow("text after the value") << "{} garbage" << QVariant(QVariantMap()) << true;
        QTest::newRow("escapes") << "\"a\\\"\\\\\\/\\b\\f\\n\\r\\tz\"" << QVariant(QString("a\"\\/\b\f\n\r\tz"))
                                 << true;
        // Both the backslash and the letter after it disappear, leaving "ab".
        QTest::newRow("unknown escape dropped") << "\"a\\qb\"" << QVariant("ab") << true;
        QTest::newRow("unicode escape") << "\"\\u00e9\"" << QVariant(QString::fromUtf8("\xc3\xa9")) << true;
        // Two escapes make one character: 0xd83d gives 0x3d * 0x400 = 0xf400, 0xde00 gives 0x200,
        // and with 0x10000 added the sum is U+1F600, the four UTF-8 bytes expected here.
        QTest::newRow("surrogate pair") << "\"\\ud83d\\ude00\"" << QVariant(QString::fromUtf8("\xf0\x9f\x98\x80"))
                                        << true;
        QTest::newRow("short unicode escape") << "\"\\u00\"" << QVariant() << false;
        QTest::newRow("unicode escape with a non-hex digit") << "\"\\u00g1\"" << QVariant() << false;
        // A number conversion that accepts a leading plus would read +0e9 as 0xe9. All four
        // characters have to be hex digits.
        QTest::newRow("unicode escape with a sign") << "\"\\u+0e9\"" << QVariant() << false;
        QTest::newRow("unterminated string") << "\"abc" << QVariant() << false;
        // The text ends right after the backslash, so the end must be noticed before the escaped
        // character is read.
        QTest::newRow("backslash at end") << "\"abc\\" << QVariant() << false;
        // A failure inside an array or object yields an empty container of the outermost type, not
        // the elements read so far and not an invalid value.
        QTest::newRow("unterminated array") << "[1,2" << QVariant(QVariantList()) << false;
        QTest::newRow("unterminated object") << "{\"a\":1" << QVariant(QVariantMap()) << false;
        QTest::newRow("missing colon") << "{\"a\" 1}" << QVariant(QVariantMap()) << false;
        // The inner object lacks a value after its colon. The error travels outward, and even the
        // 1 already read is dropped.
        QTest::newRow("nested failure empties outer") << "{\"a\":[1,{\"b\":}]}" << QVariant(QVariantMap()) << false;
        QTest::newRow("closing bracket") << "]" << QVariant() << false;
        QTest::newRow("bare word") << "nothing" << QVariant() << false;
        QTest::newRow("nested") << "{\"x\":{\"y\":[1,\"s\",true]}}"
                                << QVariant(QVariantMap {
                                       { "x", QVariantMap { { "y", QVariantList { 1.0, "s", true } } } } })
                                << true;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        QFETCH(bool, success);
        // Starts as the opposite of the expected result, so the test fails if parse() leaves the
        // flag untouched.
        bool ok = !success;
        const QVariant result = Json::parse(text, ok);
        QCOMPARE(ok, success);
        QCOMPARE(result, expected);
        // QVariant comparison may convert between types, so an integer 7 would equal 7.0. The type
        // is therefore compared separately.
        if (expected.isValid()) {
            QCOMPARE(result.type(), expected.type());
        }
    }

    void depthLimit_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("success");
        QTest::newRow("at the limit") << Json::kMaxDepth << true;
        QTest::newRow("one beyond") << Json::kMaxDepth + 1 << false;
        // A parser that recursed once per level without a bound would run out of stack on a
        // million brackets.
        QTest::newRow("hostile") << 1000000 << false;
    }
    void depthLimit()
    {
        QFETCH(int, depth);
        QFETCH(bool, success);
        for (const auto& brackets : { qMakePair(QChar('['), QChar(']')), qMakePair(QChar('{'), QChar('}')) }) {
            QString text;
            if (brackets.first == '[') {
                text = QString(depth, '[') + QString(depth, ']');
            } else {
                for (int i = 0; i < depth; ++i) {
                    // An object can only nest through a member, so every level but the innermost
                    // gets a name. Depth 3 gives {"a":{"a":{ followed by three closing braces.
                    text += i + 1 < depth ? QStringLiteral("{\"a\":") : QStringLiteral("{");
                }
                text += QString(depth, '}');
            }
            bool ok = !success;
            Json::parse(text, ok);
            QCOMPARE(ok, success);
        }
    }

    void serialize_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QByteArray>("expected");
        // The map sorts its keys, so "a" is written first although "b" was inserted first.
        QTest::newRow("keys in order") << QVariant(QVariantMap { { "b", 1 }, { "a", "x" } })
                                       << QByteArray("{ \"a\" : \"x\", \"b\" : 1 }");
        // The opening and closing brackets each bring their own space, hence two spaces with
        // nothing between them.
        QTest::newRow("empty map") << QVariant(QVariantMap()) << QByteArray("{  }");
        QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("[  ]");
        QTest::newRow("list") << QVariant(QVariantList { true, false, QVariant() })
                              << QByteArray("[ true, false, null ]");
        QTest::newRow("string list") << QVariant(QStringList { "a", "b" }) << QByteArray("[ \"a\", \"b\" ]");
        // The ".0" keeps a whole double distinguishable from the integer in the next row.
        QTest::newRow("whole double") << QVariant(3.0) << QByteArray("3.0");
        QTest::newRow("integer") << QVariant(3) << QByteArray("3");
        QTest::newRow("fraction") << QVariant(2.5) << QByteArray("2.5");
        // Only six significant digits are written, so a double with more digits does not survive a
        // round trip.
        QTest::newRow("six digits") << QVariant(1234567.8) << QByteArray("1.23457e+06");
        // The largest unsigned 64-bit value fits neither a signed integer nor exactly a double, so
        // it needs its own path to text.
        QTest::newRow("unsigned 64") << QVariant(quint64(18446744073709551615ULL))
                                     << QByteArray("18446744073709551615");
        QTest::newRow("signed 64") << QVariant(qint64(-9000000000LL)) << QByteArray("-9000000000");
        QTest::newRow("byte array") << QVariant(QByteArray("b")) << QByteArray("\"b\"");
        // Tab, quote, backslash and newline are escaped; the slash is written as it is, although
        // the parser also accepts it escaped.
        QTest::newRow("escapes") << QVariant(QString("t\tq\"b\\s/n\n")) << QByteArray("\"t\\tq\\\"b\\\\s/n\\n\"");
        QTest::newRow("non-ascii") << QVariant(QString::fromUtf8("\xc3\xa9")) << QByteArray("\"\xc3\xa9\"");
    }
    void serialize()
    {
        QFETCH(QVariant, data);
        QFETCH(QByteArray, expected);
        bool ok = false;
        QCOMPARE(Json::serialize(data, ok), expected);
        QVERIFY(ok);
    }

    void serializeFails_data()
    {
        QTest::addColumn<QVariant>("data");
        // A point has no JSON form. Nested in a list or map, it makes the whole result fail
        // instead of being left out or written as null.
        const QVariant point = QVariant(QPoint(1, 2));
        QTest::newRow("value") << point;
        QTest::newRow("inside list") << QVariant(QVariantList { 1, point });
        QTest::newRow("inside map") << QVariant(QVariantMap { { "a", point } });
        // JSON has no notation for infinity or NaN, so the writer refuses both.
        QTest::newRow("infinity") << QVariant(qInf());
        QTest::newRow("NaN inside list") << QVariant(QVariantList { 1.0, qQNaN() });
    }
    void serializeFails()
    {
        QFETCH(QVariant, data);
        bool ok = true;
        QVERIFY(Json::serialize(data, ok).isNull());
        QVERIFY(!ok);
        // Without the flag, the null result is the only sign of failure. An empty list or map is
        // different, as it still gives its brackets.
        QVERIFY(Json::serialize(data).isNull());
    }

    void roundTrip()
    {
        // The ports are doubles because that is what the parser returns for any number.
        const QVariantMap tree { { "name", "hb" }, { "ports", QVariantList { 995.5, 465.0 } }, { "on", true } };
        bool ok = false;
        QCOMPARE(Json::parse(QString::fromUtf8(Json::serialize(tree)), ok), QVariant(tree));
        QVERIFY(ok);
    }

    // Inputs the fuzzer found (Base64 of the reproducer files): the reader neither crashes nor
    // accepts what its writer cannot give back.
    void fuzzReproducers_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("success");
        QTest::newRow("\\u with control characters read as NUL")
            << QByteArray::fromBase64("IgkBXP8JCjMmCAgh/wkJ/yYKXHUBXF0BXHUBXKr/HSYKMwgBXCIh/wkKCf8mCiYKMwgi") << false;
        QTest::newRow("number beyond double read as infinity")
            << QByteArray::fromBase64("W1tbW1tbXVs1XV1dW10sW1tbW1tdXV1dXV0yZSsyMjIyMjIyMjIyMjIyMjIyMjIyMjIyXV1dXQ==")
            << true;
        QTest::newRow("control characters written back raw")
            << QByteArray::fromBase64("eyJNQUMiOiJuXHUwMDAxT1BcdTAwMDB4IiwiSVAiOiIxXHUwMDFmIn0=") << true;
    }
    void fuzzReproducers()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, success);
        bool ok = !success;
        // The size is passed along so that a NUL byte inside the input does not cut it short.
        const QVariant value = Json::parse(QString::fromUtf8(input.constData(), input.size()), ok);
        QCOMPARE(ok, success);
        bool written = false;
        const QByteArray text = Json::serialize(value, written);
        // Accepted input need not be writable: a number read as infinity is refused by the writer,
        // and there is then nothing to read back. Whatever is written must parse again.
        if (ok && written) {
            // Read back the way callers do: a raw NUL would end the text there.
            Json::parse(QString::fromUtf8(text), ok);
            QVERIFY(ok);
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
