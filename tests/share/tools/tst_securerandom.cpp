/*
 * Checks what can be told of random bytes and strings from outside: their length, the success
 * flag, the letters used, and that two longer draws differ. The seeding calls are only run,
 * followed by a draw.
 */
#include "share/tools/securerandom.h"

#include <QtTest>

using BrevantMail::SecureRandom;

class TestSecureRandom : public QObject
{
    Q_OBJECT

private slots:
    void lengthAndDifference_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("32") << 32;
        QTest::newRow("100000") << 100000;
    }
    void lengthAndDifference()
    {
        QFETCH(int, n);
        bool ok = false;
        const QByteArray a = SecureRandom::getSecureRandomData(n, &ok);
        QVERIFY(ok);
        QCOMPARE(a.size(), n);
        const QByteArray b = SecureRandom::getRandomData(n, &ok);
        QVERIFY(ok);
        QCOMPARE(b.size(), n);
        // Short draws may be equal by chance, and those of length 0 are bound to be; at 32 bytes
        // that no longer matters.
        if (n >= 32) {
            QVERIFY(a != SecureRandom::getSecureRandomData(n));
            QVERIFY(b != SecureRandom::getRandomData(n));
            QVERIFY(a != QByteArray(n, '\0'));
        }
    }

    void negativeCountFails()
    {
        // Starts as true, so the check below proves that the failing call cleared it.
        bool ok = true;
        QVERIFY(SecureRandom::getSecureRandomData(-1, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void randomString()
    {
        const char alphabet[] = "ab";
        const QString s = SecureRandom::generateRandomString(alphabet, 64);
        QCOMPARE(s.size(), 64);
        // Each of the two letters is expected somewhere among 64 draws.
        QVERIFY(s.contains('a') && s.contains('b'));
        QCOMPARE(s.count('a') + s.count('b'), 64);
        QVERIFY(SecureRandom::generateRandomString("", 5).isEmpty());
    }

    void seedingRuns()
    {
        SecureRandom::secureInitOpensslRand();
        SecureRandom::secureInitQrand();
        QCOMPARE(SecureRandom::getRandomData(16).size(), 16);
    }
};

QTEST_GUILESS_MAIN(TestSecureRandom)
#include "tst_securerandom.moc"
