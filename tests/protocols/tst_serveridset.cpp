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
        // Where it is among the ids, -1 when it is not.
        QTest::addColumn<int>("index");
        const QStringList ids { "UID1", "uid2", "", "caf\u00e9", "\u20ac1", "x y", "uid2" };
        QTest::newRow("known") << ids << QByteArray("UID1") << 0;
        // The same place each time: a listing that names a known id twice is told so.
        QTest::newRow("known twice") << ids << QByteArray("uid2") << 1;
        QTest::newRow("letter case differs") << ids << QByteArray("uid1") << -1;
        QTest::newRow("a prefix of a known id") << ids << QByteArray("UID") << -1;
        QTest::newRow("longer than a known id") << ids << QByteArray("UID12") << -1;
        QTest::newRow("empty id known") << ids << QByteArray("") << 2;
        QTest::newRow("Latin-1 byte") << ids << QByteArray("caf\xe9") << 3;
        // Never listed as such: a server's bytes are read as Latin-1.
        QTest::newRow("outside Latin-1") << ids << QString("\u20ac1").toUtf8() << -1;
        QTest::newRow("no ids") << QStringList() << QByteArray("UID1") << -1;
    }
    void lookups()
    {
        QFETCH(QStringList, ids);
        QFETCH(QByteArray, listed);
        QFETCH(int, index);
        const ServerIdSet set(ids);
        QCOMPARE(set.indexOf(listed.constData(), listed.size()), index);
        QCOMPARE(set.contains(listed.constData(), listed.size()), index >= 0);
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
            QVERIFY2(set.indexOf(id.constData(), id.size()) == (i < 5000 ? i : -1), id.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestServerIdSet)
#include "tst_serveridset.moc"
