/*
 * Parses separated text into lists of strings, presents them as a flat, editable Qt table, and
 * writes the ticked rows back as text. Loading ends in the device overload of setSource, which
 * scans the stream one character at a time inside a model reset. Field lists and check states are
 * parallel lists, so an operation that adds or removes rows must change both, along with the
 * running count of ticked rows. onClicked and setRowCheckState go through setData, where that
 * count follows each change of state. The quote mode steers both the parser and the writer, so it
 * must be chosen before either runs.
 */
#include "importexport/qxtcsvmodel.h"

#include "share/tools/log/logger.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace {
Log::Logger l("QxtCsvModel");

// Picks one quote character for the field, escapes it inside the text and wraps the result. Double
// quotes win when the field holds both kinds, and the single quotes then stay as they are. With
// the default mode, it's becomes 'it\'s', while a plain abc becomes "abc" because every field is
// quoted.
QString addCsvQuotes(QxtCsvModel::QuoteMode mode, QString field)
{
    bool addDoubleQuotes = (mode & QxtCsvModel::QuoteDouble) && field.contains(QLatin1Char('"'));
    bool addSingleQuotes = (mode & QxtCsvModel::QuoteSingle) && field.contains(QLatin1Char('\''));
    if ((mode & QxtCsvModel::QuoteEveryOutputField) && !addDoubleQuotes && !addSingleQuotes) {
        if (mode & QxtCsvModel::QuoteDouble) {
            addDoubleQuotes = true;
        } else if (mode & QxtCsvModel::QuoteSingle) {
            addSingleQuotes = true;
        }
    }
    if (!addDoubleQuotes && !addSingleQuotes) {
        return field;
    }
    const QString quote = addDoubleQuotes ? QStringLiteral("\"") : QStringLiteral("'");
    if (mode & QxtCsvModel::EscapeByBackslash) {
        // Backslashes must be doubled before the quotes are escaped; in the other order, the
        // backslash just put before a quote would itself be doubled and the quote would close the
        // field early on reading.
        field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        field.replace(quote, QLatin1Char('\\') + quote);
    } else {
        field.replace(quote, quote + quote);
    }
    return quote + field + quote;
}

bool endsLine(QChar ch)
{
    const QChar::Category category = ch.category();
    return category == QChar::Separator_Line || category == QChar::Separator_Paragraph
        || category == QChar::Other_Control;
}
} // namespace

// Holds the table's contents. csvData and checkStates always have the same length, and entry n of
// each describes row n.
class QxtCsvModelPrivate : public QxtPrivate<QxtCsvModel>
{
public:
    QList<QStringList> csvData;
    QStringList header;
    // Width reported to views, with the check column included. Rows may hold fewer fields than
    // this, so code that indexes into a row has to test the row's own size.
    int maxColumn = 0;
    // EscapeByDoubling is not in the default, so "a""b" is read as two quoted stretches in a row
    // and yields ab. With that option set it yields a"b.
    QxtCsvModel::QuoteMode quoteMode { QxtCsvModel::QuoteSingle | QxtCsvModel::QuoteDouble
        | QxtCsvModel::EscapeByBackslash | QxtCsvModel::QuoteEveryOutputField };
    QList<Qt::CheckState> checkStates;
    // Equals the number of Qt::Checked entries in checkStates; a partially checked row does not
    // count.
    int checkedCount = 0;

    // Rows that come from a source start ticked, so a loaded table is written out in full unless
    // somebody unticks rows. Rows made by insertRows start unticked.
    void appendRow(const QStringList& row)
    {
        csvData.append(row);
        checkStates.append(Qt::Checked);
        ++checkedCount;
    }
};

QxtCsvModel::QxtCsvModel(QObject* parent)
    : QAbstractTableModel(parent)
    , qxt_d(this)
{
}

// Parses at once, hence with the default quote mode. To read with another mode, construct the
// model empty, call setQuoteMode and then setSource.
QxtCsvModel::QxtCsvModel(QIODevice* file, QObject* parent, bool withHeader, QChar separator)
    : QAbstractTableModel(parent)
    , qxt_d(this)
{
    setSource(file, withHeader, separator);
}

QxtCsvModel::QxtCsvModel(const QString& filename, QObject* parent, bool withHeader, QChar separator)
    : QAbstractTableModel(parent)
    , qxt_d(this)
{
    setSource(filename, withHeader, separator);
}

QxtCsvModel::~QxtCsvModel() = default;

int QxtCsvModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a flat table have no children, so the answer must
    // be 0 there.
    return parent.isValid() ? 0 : qxt_d->csvData.count();
}

int QxtCsvModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : qxt_d->maxColumn;
}

QVariant QxtCsvModel::data(const QModelIndex& index, int role) const
{
    if (index.parent().isValid() || !index.isValid()) {
        return QVariant();
    }
    const int row = index.row();
    const int col = index.column();
    if (row < 0 || row >= qxt_d->csvData.count()) {
        return QVariant();
    }
    if (role == Qt::CheckStateRole) {
        // Only column 0 has a check state; an empty variant elsewhere keeps views from drawing a
        // box in the text columns.
        return col == 0 ? QVariant(static_cast<int>(qxt_d->checkStates.at(row))) : QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::UserRole) {
        const QStringList& fields = qxt_d->csvData.at(row);
        // A row shorter than the table falls through to the empty variant instead of reading past
        // its end.
        if (col >= 0 && col < fields.size()) {
            return fields.at(col);
        }
    }
    return QVariant();
}

QVariant QxtCsvModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < qxt_d->header.count()
        && (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::UserRole)) {
        return qxt_d->header.at(section);
    }
    // Sections without a title of their own get Qt's default header, which is the section number
    // counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

void QxtCsvModel::setSource(const QString& filename, bool withHeader, QChar separator, QTextCodec* codec)
{
    // The file can be a local object because the overload reads it to the end and closes it before
    // returning.
    QFile src(filename);
    setSource(&src, withHeader, separator, codec);
}

void QxtCsvModel::setSource(QIODevice* file, bool withHeader, QChar separator, QTextCodec* codec)
{
    QxtCsvModelPrivate* d = qxt_d.get();
    beginResetModel();
    // True once lines count as data. With a header wanted, the first line goes to the header and
    // flips this flag.
    bool headerSet = !withHeader;
    if (!file->isOpen()) {
        file->open(QIODevice::ReadOnly);
    }
    // Without a header line in the source, the previous header stays in place, so the width starts
    // from its size. Otherwise it is built up from the lines read.
    d->maxColumn = withHeader ? 0 : d->header.size();
    d->csvData.clear();
    d->checkStates.clear();
    d->checkedCount = 0;

    QStringList row;
    QString field;
    QChar ch;
    QChar buffer;
    bool buffered = false;
    bool readCR = false;
    QTextStream stream(file);
    if (codec) {
        stream.setCodec(codec);
    } else {
        stream.setAutoDetectUnicode(true);
    }
    // Completes the current line: the pending field is added, the row is stored as header or data,
    // and the width grows if needed. The line a,b gives three entries (an empty one, a and b), so
    // maxColumn becomes at least 3.
    auto finishLine = [&] {
        row << field;
        field.clear();
        if (headerSet) {
            d->appendRow(row);
        } else {
            d->header = row;
            headerSet = true;
        }
        d->maxColumn = qMax(d->maxColumn, row.size());
        row.clear();
    };
    // The buffered test keeps a character read ahead after a closing quote from being lost when it
    // was the last one in the stream.
    while (buffered || !stream.atEnd()) {
        if (buffered) {
            ch = buffer;
            buffered = false;
        } else {
            stream >> ch;
        }
        // CR LF is one line break: the CR has already finished the line, so the LF right after it
        // is dropped. Without this, such files would gain an additional row after each line.
        if (ch == QLatin1Char('\n') && readCR) {
            readCR = false;
            continue;
        }
        readCR = false;
        if (endsLine(ch)) {
            readCR = ch == QLatin1Char('\r');
            finishLine();
        } else if ((d->quoteMode & QuoteDouble && ch == QLatin1Char('"'))
            || (d->quoteMode & QuoteSingle && ch == QLatin1Char('\''))) {
            // Inside quotes, separators and line breaks are ordinary text, and only the same kind
            // of quote ends the stretch. The field is not finished here, so text before and after
            // the quotes joins it: a"b"c reads as abc. If the stream ends before the closing
            // quote, the text read so far is kept.
            const QChar quote = ch;
            while (!stream.atEnd()) {
                stream >> ch;
                if ((d->quoteMode & EscapeByBackslash) && ch == QLatin1Char('\\')) {
                    if (stream.atEnd()) {
                        break;
                    }
                    stream >> ch;
                    field += ch;
                } else if (ch == quote) {
                    if ((d->quoteMode & EscapeByDoubling) && !stream.atEnd()) {
                        // One character of lookahead tells a doubled quote from a closing one.
                        // Anything else, such as the comma in "a", is handed back to the outer
                        // loop through buffer.
                        stream >> buffer;
                        if (buffer == quote) {
                            field += ch;
                            continue;
                        }
                        buffered = true;
                    }
                    break;
                } else {
                    field += ch;
                }
            }
        } else if (ch == separator) {
            // The row is empty only at the first separator of a line, so the blank entry for
            // column 0 is added once.
            if (row.isEmpty()) {
                row << QString(); // the check column
            }
            row << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // The last line may lack a line break; finishLine has not run for it, so it is stored here.
    if (!field.isEmpty()) {
        row << field;
    }
    if (!row.isEmpty()) {
        if (headerSet) {
            d->appendRow(row);
        } else {
            d->header = row;
        }
        d->maxColumn = qMax(d->maxColumn, row.size());
    }
    // The device is closed even if the caller had opened it.
    file->close();
    endResetModel();
}

void QxtCsvModel::setHeaderData(const QStringList& data)
{
    qxt_d->header = data;
    emit headerDataChanged(Qt::Horizontal, 0, data.count());
}

bool QxtCsvModel::setData(const QModelIndex& index, const QVariant& data, int role)
{
    if (index.parent().isValid()) {
        return false;
    }
    QxtCsvModelPrivate* d = qxt_d.get();
    const int row = index.row();
    const int col = index.column();
    // An invalid index has row and column -1 and fails this test, so the list accesses below stay
    // in range.
    const bool inside = row >= 0 && col >= 0 && row < rowCount() && col < columnCount();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::UserRole) {
        if (!inside) {
            return false;
        }
        QStringList& fields = d->csvData[row];
        // Short rows are padded up to the edited column. The width needs no update, since col is
        // already known to be below it.
        while (fields.size() <= col) {
            fields.append(QString());
        }
        fields[col] = data.toString();
        emit dataChanged(index, index);
        return true;
    }
    if (role == Qt::CheckStateRole && col == 0) {
        if (!inside) {
            return false;
        }
        const auto state = static_cast<Qt::CheckState>(data.toInt());
        const Qt::CheckState old = d->checkStates.at(row);
        // Only a step into or out of Qt::Checked moves the count. Setting the same state twice, or
        // going from unchecked to partially checked, leaves it alone.
        if (state == Qt::Checked && old != Qt::Checked) {
            ++d->checkedCount;
        } else if (old == Qt::Checked && state != Qt::Checked) {
            --d->checkedCount;
        }
        d->checkStates[row] = state;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

bool QxtCsvModel::insertRow(int row, const QModelIndex& parent)
{
    return insertRows(row, 1, parent);
}

bool QxtCsvModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1) {
        return false;
    }
    QxtCsvModelPrivate* d = qxt_d.get();
    // A position past the end means appending. It is clamped before beginInsertRows so that views
    // are told the real range.
    if (row > d->csvData.size()) {
        row = d->csvData.size();
    }
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // New rows have no fields at all; data() gives empty variants for them until setData pads
        // them. They are unticked, so checkedCount stays as it is.
        d->csvData.insert(row, QStringList());
        d->checkStates.insert(row, Qt::Unchecked);
    }
    endInsertRows();
    return true;
}

bool QxtCsvModel::removeRow(int row, const QModelIndex& parent)
{
    return removeRows(row, 1, parent);
}

bool QxtCsvModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1) {
        return false;
    }
    QxtCsvModelPrivate* d = qxt_d.get();
    if (row >= d->csvData.size()) {
        return false;
    }
    // Trims the count to the rows that exist: with 5 rows, removing 10 from row 3 removes 2, and
    // views are told 3 to 4.
    count = qMin(count, d->csvData.size() - row);
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The following rows move down after each removal, so the same index is used every time.
        d->csvData.removeAt(row);
        if (d->checkStates.takeAt(row) == Qt::Checked) {
            --d->checkedCount;
        }
    }
    endRemoveRows();
    return true;
}

bool QxtCsvModel::insertColumn(int col, const QModelIndex& parent)
{
    return insertColumns(col, 1, parent);
}

bool QxtCsvModel::insertColumns(int col, int count, const QModelIndex& parent)
{
    if (parent.isValid() || col < 0 || count < 1) {
        return false;
    }
    QxtCsvModelPrivate* d = qxt_d.get();
    beginInsertColumns(parent, col, col + count - 1);
    auto insertInto = [col, count](QStringList& list) {
        while (list.size() <= col) {
            list.append(QString());
        }
        for (int i = 0; i < count; ++i) {
            list.insert(col, QString());
        }
    };
    for (QStringList& fields : d->csvData) {
        insertInto(fields);
    }
    // The header is shifted along with the rows so that titles stay above their columns.
    insertInto(d->header);
    d->maxColumn += count;
    endInsertColumns();
    return true;
}

bool QxtCsvModel::removeColumn(int col, const QModelIndex& parent)
{
    return removeColumns(col, 1, parent);
}

bool QxtCsvModel::removeColumns(int col, int count, const QModelIndex& parent)
{
    if (parent.isValid() || col < 0 || count < 1) {
        return false;
    }
    QxtCsvModelPrivate* d = qxt_d.get();
    if (col >= d->maxColumn) {
        return false;
    }
    count = qMin(count, d->maxColumn - col);
    beginRemoveColumns(parent, col, col + count - 1);
    auto removeFrom = [col, count](QStringList& list) {
        // Rows can be shorter than the table, so the loop also stops at the end of the list. A row
        // of 2 fields loses one when 3 columns are removed from column 1.
        for (int i = 0; i < count && col < list.size(); ++i) {
            list.removeAt(col);
        }
    };
    for (QStringList& fields : d->csvData) {
        removeFrom(fields);
    }
    removeFrom(d->header);
    // The width drops by the removed columns and is not measured again, so it may stay larger than
    // the longest remaining row.
    d->maxColumn -= count;
    endRemoveColumns();
    return true;
}

bool QxtCsvModel::toCSV(const QString& filename, bool withHeader, QChar separator, QTextCodec* codec) const
{
    QFile dest(filename);
    return toCSV(&dest, withHeader, separator, codec);
}

bool QxtCsvModel::toCSV(QIODevice* dest, bool withHeader, QChar separator, QTextCodec* codec) const
{
    const QxtCsvModelPrivate* d = qxt_d.get();
    const int rows = rowCount();
    const int cols = columnCount();
    // Only a device opened here is truncated; one that is already open is written as it stands.
    if (!dest->isOpen() && !dest->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        l.error(this) << "Cannot open the file to write:" << dest->errorString();
        return false;
    }
    QTextStream stream(dest);
    if (codec) {
        stream.setCodec(codec);
    }
    // Starts at 1 to leave out the check column. value() gives an empty string past the end of a
    // short row, so every line has the same number of fields: with 3 columns, a row holding just a
    // is written as "a","" in the default mode.
    auto writeLine = [&](const QStringList& fields) {
        QStringList out;
        for (int col = 1; col < cols; ++col) {
            out << addCsvQuotes(d->quoteMode, fields.value(col));
        }
        stream << out.join(separator) << QLatin1Char('\n');
    };
    if (withHeader) {
        writeLine(d->header);
    }
    for (int row = 0; row < rows; ++row) {
        // Partially checked rows are left out too. The header line does not depend on any check
        // state.
        if (d->checkStates.at(row) == Qt::Checked) {
            writeLine(d->csvData.at(row));
        }
    }
    // Text passes through two buffers, so the stream is flushed into the device first and the file
    // after it. Errors such as a full disk may only show at these points.
    stream.flush();
    bool ok = stream.status() == QTextStream::Ok;
    if (auto* file = qobject_cast<QFileDevice*>(dest)) {
        // flush() stands first in the condition so that it runs even when the stream has already
        // failed.
        ok = file->flush() && ok && file->error() == QFileDevice::NoError;
    }
    dest->close();
    if (!ok) {
        l.error(this) << "Failed to write the table:" << dest->errorString();
    }
    return ok;
}

Qt::ItemFlags QxtCsvModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    if (index.column() == 0) {
        result |= Qt::ItemIsUserCheckable;
    }
    return result;
}

QVariant QxtCsvModel::getValue(int row, int column, int role) const
{
    // index() returns an invalid index for a position outside the table, which turns into an empty
    // variant here.
    const QModelIndex idx = index(row, column);
    return idx.isValid() ? data(idx, role) : QVariant();
}

QxtCsvModel::QuoteMode QxtCsvModel::quoteMode() const
{
    return qxt_d->quoteMode;
}

void QxtCsvModel::setQuoteMode(QuoteMode mode)
{
    // Rows already loaded are not parsed again; the mode applies from the next setSource or toCSV.
    qxt_d->quoteMode = mode;
}

bool QxtCsvModel::setRowCheckState(int row, Qt::CheckState state)
{
    // Needs at least one column: while the width is 0, the index is invalid even for an existing
    // row, and the call returns false.
    const QModelIndex idx = index(row, 0);
    return idx.isValid() && setData(idx, static_cast<int>(state), Qt::CheckStateRole);
}

bool QxtCsvModel::isRowChecked(int row) const
{
    const QModelIndex idx = index(row, 0);
    return idx.isValid() && qxt_d->checkStates.at(row) == Qt::Checked;
}

int QxtCsvModel::checkedRowsCount() const
{
    return qxt_d->checkedCount;
}

void QxtCsvModel::onClicked(const QModelIndex& index)
{
    if (index.column() != 0 || !index.isValid()) {
        return;
    }
    const bool checked = isRowChecked(index.row());
    l.warn(this) << "void QxtCsvModel::onClicked(const QModelIndex &)" << (checked ? 2 : 0);
    // A partially checked row counts as not checked, so a click ticks it.
    setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
