/*
 * Pins down the small text helpers by fixed inputs and results: joining numbers, hex digits,
 * finding an IPv4 address, naming socket errors, Base64 and copying bytes. Most tests are tables
 * in a _data method whose columns the test of the same name fetches by name and type, so the two
 * must change together. The random number test can only check the bounds.
 */
#include "share/tools/stringtool.h"

#include <QtTest>

#include <cstdlib>

class TestStringTool : public QObject
{
    Q_OBJECT

private slots:
    void join_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << QList<int> { 7 } << "7";
        QTest::newRow("three") << QList<int> { 1, 2, 3 } << "1,2,3";
        // 2147483647 is the largest 32-bit int, so the sign and the full width are both covered.
        QTest::newRow("negative and large") << QList<int> { -1, 2147483647 } << "-1,2147483647";
        QTest::newRow("empty") << QList<int>() << "";
    }
    void join()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QString, expected);
        QCOMPARE(StringTool::join(ids), expected);
    }

    void hexValue_data()
    {
        QTest::addColumn<char>("c");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << '0' << 0;
        QTest::newRow("9") << '9' << 9;
        QTest::newRow("a") << 'a' << 10;
        QTest::newRow("f") << 'f' << 15;
        QTest::newRow("A") << 'A' << 10;
        QTest::newRow("F") << 'F' << 15;
        // The neighbours of each range, and a byte above 0x7f (negative as a char).
        QTest::newRow("/") << '/' << -1;
        QTest::newRow(":") << ':' << -1;
        QTest::newRow("@") << '@' << -1;
        QTest::newRow("G") << 'G' << -1;
        QTest::newRow("`") << '`' << -1;
        QTest::newRow("g") << 'g' << -1;
        QTest::newRow("0xe1") << char(0xe1) << -1;
    }
    void hexValue()
    {
        QFETCH(char, c);
        QFETCH(int, expected);
        QCOMPARE(StringTool::hexValue(c), expected);
    }

    void cutIpAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("echo page") << "Current IP Address: 203.0.113.7\n"
                                   << "203.0.113.7";
        QTest::newRow("first of several") << "10.0.0.1 and 10.0.0.2"
                                          << "10.0.0.1";
        QTest::newRow("none") << "no address here"
                              << "";
        // 256 is no valid octet, but the search is not tied to the start of a number: it matches
        // from the second character and gives 56.1.1.1.
        QTest::newRow("octet above 255") << "256.1.1.1"
                                         << "56.1.1.1";
    }
    void cutIpAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StringTool::cutIpAddress(text), expected);
    }

    void socketErrorNames_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("-1") << -1 << "UnknownSocketError";
        QTest::newRow("0") << 0 << "ConnectionRefusedError";
        QTest::newRow("1") << 1 << "RemoteHostClosedError";
        QTest::newRow("2") << 2 << "HostNotFoundError";
        QTest::newRow("3") << 3 << "SocketAccessError";
        QTest::newRow("4") << 4 << "SocketResourceError";
        QTest::newRow("5") << 5 << "SocketTimeoutError";
        QTest::newRow("6") << 6 << "DatagramTooLargeError";
        QTest::newRow("7") << 7 << "NetworkError";
        QTest::newRow("8") << 8 << "AddressInUseError";
        QTest::newRow("9") << 9 << "SocketAddressNotAvailableError";
        QTest::newRow("10") << 10 << "UnsupportedSocketOperationError";
        QTest::newRow("11") << 11 << "UnfinishedSocketOperationError";
        QTest::newRow("12") << 12 << "ProxyAuthenticationRequiredError";
        QTest::newRow("13") << 13 << "SslHandshakeFailedError";
        QTest::newRow("14") << 14 << "ProxyConnectionRefusedError";
        QTest::newRow("15") << 15 << "ProxyConnectionClosedError";
        QTest::newRow("16") << 16 << "ProxyConnectionTimeoutError";
        QTest::newRow("17") << 17 << "ProxyNotFoundError";
        QTest::newRow("18") << 18 << "ProxyProtocolError";
        // Numbers outside the named range -1 to 18 give an empty string, on both sides.
        QTest::newRow("19") << 19 << "";
        QTest::newRow("-2") << -2 << "";
    }
    void socketErrorNames()
    {
        QFETCH(int, error);
        QFETCH(QString, expected);
        // The cast lets the table pass numbers for which the function has no name.
        QCOMPARE(socketError2Str(static_cast<QAbstractSocket::SocketError>(error)), expected);
    }

    void emailFromAddress()
    {
        QCOMPARE(emailFromAddressString(QStringLiteral("Ann <ann@x.org>")), QStringLiteral("ann@x.org"));
        QCOMPARE(emailFromAddressString(QStringLiteral("Ann")), QString());
    }

    void base64()
    {
        // The text is encoded as UTF-8 first: the two letters become the three bytes C3 A9 61,
        // which fill four Base64 characters exactly. "ab" has two bytes and so needs one "=" of
        // padding.
        QCOMPARE(StringTool::base64_string(QStringLiteral("\u00e9a")), QStringLiteral("w6lh"));
        QCOMPARE(StringTool::base64_string(QStringLiteral("ab")), QStringLiteral("YWI="));
    }

    void randomNumberStaysInRange()
    {
        for (int i = 0; i < 200; ++i) {
            // Both bounds are inclusive, giving seven possible values here; the call with 5 and 5
            // further down is the smallest range, with one value.
            const int n = StringTool::generateRandomNumber(-3, 3);
            QVERIFY(n >= -3 && n <= 3);
        }
        QCOMPARE(StringTool::generateRandomNumber(5, 5), 5);
    }

    void copyDataStopsAtZero()
    {
        // The explicit size 5 keeps the bytes after the zero in the source. Index 4 holds 'd'
        // there but must be zero in the copy, so the buffer spans the full source length while its
        // content ends at the first zero.
        char* copy = StringTool::copyData(QByteArray("ab\0cd", 5));
        QCOMPARE(QByteArray(copy), QByteArray("ab"));
        QCOMPARE(copy[4], '\0');
        // The caller owns the copy and releases it with free(), not delete[].
        std::free(copy);
        // Empty input still gives a buffer with a terminating zero, not a null pointer, so callers
        // may read it and must free it.
        copy = StringTool::copyData(QByteArray());
        QCOMPARE(copy[0], '\0');
        std::free(copy);
    }
};

QTEST_GUILESS_MAIN(TestStringTool)
#include "tst_stringtool.moc"
