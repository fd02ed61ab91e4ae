#pragma once

#include "qxt/qxtprivate.h"

#include <QAbstractTableModel>
#include <QChar>
#include <QFlags>
#include <QStringList>

class QIODevice;
class QTextCodec;
class QxtCsvModelPrivate;

// Rows of text fields read from and written to comma-separated text, with a check box per
// row in column 0. Reading puts an empty field in front of every line, so that the file's
// field n lands in column n; writing leaves column 0 out and writes only the ticked rows.
//
// Lives in the GUI thread; a worker may read it (and write it to a file) while nothing
// changes it.
class QxtCsvModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum QuoteOption {
        QuoteSingle = 1, // single quotes delimit quoted text
        QuoteDouble = 2, // double quotes delimit quoted text
        EscapeByDoubling = 4, // inside quotes, the quote written twice stands for itself
        EscapeByBackslash = 8, // inside quotes, a backslash takes the next character literally
        QuoteEveryOutputField = 16 // the writer quotes every field
    };
    Q_DECLARE_FLAGS(QuoteMode, QuoteOption)

    explicit QxtCsvModel(QObject* parent = nullptr);
    QxtCsvModel(QIODevice* file, QObject* parent = nullptr, bool withHeader = false, QChar separator = QLatin1Char(','));
    QxtCsvModel(const QString& filename, QObject* parent = nullptr, bool withHeader = false,
        QChar separator = QLatin1Char(','));
    ~QxtCsvModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& data, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int col, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int col, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool insertRow(int row, const QModelIndex& parent = QModelIndex());
    bool insertColumn(int col, const QModelIndex& parent = QModelIndex());
    bool removeRow(int row, const QModelIndex& parent = QModelIndex());
    bool removeColumn(int col, const QModelIndex& parent = QModelIndex());

    using QAbstractTableModel::setHeaderData;
    void setHeaderData(const QStringList& data);
    QVariant getValue(int row, int column, int role = Qt::DisplayRole) const;

    void setSource(QIODevice* file, bool withHeader = false, QChar separator = QLatin1Char(','),
        QTextCodec* codec = nullptr);
    void setSource(const QString& filename, bool withHeader = false, QChar separator = QLatin1Char(','),
        QTextCodec* codec = nullptr);
    // False when the device cannot be opened or a write fails.
    bool toCSV(QIODevice* file, bool withHeader = false, QChar separator = QLatin1Char(','),
        QTextCodec* codec = nullptr) const;
    bool toCSV(const QString& filename, bool withHeader = false, QChar separator = QLatin1Char(','),
        QTextCodec* codec = nullptr) const;

    QuoteMode quoteMode() const;
    void setQuoteMode(QuoteMode mode);

    bool setRowCheckState(int row, Qt::CheckState state);
    bool isRowChecked(int row) const;
    int checkedRowsCount() const;

public slots:
    void onClicked(const QModelIndex& index);

private:
    QxtPrivateInterface<QxtCsvModel, QxtCsvModelPrivate> qxt_d;
    friend class QxtCsvModelPrivate;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(QxtCsvModel::QuoteMode)
