#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Contact;
class QIODevice;

namespace ContactsImporter {
// Splits one record at the separator; quoted cells keep their separators and line breaks.
// The last two parameters are kept for the callers' sake and have no effect.
bool parseCSVString(QStringList* cells, const QString& line, const QString& separator,
    const QString& = QString(), bool* = nullptr);
// UTF-8, or the locale's codec when the line is not valid UTF-8.
QString toUnicodeString(const QByteArray& line);
} // namespace ContactsImporter

// Reads a contacts file of comma-separated values; the columns are found by the header's names.
class CsvContactsApi : public QObject
{
    Q_OBJECT

public:
    enum ColumnIndex { FirstName = 0, MiddleName, LastName, Email1, Email2, Email3 };

    explicit CsvContactsApi(QObject* parent = nullptr);

    // Appends a new record for every row with a primary e-mail; *hasContactsWithoutEmail is set
    // when a row had none. True when the whole file was read.
    bool parseCsvFile(const QString& path, QList<Contact*>* contacts, bool* hasContactsWithoutEmail);
    // The same from an open device, read from its current position.
    bool parseCsv(QIODevice* file, QList<Contact*>* contacts, bool* hasContactsWithoutEmail);

private:
    bool readColumnIndexes(const QString& header);
    void parseStrToContact(const QStringList& cells, Contact* contact) const;

    QHash<ColumnIndex, int> m_columns;
};
