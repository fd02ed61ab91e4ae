/*
 * Checks how table layouts, stored per account and folder, are turned into bytes and read back.
 * One group of tests fixes the exact bytes of a column record and compares whole tables after a
 * round trip; the other feeds the reader values that are cut short, carry huge counts or are
 * damaged. The helpers build predictable columns and a one-folder value whose byte offsets can be
 * worked out by hand, and the cuts and changed bytes rely on those offsets. A change to the stored
 * format therefore has to be followed in these sums too.
 */
#include "threadcputime.h"
#include "ui/common/folderinfo.h"

#include <QDataStream>
#include <QtTest>

namespace {
// Column i has uid "c<i>", position i and width 50 + i, and is visible when i is even: column 3 is
// "c3", 3, hidden, 53. As the values differ, a shifted or swapped record shows up.
QList<ColumnInfo> columns(int count)
{
    QList<ColumnInfo> list;
    for (int i = 0; i < count; ++i) {
        list << ColumnInfo(QStringLiteral("c%1").arg(i), i, i % 2 == 0, 50 + i);
    }
    return list;
}

// One account (7) with one folder ("inbox") holding `columnCount` columns.
QByteArray oneFolderValue(int columnCount)
{
    AccountsFolderInfoTable table;
    table[7][QStringLiteral("inbox")] = FolderInfo(4, Qt::DescendingOrder, columns(columnCount));
    return writeTableLayouts(table);
}

// Sorts its own copy, so that key lists compare equal whatever order the tables return them in.
template <typename T>
QList<T> sorted(QList<T> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A failing QCOMPARE returns only from this helper: the test is marked as failed, but its caller
// runs on.
void compareFolder(const FolderInfo& actual, const FolderInfo& expected)
{
    QCOMPARE(actual.sortColumn(), expected.sortColumn());
    QCOMPARE(actual.sortOrder(), expected.sortOrder());
    QCOMPARE(actual.columnInfoList(), expected.columnInfoList());
}
} // namespace

class TestFolderInfo : public QObject
{
    Q_OBJECT

private slots:
    void columnRecordBytes()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << ColumnInfo(QStringLiteral("subject"), 3, true, 150);
        QCOMPARE(bytes.size(), 27);
        // 4 bytes of length (0x0E = 14), 14 of UTF-16 text, 4 of position, 1 of visibility and 4
        // of width (0x96 = 150) make 27. Comparing with fixed bytes catches a format change that
        // writer and reader make together, which a round trip would miss.
        QCOMPARE(bytes, QByteArray::fromHex("0000000E" "0073 0075 0062 006A 0065 0063 0074" "00000003" "01" "00000096"));

        ColumnInfo read;
        QDataStream in(bytes);
        in >> read;
        QCOMPARE(read, ColumnInfo(QStringLiteral("subject"), 3, true, 150));
        QVERIFY(read.isValid());
        QVERIFY(!ColumnInfo().isValid());
        QVERIFY(ColumnInfo(QStringLiteral("date"), 9, true, 150).isValid());
    }

    void nullUid()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << ColumnInfo(QString(), 1, false, -20);
        // QDataStream writes a null string as the length FFFFFFFF, distinct from an empty one,
        // whose length is 0.
        QCOMPARE(bytes.left(4), QByteArray::fromHex("FFFFFFFF"));
        // Starts out with other values, so fields that were not read would be noticed.
        ColumnInfo read(QStringLiteral("x"), 0, true, 0);
        QDataStream in(bytes);
        in >> read;
        // The null uid alone makes the record invalid; the fields after it are still read, and the
        // width keeps its sign.
        QVERIFY(!read.isValid());
        QCOMPARE(read.width(), -20);
    }

    void twoAccountsRoundTrip()
    {
        // Includes the edge values that must survive: a negative account id, sort column -1 and a
        // folder without columns.
        AccountsFolderInfoTable table;
        table[1][QStringLiteral("inbox")] = FolderInfo(9, Qt::DescendingOrder, columns(11));
        table[1][QStringLiteral("sent")] = FolderInfo(-1, Qt::AscendingOrder, columns(3));
        table[-5][QStringLiteral("trash")] = FolderInfo(2, Qt::AscendingOrder, QList<ColumnInfo>());

        const AccountsFolderInfoTable read = readTableLayouts(writeTableLayouts(table));
        QCOMPARE(sorted(read.keys()), sorted(table.keys()));
        for (int account : table.keys()) {
            QCOMPARE(sorted(read[account].keys()), sorted(table[account].keys()));
            for (const QString& key : table[account].keys()) {
                compareFolder(read[account][key], table[account][key]);
            }
        }
    }

    void sameKeyTwiceKeepsTheLater()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // One account, id 3, two folders. The bytes are written by hand because a table cannot
        // hold the same key twice.
        out << qint32(1) << qint32(3) << qint32(2);
        out << QStringLiteral("inbox") << FolderInfo(1, Qt::AscendingOrder, columns(1));
        out << QStringLiteral("inbox") << FolderInfo(2, Qt::DescendingOrder, columns(2));
        const AccountsFolderInfoTable read = readTableLayouts(bytes);
        QCOMPARE(read[3].size(), 1);
        compareFolder(read[3][QStringLiteral("inbox")], FolderInfo(2, Qt::DescendingOrder, columns(2)));
    }

    // A value cut short keeps the records read before the cut.
    void truncated_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("columnsRead");
        // The sum is 38 bytes, where "inbox" takes 4 for its length and 5 * 2 for its text.
        const int header = 4 + 4 + 4 + 14 + 12; // counts and account id, key "inbox", sort and column count
        const int column = 4 + 4 + 4 + 1 + 4; // uid "cN", pos, visible, width
        QTest::newRow("after one column") << header + column << 1;
        QTest::newRow("after three columns") << header + 3 * column << 3;
        // The cut falls at 38 + 3 * 17 + 5 = 94, one byte into the text of the fourth uid. The
        // record already begun still counts, hence 4.
        QTest::newRow("inside the fourth column") << header + 3 * column + 5 << 4;
        QTest::newRow("right after the column count") << header << 0;
    }

    void truncated()
    {
        QFETCH(int, cut);
        QFETCH(int, columnsRead);
        const QByteArray whole = oneFolderValue(5);
        const AccountsFolderInfoTable read = readTableLayouts(whole.left(cut));
        QCOMPARE(read.size(), 1);
        const FolderInfo info = read[7][QStringLiteral("inbox")];
        QCOMPARE(info.sortColumn(), 4);
        QCOMPARE(info.columnInfoList().size(), columnsRead);
        // Stops at three because the fourth column, when present, was only partly read and its
        // content is not fixed.
        for (int i = 0; i < qMin(columnsRead, 3); ++i) {
            QCOMPARE(info.columnInfoList().at(i), columns(5).at(i));
        }
    }

    // Counts are never trusted: a huge count over a few bytes ends with the data.
    void hugeCounts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("accounts");
        // Announces 2147483647 accounts but holds only the id of the first, which is kept.
        QTest::newRow("accounts") << QByteArray::fromHex("7FFFFFFF00000001") << 1;
        QTest::newRow("folders") << QByteArray::fromHex("00000001000000017FFFFFFF") << 1;
        QTest::newRow("columns") << QByteArray::fromHex("000000010000000100000001" "000000020061"
                                                        "0000000000000000FFFFFFFF")
                                 << 1;
        QTest::newRow("negative count") << QByteArray::fromHex("80000000") << 0;
        // The length 7FFFFFFE is even, so it is not rejected as an odd one; only two bytes of text
        // follow it.
        QTest::newRow("string longer than the data") << QByteArray::fromHex("0000000100000001000000017FFFFFFE0061")
                                                     << 1;
    }

    void hugeCounts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, accounts);
        // The thread's CPU time: other work on the machine does not add to it.
        const qint64 start = threadCpuNs();
        const AccountsFolderInfoTable read = readTableLayouts(bytes);
        // The limit is one second, in nanoseconds.
        QVERIFY(threadCpuNs() - start < 1000000000);
        QCOMPARE(read.size(), accounts);
    }

    // A sort order that is neither ascending nor descending, or a string of odd
    // byte length, marks the value damaged: the layouts start from their defaults.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray badOrder = oneFolderValue(2);
        // The sort order fills bytes 30 to 33, high byte first, so index 33 turns the stored 1
        // (descending) into 7.
        badOrder[4 + 4 + 4 + 14 + 4 + 3] = 7; // low byte of the sort order
        QTest::newRow("sort order 7") << badOrder;
        QByteArray oddKey = oneFolderValue(2);
        // Bytes 12 to 15 hold the key length, 10 for "inbox". UTF-16 takes two bytes a character,
        // so 9 cannot be right.
        oddKey[4 + 4 + 4 + 3] = 9; // key length 9 bytes
        QTest::newRow("odd key length") << oddKey;
    }

    void damaged()
    {
        QFETCH(QByteArray, bytes);
        // Damage drops the whole table, unlike a cut, which keeps what was read before it.
        QVERIFY(readTableLayouts(bytes).isEmpty());
        QVERIFY(readTableLayouts(QByteArray()).isEmpty());
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestFolderInfo)
#include "tst_folderinfo.moc"
