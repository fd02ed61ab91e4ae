/*
 * Checks the CSV model on its own: how it quotes and reads text, how ticks decide which rows are
 * written, and how rows and columns are added and removed. Small helpers build a table, write it
 * to memory, load text and turn the model back into plain lists. Column 0 holds the check boxes
 * and is not written, so the fields of a file begin at column 1.
 */
#include "importexport/qxtcsvmodel.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Rows = QList<QStringList>;

// A failed write yields a marker text that differs from each expected file, so the comparison in
// the test fails visibly.
QByteArray write(const QxtCsvModel& model, bool header = true)
{
    QBuffer buffer;
    const bool ok = model.toCSV(&buffer, header, QLatin1Char(','), nullptr);
    return ok ? buffer.data() : QByteArray("<failed>");
}

// QBuffer needs an array it may change, hence the copy. Both end with this function, so the model
// has to read everything within setSource().
void load(QxtCsvModel* model, const QByteArray& text, bool header)
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    model->setSource(&buffer, header, QLatin1Char(','), nullptr);
}

// Cells without a value become empty strings here, so each row has as many entries as the model
// has columns, the check column included.
Rows rowsOf(const QxtCsvModel& model)
{
    Rows rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (int col = 0; col < model.columnCount(); ++col) {
            fields << model.getValue(row, col).toString();
        }
        rows << fields;
    }
    return rows;
}

// A table as the export's contacts page builds it: check column plus the fields, all ticked.
void fill(QxtCsvModel* model, const QStringList& header, const Rows& rows)
{
    // The header counts the check column, so field 0 of a row goes to column 1. A row with fewer
    // fields than the header is filled up with empty strings, as value() returns one past the end.
    model->insertColumns(0, header.size());
    model->setHeaderData(header);
    for (const QStringList& fields : rows) {
        const int row = model->rowCount();
        model->insertRow(row);
        model->setRowCheckState(row, Qt::Checked);
        for (int col = 1; col < header.size(); ++col) {
            model->setData(model->index(row, col), fields.value(col - 1), Qt::EditRole);
        }
    }
}

} // namespace

class TestQxtCsvModel : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void reading_data();
    void reading();
    void onlyTickedRowsAreWritten();
    void checkStatesAndStructure();
    void writeFailureIsReported();
};

void TestQxtCsvModel::roundTrip_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("written"); // the field as the file holds it
    QTest::newRow("plain") << "Ann" << QByteArray("\"Ann\"");
    QTest::newRow("empty") << "" << QByteArray("\"\"");
    QTest::newRow("comma") << "Smith, Ann" << QByteArray("\"Smith, Ann\"");
    // Line breaks are written as they are. Only the enclosing quotes tell the reader that the row
    // goes on.
    QTest::newRow("line breaks") << "a\nb\r\nc" << QByteArray("\"a\nb\r\nc\"");
    QTest::newRow("double quote") << "say \"hi\"" << QByteArray("\"say \\\"hi\\\"\"");
    // A field with a single quote and no double one is enclosed in single quotes, and its own
    // quote is escaped. If both kinds occur, double quotes enclose the field and only the double
    // ones inside are escaped.
    QTest::newRow("single quote") << "O'Brien" << QByteArray("'O\\'Brien'");
    QTest::newRow("both quotes") << "it's \"x\"" << QByteArray("\"it's \\\"x\\\"\"");
    // Each backslash is doubled. Otherwise the last one would escape the closing quote and the
    // field would not end there.
    QTest::newRow("backslashes") << "C:\\dir\\" << QByteArray("\"C:\\\\dir\\\\\"");
    QTest::newRow("tab") << "a\tb" << QByteArray("\"a\tb\"");
    QTest::newRow("non-ascii") << QString::fromUtf8("J\xc3\xbcrgen \xe2\x82\xac") << QByteArray("\"J\xc3\xbcrgen \xe2\x82\xac\"");
}

// A contact's fields survive "contacts.csv" whatever they hold.
void TestQxtCsvModel::roundTrip()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, written);
    QxtCsvModel out;
    fill(&out, { QString(), QStringLiteral("Email Home"), QStringLiteral("Notes") },
        { { QStringLiteral("a@example.org"), field } });
    const QByteArray file = write(out);
    QCOMPARE(file, QByteArray("\"Email Home\",\"Notes\"\n\"a@example.org\",") + written + "\n");

    QxtCsvModel in;
    // The model starts with 18 columns, and loading has to replace them: the row read back has
    // just the check column and two fields.
    in.insertColumns(0, 18);
    load(&in, file, true);
    QCOMPARE(in.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Email Home"));
    QCOMPARE(rowsOf(in), Rows({ { QString(), QStringLiteral("a@example.org"), field } }));
    QCOMPARE(in.checkedRowsCount(), 1);
}

// The expected lists hold only cells that have a value. Where a line has a separator, the leading
// "" is the check column; a line without one gives a single value and no leading "".
void TestQxtCsvModel::reading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Rows>("rows");
    QTest::newRow("two fields") << QByteArray("\"a\",\"b\"\n") << Rows({ { "", "a", "b" } });
    QTest::newRow("no final line end") << QByteArray("\"a\",\"b\"") << Rows({ { "", "a", "b" } });
    QTest::newRow("escapes") << QByteArray("'O\\'Brien',\"x\\\"y\"") << Rows({ { "", "O'Brien", "x\"y" } });
    QTest::newRow("CR LF is one line end") << QByteArray("a,b\r\nc,d\r\n") << Rows({ { "", "a", "b" }, { "", "c", "d" } });
    QTest::newRow("lone CR and LF") << QByteArray("a,b\rc,d\ne,f") << Rows({ { "", "a", "b" }, { "", "c", "d" }, { "", "e", "f" } });
    QTest::newRow("blank line") << QByteArray("a,b\n\nc,d\n") << Rows({ { "", "a", "b" }, { "" }, { "", "c", "d" } });
    QTest::newRow("tab ends the line") << QByteArray("a\tb\n") << Rows({ { "a" }, { "b" } });
    QTest::newRow("no separator") << QByteArray("alone\n") << Rows({ { "alone" } });
    QTest::newRow("text after closing quote") << QByteArray("\"a\"b,c") << Rows({ { "", "ab", "c" } });
    // Without a closing quote, the comma and the line break count as text, so the rest of the
    // input becomes one field.
    QTest::newRow("unclosed quote swallows the rest") << QByteArray("\"a,b\nc") << Rows({ { "a,b\nc" } });
    QTest::newRow("backslash at the end") << QByteArray("\"a\\") << Rows({ { "a" } });
    // The length is given because the constructor would otherwise stop at the NUL: a,b and c,d
    // with the NUL between them make 7 bytes.
    QTest::newRow("NUL ends the line") << QByteArray("a,b\0c,d", 7) << Rows({ { "", "a", "b" }, { "", "c", "d" } });
}

void TestQxtCsvModel::reading()
{
    QFETCH(QByteArray, text);
    QFETCH(Rows, rows);
    QxtCsvModel model;
    load(&model, text, false);
    Rows read;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (int col = 0; col < model.columnCount(); ++col) {
            // Skipping cells without a value tells a short row from one with empty fields, which
            // rowsOf() cannot do.
            const QVariant value = model.getValue(row, col);
            if (value.isValid()) {
                fields << value.toString();
            }
        }
        read << fields;
        // Every row read is ticked, the last one without line end too.
        QCOMPARE(model.data(model.index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    QCOMPARE(read, rows);
    QCOMPARE(model.checkedRowsCount(), rows.size());
}

void TestQxtCsvModel::onlyTickedRowsAreWritten()
{
    QxtCsvModel model;
    fill(&model, { QString(), QStringLiteral("E") }, { { "r0" }, { "r1" }, { "r2" } });
    // Unticking the middle row must leave out that row alone. With no row ticked, the header is
    // still written.
    model.setRowCheckState(1, Qt::Unchecked);
    QCOMPARE(write(model), QByteArray("\"E\"\n\"r0\"\n\"r2\"\n"));
    QCOMPARE(write(model, false), QByteArray("\"r0\"\n\"r2\"\n"));
    for (int row = 0; row < 3; ++row) {
        model.setRowCheckState(row, Qt::Unchecked);
    }
    QCOMPARE(write(model), QByteArray("\"E\"\n"));
}

void TestQxtCsvModel::checkStatesAndStructure()
{
    QxtCsvModel model;
    model.insertColumns(0, 3);
    QVERIFY(model.insertRows(0, 3));
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(model.data(model.index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }
    QVERIFY(model.setRowCheckState(1, Qt::Checked));
    // Ticking a ticked row again must not raise the count, as it counts rows and not calls.
    QVERIFY(model.setRowCheckState(1, Qt::Checked));
    QCOMPARE(model.checkedRowsCount(), 1);
    QVERIFY(model.setRowCheckState(2, Qt::Checked));
    // A partial tick counts as none: with rows 1 and 2 ticked the count was 2, and now it is 1.
    QVERIFY(model.setRowCheckState(1, Qt::PartiallyChecked));
    QCOMPARE(model.checkedRowsCount(), 1);
    QVERIFY(!model.setRowCheckState(3, Qt::Checked));
    QVERIFY(!model.isRowChecked(-1));

    // Only column 0 can carry a tick. Setting one elsewhere is refused, and so are cells and rows
    // outside the table.
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.setData(model.index(0, 1), 1, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(5, 1), QStringLiteral("x")));
    QVERIFY(!model.getValue(9, 9).isValid());

    // A click in the check column flips the tick of row 0, which makes two ticked rows together
    // with row 2.
    model.onClicked(model.index(0, 0));
    QVERIFY(model.isRowChecked(0));
    QCOMPARE(model.checkedRowsCount(), 2);
    // Removing rows drops their ticks; a count past the end is cut.
    QVERIFY(model.removeRows(1, 10));
    // Of three rows only row 0 is left. The ticked row 2 went with the others, so the count falls
    // from 2 to 1.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.checkedRowsCount(), 1);
    QVERIFY(!model.removeRows(1, 1));

    // The value moves with its column: two columns inserted at 1 shift it from 2 to 4. Removing
    // nine from 1 then takes the four that exist and leaves the check column.
    QVERIFY(model.setData(model.index(0, 2), QStringLiteral("c")));
    QVERIFY(model.insertColumns(1, 2));
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.getValue(0, 4).toString(), QStringLiteral("c"));
    QVERIFY(model.removeColumns(1, 9));
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.removeColumns(1, 1));
}

void TestQxtCsvModel::writeFailureIsReported()
{
    QxtCsvModel model;
    fill(&model, { QString(), QStringLiteral("E") }, { { "r0" } });
    // The two paths fail at different points. The first cannot be opened at all, while /dev/full
    // on Linux opens normally and refuses the data for lack of space, so checking only the opening
    // would miss it.
    QVERIFY(!model.toCSV(QStringLiteral("/nonexistent-folder/contacts.csv"), true));
    QVERIFY(!model.toCSV(QStringLiteral("/dev/full"), true));
}

QTEST_GUILESS_MAIN(TestQxtCsvModel)
#include "tst_qxtcsvmodel.moc"
