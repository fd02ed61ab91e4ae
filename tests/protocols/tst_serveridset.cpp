#include "protocols/serveridset.h"

#include <QtTest>

// Looking a listed id up among the known ones, by the bytes the server sent.
class TestServerIdSet : public QObject
{
    Q_OBJECT

private slots:
    void lookups_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<bool>("found");
        const QStringList ids { "UID1", "uid2", "", "caf\u00e9", "\u20ac1", "x y", "uid2" };
        QTest::newRow("known") << ids << QByteArray("UID1") << true;
        QTest::newRow("known twice") << ids << QByteArray("uid2") << true;
        QTest::newRow("letter case differs") << ids << QByteArray("uid1") << false;
        QTest::newRow("a prefix of a known id") << ids << QByteArray("UID") << false;
        QTest::newRow("longer than a known id") << ids << QByteArray("UID12") << false;
        QTest::newRow("empty id known") << ids << QByteArray("") << true;
        QTest::newRow("Latin-1 byte") << ids << QByteArray("caf\xe9") << true;
        // Never listed as such: a server's bytes are read as Latin-1.
        QTest::newRow("outside Latin-1") << ids << QString("\u20ac1").toUtf8() << false;
        QTest::newRow("no ids") << QStringList() << QByteArray("UID1") << false;
    }
    void lookups()
    {
        QFETCH(QStringList, ids);
        QFETCH(QByteArray, listed);
        QFETCH(bool, found);
        const ServerIdSet set(ids);
        QCOMPARE(set.contains(listed.constData(), listed.size()), found);
        QCOMPARE(set.ids(), ids);
    }

    // Enough ids that searches run into one another and past the table's end.
    void manyIds()
    {
        QStringList ids;
        for (int i = 0; i < 5000; ++i) {
            ids << QStringLiteral("%1").arg(i * 7919, 8, 16, QLatin1Char('0'));
        }
        const ServerIdSet set(ids);
        for (int i = 0; i < 10000; ++i) {
            const QByteArray id = QByteArray::number(i * 7919, 16).rightJustified(8, '0');
            QVERIFY2(set.contains(id.constData(), id.size()) == (i < 5000), id.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestServerIdSet)
#include "tst_serveridset.moc"
