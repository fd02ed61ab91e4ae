/*
 * Reads comma-separated contacts in two stages. The header line fills m_columns, which maps each
 * known field to its cell position; every later record is then split and its cells looked up
 * through that map. The header must therefore be read before any row. Physical lines are joined
 * into one record while a quote is open, and only rows with a primary e-mail reach the caller's
 * list.
 */
#include "contactsimport/csvcontactsapi.h"

#include "database/contact.h"
#include "share/tools/log/logger.h"

#include <QFile>
#include <QTextCodec>

namespace {
Log::Logger l("CsvContactsApi");

const char kParseSignature[] = "bool CsvContactsApi::parseCsvFile(const QString &, QList<Contact *> *, bool *)";
const char kHeaderSignature[] = "bool CsvContactsApi::readColumnIndexes(const QString &)";

// These names are compared with a header cell already put in lower case, so an entry with a
// capital letter would never match.
const char* const kHeaderFirstName[] = { "first name", "given name", "first" };
const char* const kHeaderMiddleName[] = { "middle name", "additional name", "middle" };
const char* const kHeaderLastName[] = { "last name", "family name", "last" };
const char* const kHeaderEmail1[] = { "e-mail address", "e-mail 1 - value", "primary email", "email" };
const char* const kHeaderEmail2[] = { "e-mail 2 address", "e-mail 2 - value", "secondary email", "alternate email 1" };
const char* const kHeaderAlternateEmail2[] = { "e-mail 3 address", "e-mail 3 - value", "alternate email 2" };

// N is deduced from the array, so lists of different lengths need no separate count.
template <size_t N>
bool isOneOf(const QString& name, const char* const (&names)[N])
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

// Leaves *column untouched when it returns false, so the caller must test the result first.
bool columnOfHeader(const QString& name, CsvContactsApi::ColumnIndex* column)
{
    if (isOneOf(name, kHeaderFirstName)) {
        *column = CsvContactsApi::FirstName;
    } else if (isOneOf(name, kHeaderMiddleName)) {
        *column = CsvContactsApi::MiddleName;
    } else if (isOneOf(name, kHeaderLastName)) {
        *column = CsvContactsApi::LastName;
    } else if (isOneOf(name, kHeaderEmail1)) {
        *column = CsvContactsApi::Email1;
    } else if (isOneOf(name, kHeaderEmail2)) {
        *column = CsvContactsApi::Email2;
    } else if (isOneOf(name, kHeaderAlternateEmail2)) {
        *column = CsvContactsApi::Email3;
    } else {
        return false;
    }
    return true;
}

// An odd count means that a quoted cell is still open. A doubled quote inside a cell adds two and
// does not disturb the test.
bool hasOddQuotes(const QString& text)
{
    return text.count(QLatin1Char('"')) % 2 != 0;
}
} // namespace

namespace ContactsImporter {

// Appends to *cells without clearing it, so callers pass an empty list. False comes only from an
// empty line or separator.
bool parseCSVString(QStringList* cells, const QString& line, const QString& separator, const QString&, bool*)
{
    if (line.isEmpty() || separator.isEmpty()) {
        return false;
    }
    QString record = line;
    // Only the record's own line ending goes, LF first and then the CR before it; line breaks
    // inside quoted cells stay.
    if (record.endsWith(QLatin1Char('\n'))) {
        record.chop(1);
        if (record.endsWith(QLatin1Char('\r'))) {
            record.chop(1);
        }
    }
    const QStringList parts = record.split(separator, Qt::KeepEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        QString cell = parts.at(i);
        // Puts back together a cell that the split cut at a quoted separator. For "Lee, Ann",x the
        // first part holds one quote, so the second is joined to it and the count becomes even; x
        // stays a cell of its own. Advancing i here keeps the joined parts from being taken again,
        // and an unclosed quote takes in all the remaining parts.
        while (hasOddQuotes(cell) && i + 1 < parts.size()) {
            cell += separator + parts.at(++i);
        }
        // A single quote character both starts and ends with itself; the size test leaves such a
        // cell as it is.
        if (cell.size() >= 2 && cell.startsWith(QLatin1Char('"')) && cell.endsWith(QLatin1Char('"'))) {
            cell = cell.mid(1, cell.size() - 2);
        }
        cells->append(cell);
    }
    return true;
}

// Called for one physical line at a time, so a file, or even one record, may mix lines read as
// UTF-8 with lines read in the locale's codec.
QString toUnicodeString(const QByteArray& line)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(line.constData(), line.size(), &state);
    if (state.invalidChars == 0) {
        return text;
    }
    return QTextCodec::codecForLocale()->toUnicode(line);
}

} // namespace ContactsImporter

CsvContactsApi::CsvContactsApi(QObject* parent)
    : QObject(parent)
{ }

bool CsvContactsApi::parseCsvFile(const QString& path, QList<Contact*>* contacts, bool* hasContactsWithoutEmail)
{
    *hasContactsWithoutEmail = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        l.error(this) << kParseSignature << "Failed to open CSV file:" << path;
        return false;
    }
    return parseCsv(&file, contacts, hasContactsWithoutEmail);
}

bool CsvContactsApi::parseCsv(QIODevice* file, QList<Contact*>* contacts, bool* hasContactsWithoutEmail)
{
    *hasContactsWithoutEmail = false;
    if (file->atEnd()) {
        l.error(this) << kParseSignature << " CSV file is empty";
        return false;
    }
    // The header is taken as UTF-8 up to a NUL byte.
    const QString header = QString::fromUtf8(file->readLine().constData());
    l.debug(this) << "header: " << header;
    if (!readColumnIndexes(header)) {
        return false;
    }
    l.debug(this) << "CSV header parsed";
    while (!file->atEnd()) {
        QString record = ContactsImporter::toUnicodeString(file->readLine());
        // A quoted cell may span lines; an unclosed quote at the end of the file ends the record.
        while (hasOddQuotes(record) && !file->atEnd()) {
            const QString next = ContactsImporter::toUnicodeString(file->readLine());
            l.debug(this) << "finding close quote: " << next;
            record += next;
        }
        // Made anew for each record, since the split only appends.
        QStringList cells;
        if (!ContactsImporter::parseCSVString(&cells, record, QStringLiteral(","))) {
            l.error(this) << kParseSignature << "Can't parse csv line";
            // Contacts appended from earlier rows stay in the list after a failure.
            return false;
        }
        l.debug(this) << "parse line: " << record;
        auto* contact = new Contact;
        parseStrToContact(cells, contact);
        // A blank line ends up here too: it splits into one empty cell and so counts as a row
        // without e-mail. The record was not handed out yet and is deleted here.
        if (contact->emailHome().isEmpty()) {
            *hasContactsWithoutEmail = true;
            delete contact;
        } else {
            contacts->append(contact);
        }
    }
    return true;
}

bool CsvContactsApi::readColumnIndexes(const QString& header)
{
    // A parser may be used for several files; positions from an earlier header must not remain.
    m_columns.clear();
    QStringList cells;
    if (!ContactsImporter::parseCSVString(&cells, header, QStringLiteral(","))) {
        l.error(this) << kHeaderSignature << "Can't parse column headers from CSV file";
        return false;
    }
    for (int i = 0; i < cells.size(); ++i) {
        ColumnIndex column = FirstName;
        // Unknown headers are skipped. When two headers name the same field the later one wins:
        // with "Email,Primary Email" the primary address is read from position 1. A header with no
        // known name still succeeds, and then each row counts as having no e-mail.
        if (columnOfHeader(cells.at(i).toLower(), &column)) {
            m_columns.insert(column, i);
        }
    }
    return true;
}

void CsvContactsApi::parseStrToContact(const QStringList& cells, Contact* contact) const
{
    // A short row has no cell past its last one: the missing ones count as empty.
    const auto cell = [&](ColumnIndex column) {
        const auto found = m_columns.constFind(column);
        return found == m_columns.constEnd() ? QString() : cells.value(found.value());
    };
    contact->setFirstName(cell(FirstName));
    contact->setMiddleName(cell(MiddleName));
    contact->setLastName(cell(LastName));
    contact->setEmailHome(cell(Email1));
    contact->setEmailWork(cell(Email2));
    contact->setEmailOther(cell(Email3));
}
