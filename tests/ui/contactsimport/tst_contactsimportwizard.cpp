/*
 * Drives the contacts import wizard and its pages the way a user would: widgets are found by
 * object name, clicked, and read back as tree rows, message boxes and stored contacts. One engine
 * started in initTestCase serves every test, and init resets the address books so that each starts
 * from a known state. Two sources are covered, a CSV file in a temporary directory and Google,
 * whose consent page, token and feed come from a local fake HTTP server. Both lead to the confirm
 * page; the CSV test goes on from its checked rows into the store.
 */
#include "addressbooktestsupport.h"
#include "providerfakes.h"
#include "ui/contactsimport/addressbookwizardpage.h"
#include "ui/contactsimport/confirmcontactswizardpage.h"
#include "ui/contactsimport/importcontactswizard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebView>
#include <QtTest>

using namespace AddressBookTest;

namespace {
const QString kPersonal = QStringLiteral("Personal Address Book");

QStringList rows(QTreeWidget* tree)
{
    QStringList result;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        result << QStringList { item->text(0), item->text(1), item->text(2),
            item->checkState(3) == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-") }
                      .join(QLatin1Char('|'));
    }
    return result;
}

// The stored contacts of a book as "home|work|other|first|middle|last".
QStringList storedContacts(Manager* manager, int book)
{
    QStringList result;
    for (const Contact& contact : manager->contactsList(book)) {
        result << QStringList { contact.emailHome(), contact.emailWork(), contact.emailOther(), contact.firstName(),
            contact.middleName(), contact.lastName() }
                      .join(QLatin1Char('|'));
    }
    // Makes the result independent of the order in which the manager lists contacts; expected
    // lists have to be in sorted order as well.
    result.sort();
    return result;
}

// Each contact gets only a home address and the first name New, which tells an imported record
// from one that was already stored under the same address.
QList<Contact*> heapContacts(const QStringList& homes)
{
    QList<Contact*> list;
    for (const QString& home : homes) {
        auto* contact = new Contact;
        contact->setEmailHome(home);
        contact->setFirstName(QStringLiteral("New"));
        list << contact;
    }
    return list;
}
} // namespace

// The slots share the engine, the fake server and the directory, so a test that installs a server
// handler has to take it off again.
class TstContactsImportWizard : public QObject
{
    Q_OBJECT

private:
    Manager* m_manager = nullptr;
    ProviderFakes m_fakes;
    QTemporaryDir m_dir;

    // Every call replaces the same contacts.csv, so one CSV is in use at a time. The QFile closes
    // and flushes in its destructor on return, before the wizard opens the path.
    QString writeCsv(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("contacts.csv"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

    // Onto the confirm page by way of a CSV file.
    void csvToConfirmPage(ImportContactsWizard& wizard, const QString& path)
    {
        // QWizard has no current page until it is shown, and next() needs one to leave.
        wizard.show();
        child<QRadioButton>(&wizard, "csvRadioBtn")->click();
        child<QLineEdit>(&wizard, "csvPathLineEdit")->setText(path);
        // next() validates the source page first. With a path to no file the wizard stays where it
        // is, so callers check currentId.
        wizard.next();
    }

private slots:
    void initTestCase()
    {
        m_manager = startEngine();
        // When a check fails in initTestCase, Qt Test runs none of the test functions, so these
        // can use the manager without testing it again.
        QVERIFY(m_manager);
        QVERIFY(m_fakes.start());
    }

    // Qt Test calls this before each data row too, so the rows of addressBookPage don't see each
    // other's contacts.
    void init() { resetAddressBooks(m_manager); }

    void csvImportEndToEnd()
    {
        Answers answers;
        const int personal = bookId(m_manager, kPersonal);
        addContact(m_manager, personal, QStringLiteral("kept@x.org"), QStringLiteral("Kept"));
        // The three address columns become home, work and other address in this order; empty
        // fields keep each record at the six columns of the header.
        const QString path = writeCsv("First Name,Middle Name,Last Name,E-mail Address,E-mail 2 Address,E-mail 3 Address\r\n"
                                      "Ann,M,Lee,ann@x.org,work@x.org,other@x.org\r\n"
                                      "Changed,,,kept@x.org,,\r\n"
                                      "No,,Mail,,,\r\n"
                                      "Bob,,Ray,bob@x.org,,\r\n");
        ImportContactsWizard wizard;
        csvToConfirmPage(wizard, path);
        QCOMPARE(answers.boxes,
            QStringList { "BrevantMailClient|You have contact(s) without email address. They will be ignored and will not "
                          "be added to Address book" });
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::ConfirmPage));
        auto* tree = child<QTreeWidget>(&wizard, "contactsTreeWidget");
        // Rows keep the order of the file. Column 0 joins a contact's addresses with a comma and a
        // blank, and Ann's middle name M is in none of the columns.
        QCOMPARE(rows(tree), (QStringList { "ann@x.org, work@x.org, other@x.org|Ann|Lee|x", "kept@x.org|Changed||x",
                                 "bob@x.org|Bob|Ray|x" }));
        QAbstractButton* nextButton = wizard.button(QWizard::NextButton);
        // With nothing ticked there is nothing to import, and Next has to go off until a row is
        // ticked again.
        child<QToolButton>(&wizard, "clearAllBtn")->click();
        QVERIFY(!nextButton->isEnabled());
        tree->topLevelItem(2)->setCheckState(3, Qt::Unchecked);
        child<QToolButton>(&wizard, "selectAllBtn")->click();
        QVERIFY(nextButton->isEnabled());
        // Row 2 is Bob: the record without an address never became a row, so he is third, not
        // fourth.
        tree->topLevelItem(2)->setCheckState(3, Qt::Unchecked);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::AddressBookPage));
        auto* books = child<QComboBox>(&wizard, "comboBox");
        QCOMPARE(books->count(), 1);
        QCOMPARE(books->currentText(), kPersonal);
        wizard.button(QWizard::FinishButton)->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        // The stored contact keeps its data; no middle name reaches the store; Bob was unticked.
        QCOMPARE(storedContacts(m_manager, personal),
            (QStringList { "ann@x.org|work@x.org|other@x.org|Ann||Lee", "kept@x.org|||Kept||" }));
    }

    // Takes one wizard through both cases. A path to no file leaves it on the source page, where
    // the path can be corrected; a header without records does reach the confirm page, but with an
    // empty list and no way on.
    void csvHeaderOnlyAndMissingFile()
    {
        Answers answers;
        ImportContactsWizard wizard;
        // writeCsv uses another file name, so this path stays missing whichever tests ran before.
        csvToConfirmPage(wizard, m_dir.filePath(QStringLiteral("missing.csv")));
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::AccountPage));
        QCOMPARE(answers.boxes,
            QStringList { "BrevantMailClient|Such csv file doesn't exists. Please, check csv file path." });
        child<QLineEdit>(&wizard, "csvPathLineEdit")->setText(writeCsv("First Name,Email\r\n"));
        wizard.next();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::ConfirmPage));
        QCOMPARE(child<QTreeWidget>(&wizard, "contactsTreeWidget")->topLevelItemCount(), 0);
        QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
        // Back goes to the source page; the provider radio empties the path.
        wizard.back();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::AccountPage));
        child<QRadioButton>(&wizard, "mailProviderRadioBtn")->click();
        QVERIFY(child<QLineEdit>(&wizard, "csvPathLineEdit")->text().isEmpty());
    }

    // A file of zero bytes lacks even the header line and counts as a failed read, unlike the
    // header-only file above, which is an empty but valid list. The wizard then closes instead of
    // staying on a page.
    void csvReadFailureClosesTheWizard()
    {
        Answers answers;
        ImportContactsWizard wizard;
        csvToConfirmPage(wizard, writeCsv(""));
        QCOMPARE(answers.boxes, QStringList { "BrevantMailClient|Failed to parse CSV file. Please, try later." });
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        // Rejected is 0, which is also the result of a dialog that hasn't been finished yet; only
        // the hidden window shows that the wizard has closed.
        QVERIFY(!wizard.isVisible());
    }

    // storedIn names the book that is read back afterwards and is empty where the page refuses the
    // name; boxes holds the expected messages as title|text.
    void addressBookPage_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the current item
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("storedIn");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("existing book, stored contact kept") << QString() << true << kPersonal << QStringList();
        QTest::newRow("new book") << "Friends" << true << "Friends" << QStringList();
        // Refused only on validation. The test returns before it would look up a book, so storedIn
        // is not used in this row.
        QTest::newRow("name of the hidden collected book: reported, nothing stored")
            << "Collected Addresses" << false << QString()
            << QStringList { "BrevantMailClient|The address book \"Collected Addresses\" cannot be created. Please, "
                             "choose another name." };
    }
    void addressBookPage()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, storedIn);
        QFETCH(QStringList, boxes);
        Answers answers;
        const int personal = bookId(m_manager, kPersonal);
        addContact(m_manager, personal, QStringLiteral("old@x.org"), QStringLiteral("Old"));
        const int contactsBefore = m_manager->contactsList().size();

        AddressBookWizardPage page;
        page.initializePage();
        // QWizard initializes a page again when Next leads to it a second time; the count below
        // shows that the book isn't listed twice.
        page.initializePage();
        auto* books = child<QComboBox>(&page, "comboBox");
        QCOMPARE(books->count(), 1);
        page.processImportContacts(heapContacts({ QStringLiteral("old@x.org"), QStringLiteral("new@x.org"),
            QStringLiteral("new@x.org") }));
        if (!typed.isEmpty()) {
            // Changes only the text of the combo box and adds no item, so the page has to go by
            // the typed name and not by the current entry.
            books->setEditText(typed);
        }
        // Holds for the refused name too: completeness doesn't look at whether the book can be
        // created, validatePage does.
        QVERIFY(page.isComplete());
        QCOMPARE(page.validatePage(), accepted);
        QCOMPARE(answers.boxes, boxes);
        if (!accepted) {
            QCOMPARE(m_manager->contactsList().size(), contactsBefore);
            return;
        }
        const int book = bookId(m_manager, storedIn);
        // For Friends a positive id shows that validatePage created the book, as the combo box
        // offered only one before.
        QVERIFY(book > 0);
        QStringList expected { "new@x.org|||New||" };
        if (book == personal) {
            expected.prepend(QStringLiteral("old@x.org|||Old||"));
        } else {
            expected.prepend(QStringLiteral("old@x.org|||New||"));
        }
        expected.sort();
        QCOMPARE(storedContacts(m_manager, book), expected);
    }

    // Works on the bare page without a wizard: isComplete is what QWizard asks to enable or
    // disable Finish on the last page.
    void emptyNameKeepsFinishDisabled()
    {
        AddressBookWizardPage page;
        page.initializePage();
        QVERIFY(page.isComplete());
        child<QComboBox>(&page, "comboBox")->setEditText(QString());
        QVERIFY(!page.isComplete());
    }

    // Sends a contact into the tree and rebuilds it with checkedContacts. Each address returns to
    // its own field, but the middle name comes back empty, as it does for Ann in
    // csvImportEndToEnd.
    void confirmPageRowsRoundTrip()
    {
        ConfirmContactsWizardPage page;
        auto* contact = new Contact;
        contact->setEmailHome(QStringLiteral("h@x.org"));
        contact->setEmailWork(QStringLiteral("w@x.org"));
        contact->setEmailOther(QStringLiteral("o@x.org"));
        contact->setFirstName(QStringLiteral("First"));
        contact->setMiddleName(QStringLiteral("Middle"));
        contact->setLastName(QStringLiteral("Last"));
        // Adds the row already ticked; otherwise checkedContacts would return an empty list.
        page.processContacts({ contact });
        QList<Contact*> back = ContactsImporter::checkedContacts(child<QTreeWidget>(&page, "contactsTreeWidget"));
        QCOMPARE(back.size(), 1);
        QCOMPARE(QStringList({ back.first()->emailHome(), back.first()->emailWork(), back.first()->emailOther(),
                     back.first()->firstName(), back.first()->middleName(), back.first()->lastName() }),
            (QStringList { "h@x.org", "w@x.org", "o@x.org", "First", "", "Last" }));
        // The rebuilt contacts belong to the caller.
        qDeleteAll(back);
    }

    // Google through the wizard: the local consent page shows the code in "input#code"; the
    // permission page hands it on and moves to the confirm page by itself.
    void googleThroughTheConsentPage()
    {
        Answers answers;
        QJsonArray entries;
        // One entry with two addresses and a family name of two words, which has to arrive whole
        // in the last-name column: "Mary|Ann Smith".
        entries.append(QJsonObject { { QStringLiteral("gd$name"),
                                         QJsonObject { { QStringLiteral("gd$givenName"),
                                                           QJsonObject { { QStringLiteral("$t"), QStringLiteral("Mary") } } },
                                             { QStringLiteral("gd$familyName"),
                                                 QJsonObject { { QStringLiteral("$t"), QStringLiteral("Ann Smith") } } } } },
            { QStringLiteral("gd$email"),
                QJsonArray { QJsonObject { { QStringLiteral("address"), QStringLiteral("mary@x.org") } },
                    QJsonObject { { QStringLiteral("address"), QStringLiteral("m2@x.org") } } } } });
        const QByteArray feed = QJsonDocument(QJsonObject { { QStringLiteral("feed"),
                                                  QJsonObject { { QStringLiteral("entry"), entries } } } })
                                    .toJson(QJsonDocument::Compact);
        int consents = 0;
        // Plays the provider by request path; the return value tells whether the reply was filled
        // in.
        m_fakes.server.setHandler([&](const FakeHttpServer::Request& request, FakeHttpServer::Reply* reply) {
            if (request.path.startsWith("/o/oauth2/auth?")) {
                // The first visit consents at once; later ones wait for a login.
                *reply = ProviderFakes::reply(++consents == 1
                        ? "<html><body><script>location.replace('/approval');</script></body></html>"
                        : "<html><body><p>Sign in</p></body></html>",
                    "text/html");
            } else if (request.path == "/approval") {
                *reply = ProviderFakes::reply(
                    "<html><body><p>Copy this code</p><input id=\"code\" value=\"4/local-code\"></body></html>",
                    "text/html");
            } else if (request.path == "/o/oauth2/token") {
                *reply = ProviderFakes::reply(R"({"access_token":"tok"})");
            } else if (request.path.startsWith("/m8/feeds/")) {
                *reply = ProviderFakes::reply(feed);
            } else {
                return false;
            }
            return true;
        });
        ImportContactsWizard wizard;
        wizard.show();
        // Nothing is picked on the source page, so its default choice leads to the permission
        // page.
        wizard.next();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::PermissionPage));
        QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
        // The redirect, the token and the feed requests all run in the event loop that this macro
        // keeps spinning. The 20 seconds are a limit, not a fixed wait.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), int(ImportContactsWizard::ConfirmPage), 20000);
        QCOMPARE(rows(child<QTreeWidget>(&wizard, "contactsTreeWidget")),
            QStringList { "mary@x.org, m2@x.org|Mary|Ann Smith|x" });
        QVERIFY(answers.boxes.isEmpty());
        // The slash in 4/local-code has to be sent as %2F. The 20 characters take in the closing
        // ampersand, so a longer code would fail as well.
        QCOMPARE(m_fakes.requestsTo("/o/oauth2/token").last().body.left(20), QByteArray("code=4%2Flocal-code&"));
        // Behind the confirm page a fresh consent page is asked for; Back finds Next disabled.
        QTRY_COMPARE_WITH_TIMEOUT(consents, 2, 20000);
        // The second consent page shows no code, so it must not lead to another token request.
        QCOMPARE(m_fakes.requestsTo("/o/oauth2/token").size(), 1);
        wizard.back();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::PermissionPage));
        QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
        wizard.back();
        QCOMPARE(wizard.currentId(), int(ImportContactsWizard::AccountPage));
        // The handler refers to feed and consents, locals of this function, so the shared server
        // must let go of it before they end.
        m_fakes.server.setHandler({});
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below; without it the
// meta-object is missing at link time.
QTEST_MAIN(TstContactsImportWizard)
#include "tst_contactsimportwizard.moc"
