// Contact CSV files of the contacts import: every contact read has a primary e-mail, and a
// record's cells put back together with the separator give the record (without its line end)
// again, apart from the outer quotes taken off quoted cells.
#include "contactsimport/csvcontactsapi.h"
#include "database/contact.h"
#include "fuzzsupport.h"

#include <QBuffer>

namespace {
void checkSplit(const QString& record)
{
    QStringList cells;
    if (!ContactsImporter::parseCSVString(&cells, record, QStringLiteral(","))) {
        if (!record.isEmpty()) {
            std::abort();
        }
        return;
    }
    QString body = record;
    if (body.endsWith(QLatin1Char('\n'))) {
        body.chop(1);
        if (body.endsWith(QLatin1Char('\r'))) {
            body.chop(1);
        }
    }
    // Without quotes nothing is taken off: the cells are the record's parts.
    if (!record.contains(QLatin1Char('"')) && cells.join(QLatin1Char(',')) != body) {
        std::abort();
    }
    if (cells.isEmpty() || cells.join(QLatin1Char(',')).size() > body.size()) {
        std::abort();
    }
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
    checkSplit(ContactsImporter::toUnicodeString(input));
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QList<Contact*> contacts;
    bool withoutEmail = false;
    CsvContactsApi reader;
    reader.parseCsv(&source, &contacts, &withoutEmail);
    for (const Contact* contact : qAsConst(contacts)) {
        if (contact->emailHome().isEmpty() || contact->addressBookId() != 0) {
            std::abort();
        }
    }
    qDeleteAll(contacts);
    return 0;
}
