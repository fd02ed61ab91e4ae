// Contact CSV files of the account export folder: whatever is read keeps its invariants
// (one check state per row, the ticked count), and a table of at least two fields per
// row written out and read back (in UTF-8) gives the same fields.
#include "fuzzsupport.h"
#include "importexport/qxtcsvmodel.h"

#include <QBuffer>
#include <QTextCodec>

namespace {
// The fields as text that survives the file's encoding (unpaired surrogates of a
// UTF-16 or UTF-32 input do not).
QList<QStringList> fieldsOf(const QxtCsvModel& model, int columns)
{
    QList<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (int col = 1; col < columns; ++col) {
            fields << QString::fromUtf8(model.getValue(row, col).toString().toUtf8());
        }
        rows << fields;
    }
    return rows;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input = FuzzSupport::bytes(data, size);
    QBuffer source(&input);
    QxtCsvModel read;
    read.setSource(&source, size > 0 && data[0] & 1, QLatin1Char(','), nullptr);
    int checked = 0;
    for (int row = 0; row < read.rowCount(); ++row) {
        checked += read.isRowChecked(row) ? 1 : 0;
    }
    if (checked != read.checkedRowsCount() || checked != read.rowCount()) {
        std::abort();
    }
    const int columns = read.columnCount();
    if (columns < 3) {
        return 0;
    }
    QBuffer written;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    if (!read.toCSV(&written, false, QLatin1Char(','), utf8)) {
        std::abort();
    }
    QByteArray bytes = written.data();
    QBuffer again(&bytes);
    QxtCsvModel back;
    back.setSource(&again, false, QLatin1Char(','), utf8);
    if (fieldsOf(back, columns) != fieldsOf(read, columns)) {
        std::abort();
    }
    return 0;
}
