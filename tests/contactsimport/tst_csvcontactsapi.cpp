/*
 * Checks how CSV address lists become contacts. Each row of the first table is written to a
 * temporary file and read with parseCsvFile(), and describe() flattens every resulting contact to
 * one string so that whole lists can be compared. A second table feeds single records straight to
 * parseCSVString(), so quoting and line ends can be checked without a file.
 */
#include "contactsimport/csvcontactsapi.h"
#include "database/contact.h"

#include <QTextCodec>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A contact as "first|middle|last|home|work|other".
QString describe(const Contact* contact)
{
    // An empty field leaves its bars side by side: Ann Lee with nothing but a home address has two
    // bars between the names and two at the end.
    return QStringList { contact->firstName(), contact->middleName(), contact->lastName(), contact->emailHome(),
        contact->emailWork(), contact->emailOther() }
        .join(QLatin1Char('|'));
}
} // namespace

class TstCsvContactsApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The fallback for lines that are not UTF-8.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<bool>("withoutEmail");

        QTest::newRow("CRLF, e-mail last") << QByteArray("First Name,Last Name,E-mail Address\r\nAnn,Lee,ann@x.org\r\n"
                                                         "Bob,Ray,bob@x.org\r\n")
                                           << true << QStringList { "Ann||Lee|ann@x.org||", "Bob||Ray|bob@x.org||" }
                                           << false;
        QTest::newRow("every alias")
            << QByteArray("given name,additional name,family name,primary email,secondary email,alternate email 2\n"
                          "A,M,L,a@x.org,b@x.org,c@x.org\n")
            << true << QStringList { "A|M|L|a@x.org|b@x.org|c@x.org" } << false;
        // The cell for Lee is lost because its header keeps the leading blank and so matches no
        // alias, while FIRST matches once lower-cased.
        QTest::newRow("header cells lower-cased, not trimmed")
            << QByteArray("FIRST,E-Mail 1 - Value, Last\nAnn,a@x.org,Lee\n") << true << QStringList { "Ann|||a@x.org||" }
            << false;
        // Both address headers mean the home address, so the later column's value replaces the
        // earlier one. Name is no alias and its N goes nowhere.
        QTest::newRow("rightmost of two wins") << QByteArray("Email,Name,E-mail Address\nleft@x.org,N,right@x.org\n")
                                               << true << QStringList { "|||right@x.org||" } << false;
        // Ann has work and other addresses, yet the home address alone decides whether a row is
        // kept.
        QTest::newRow("row without primary e-mail dropped")
            << QByteArray("first,email,e-mail 2 address,e-mail 3 address\nAnn,,w@x.org,o@x.org\nBob,b@x.org,,\n")
            << true << QStringList { "Bob|||b@x.org||" } << true;
        QTest::newRow("quoted comma, doubled quotes kept")
            << QByteArray("last,first,email\n\"Smith, John\",\"say \"\"hi\"\"\",j@x.org\n") << true
            << QStringList { "say \"\"hi\"\"||Smith, John|j@x.org||" } << false;
        QTest::newRow("quoted cell over two lines")
            << QByteArray("email,first\r\na@x.org,\"two\r\nlines\"\r\nb@x.org,B\r\n") << true
            << QStringList { "two\r\nlines|||a@x.org||", "B|||b@x.org||" } << false;
        QTest::newRow("blanks kept") << QByteArray("first,email\nAnn, a@x.org\n") << true
                                     << QStringList { "Ann||| a@x.org||" } << false;
        // Ann's three cells under four headers leave the work address empty. Bob's single cell
        // holds no address, so he is skipped and the flag is set.
        QTest::newRow("short rows and an empty line")
            << QByteArray("first,last,email,secondary email\nAnn,Lee,a@x.org\nBob\n\nCid,Ng,c@x.org,d@x.org\n") << true
            << QStringList { "Ann||Lee|a@x.org||", "Cid||Ng|c@x.org|d@x.org|" } << true;
        // Unknown headers are no error: the parse succeeds, but with no address column the data
        // row counts as one without e-mail.
        QTest::newRow("no known header") << QByteArray("Name,Address\nAnn,a@x.org\n") << true << QStringList() << true;
        QTest::newRow("header only") << QByteArray("first,email\n") << true << QStringList() << false;
        QTest::newRow("header without line end") << QByteArray("first,email") << true << QStringList() << false;
        // With no closing quote the record runs to the end of the file and takes in the second
        // line. The opening quote stays and only the last LF is cut.
        QTest::newRow("unclosed quote at the end taken as read")
            << QByteArray("email,first\na@x.org,\"open\nb@x.org,B\n") << true
            << QStringList { "\"open\nb@x.org,B|||a@x.org||" } << false;
        // Unlike a data record, the header ends at its first line end even inside an open quote.
        // Had it run on, it would have swallowed the only data row and the flag would be false, as
        // for a header alone.
        QTest::newRow("odd quotes in the header stay in one line")
            << QByteArray("\"email,first\na@x.org,A\n") << true << QStringList() << true;
        QTest::newRow("Latin-1 line read with the locale's codec")
            << QByteArray("first,email\nJ\xf6rg,j@x.org\n") << true
            << QStringList { QString::fromUtf8("J\xc3\xb6rg|||j@x.org||") } << false;
        QTest::newRow("UTF-8 line") << QByteArray("first,email\nJ\xc3\xb6rg,j@x.org\n") << true
                                    << QStringList { QString::fromUtf8("J\xc3\xb6rg|||j@x.org||") } << false;
        QTest::newRow("empty file") << QByteArray() << false << QStringList() << false;
        // The NUL comes from the size-and-fill constructor because a literal beginning with NUL
        // would be read as an empty string, repeating the row above.
        QTest::newRow("NUL header") << QByteArray(1, '\0') + QByteArray("first,email\nA,a@x.org\n") << false << QStringList() << false;
    }
    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, ok);
        QFETCH(QStringList, contacts);
        QFETCH(bool, withoutEmail);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("contacts.csv"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();

        QList<Contact*> read;
        // Starts as true so that rows expecting false prove the parser sets it.
        bool hasContactsWithoutEmail = true;
        CsvContactsApi reader;
        QCOMPARE(reader.parseCsvFile(path, &read, &hasContactsWithoutEmail), ok);
        QStringList described;
        for (const Contact* contact : qAsConst(read)) {
            QCOMPARE(contact->addressBookId(), 0);
            described << describe(contact);
        }
        // The contacts belong to the caller. They are freed before the last compares because a
        // failing QCOMPARE returns from the function at once.
        qDeleteAll(read);
        QCOMPARE(described, contacts);
        QCOMPARE(hasContactsWithoutEmail, withoutEmail);
    }

    void missingFileFails()
    {
        QList<Contact*> read;
        bool withoutEmail = true;
        CsvContactsApi reader;
        QVERIFY(!reader.parseCsvFile(QStringLiteral("/nonexistent/contacts.csv"), &read, &withoutEmail));
        QVERIFY(read.isEmpty());
        QVERIFY(!withoutEmail);
    }

    void splitting_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("cells");

        QTest::newRow("empty parts kept") << "a,,b," << "," << true << QStringList { "a", "", "b", "" };
        QTest::newRow("LF and CR LF cut, inner kept") << "a,\"b\nc\"\r\n" << "," << true << QStringList { "a", "b\nc" };
        QTest::newRow("lone CR at the end stays") << "a\r" << "," << true << QStringList { "a\r" };
        // One character cannot be both the opening and the closing quote, so nothing is removed.
        QTest::newRow("one quote char is one cell") << "\"" << "," << true << QStringList { "\"" };
        QTest::newRow("quotes only outer removed") << "\"a\"b\"\"" << "," << true << QStringList { "a\"b\"" };
        QTest::newRow("open quote runs to the end") << "\"a,b,c" << "," << true << QStringList { "\"a,b,c" };
        // Cutting the line end leaves nothing, which still counts as one empty cell; a record
        // empty from the start is refused instead.
        QTest::newRow("line end only") << "\n" << "," << true << QStringList { "" };
        QTest::newRow("empty record") << "" << "," << false << QStringList();
        QTest::newRow("empty separator") << "a" << "" << false << QStringList();
    }
    void splitting()
    {
        QFETCH(QString, record);
        QFETCH(QString, separator);
        QFETCH(bool, ok);
        QFETCH(QStringList, cells);
        // The entry already there shows that cells are appended, and that a refused record leaves
        // the list as it was.
        QStringList split { QStringLiteral("kept") };
        QCOMPARE(ContactsImporter::parseCSVString(&split, record, separator), ok);
        QCOMPARE(split, QStringList { QStringLiteral("kept") } + cells);
    }
};

QTEST_GUILESS_MAIN(TstCsvContactsApi)
#include "tst_csvcontactsapi.moc"
