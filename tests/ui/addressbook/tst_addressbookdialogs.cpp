/*
 * Drives the book name, group and contact dialogs through their child widgets, found by object
 * name, and compares the outcome with what the dialog returns or the engine has stored. Before
 * each test the store is emptied down to its two default books and a fresh "Work" book is added.
 * The dialogs are not run with exec(): tests type and click, then read result(), which is Rejected
 * until a dialog accepts. Where a message box is expected or must be ruled out, an Answers object
 * is created before the dialog, answers the box and records it as "title|text".
 */
#include "addressbooktestsupport.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/addressbook/contactpropertiesdialog.h"
#include "ui/addressbook/grouppropertiesdialog.h"
#include "ui/addressbook/newaddressbookdialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>

using namespace AddressBookTest;

namespace {
const QString kPersonal = QStringLiteral("Personal Address Book");
// Written as "title|text", the form in which Answers records a box.
const QString kGroupExists
    = QStringLiteral("Group already exists|Group with this name already exists. Please change the name of group.");

// Works for dialogs with a standard button box; the book name dialog has its own "okBtn" and is
// looked up directly.
QPushButton* okOf(QWidget* dialog)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// Reads the rows from the model, so rows scrolled out of view are included and the order is that
// of the list.
QStringList rowsOf(QListView* view)
{
    QStringList rows;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        rows << view->model()->index(row, 0).data().toString();
    }
    return rows;
}

QStringList homeEmails(const QList<Contact>& contacts)
{
    QStringList emails;
    for (const Contact& contact : contacts) {
        emails << contact.emailHome();
    }
    return emails;
}
} // namespace

// The book name, group and contact dialogs against the real data store.
class TestAddressBookDialogs : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() and owned by this class until cleanupTestCase() deletes it; the
    // engine is shared by all tests.
    Manager* m_manager = nullptr;
    // Both ids are looked up anew by init(), because "Work" is removed and added again each time.
    // An id of 0 means that there is no such book.
    int m_personal = 0;
    int m_second = 0;

private slots:
    void initTestCase()
    {
        m_manager = startEngine();
        QVERIFY(m_manager);
    }

    // Runs before each test and each data row, so a row can't see books, contacts or groups left
    // by the one before.
    void init()
    {
        resetAddressBooks(m_manager);
        m_personal = bookId(m_manager, kPersonal);
        m_second = addBook(m_manager, QStringLiteral("Work"));
        QVERIFY(m_personal && m_second);
    }

    void cleanupTestCase() { delete m_manager; }

    // A null "stored" means that the name is refused, a null "warning" that no box may appear. The
    // test tells these cases apart with isNull(), so such cells must be QString() and not an empty
    // literal.
    void bookName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("warning");
        const QString exists = QStringLiteral("BrevantMailClient|Book Name '%1' already exists!");
        QTest::newRow("blanks only") << "   " << false << QString() << QString();
        QTest::newRow("blanks simplified") << "  My   Book  " << true << "My Book" << QString();
        QTest::newRow("taken") << kPersonal << true << QString() << exists.arg(kPersonal);
        // The check for a taken name respects letter case, so this spelling passes beside
        // "Personal Address Book".
        QTest::newRow("other letter case") << "personal address book" << true << "personal address book" << QString();
        QTest::newRow("collected book's name")
            << "Collected Addresses" << true << QString() << exists.arg(QStringLiteral("Collected Addresses"));
        // 31 letters are typed and 30 are kept; the extra one is dropped without a warning.
        QTest::newRow("31 characters") << QString(31, QLatin1Char('b')) << true << QString(30, QLatin1Char('b'))
                                       << QString();
    }

    void bookName()
    {
        QFETCH(QString, typed);
        QFETCH(bool, okEnabled);
        QFETCH(QString, stored);
        QFETCH(QString, warning);
        Answers answers;
        NewAddressBookDialog dialog(nullptr);
        auto* ok = child<QPushButton>(&dialog, "okBtn");
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(child<QLineEdit>(&dialog, "lineEdit"), typed);
        QCOMPARE(ok->isEnabled(), okEnabled);
        // A disabled button ignores click(), so such a row has no result or box to check.
        if (!okEnabled) {
            return;
        }
        ok->click();
        // Compares two truth values: the dialog must be accepted exactly when the row names a
        // stored text. For a taken name it stays unaccepted.
        QCOMPARE(dialog.result() == QDialog::Accepted, !stored.isNull());
        QCOMPARE(answers.boxes, warning.isNull() ? QStringList() : QStringList { warning });
        if (!stored.isNull()) {
            QCOMPARE(dialog.addressBook().name(), stored);
        }
    }

    // A book's name (typed, or given by an import) shows as written in the box that quotes it.
    void takenBookNameShownAsWritten()
    {
        // The name looks like an image tag. A box that took its text for rich text would swallow
        // the tag instead of showing the words.
        const QString name = QStringLiteral("<img src=\"/dev/zero\">");
        QVERIFY(addBook(m_manager, name));
        Answers answers;
        NewAddressBookDialog dialog(nullptr);
        QTest::keyClicks(child<QLineEdit>(&dialog, "lineEdit"), name);
        child<QPushButton>(&dialog, "okBtn")->click();
        // Checked before first() is used, which needs a list that is not empty.
        QCOMPARE(answers.requests.size(), 1);
        const ShownWords shown(answers.requests.first().text, answers.requests.first().textFormat);
        QVERIFY2(
            shown.showsAsWritten(QStringLiteral("Book Name '%1' already exists!").arg(name)), qPrintable(shown.text()));
    }

    // Renaming offers the current name, refuses it unchanged, and returns id and flag as they came.
    void bookRename()
    {
        Answers answers;
        NewAddressBookDialog dialog(nullptr);
        // Handing over an existing book turns the dialog into a rename, as the changed title
        // shows.
        dialog.setAddressBook(m_manager->addressBook(m_second));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter new Address book name"));
        auto* ok = child<QPushButton>(&dialog, "okBtn");
        // The name is untouched, so the book's own name counts as taken.
        ok->click();
        QCOMPARE(answers.boxes, { QStringLiteral("BrevantMailClient|Book Name 'Work' already exists!") });
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        child<QLineEdit>(&dialog, "lineEdit")->setText(QStringLiteral("Office"));
        ok->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The id proves that the dialog returns the same book under a new name, not a new one.
        QCOMPARE(dialog.addressBook().id(), m_second);
        QCOMPARE(dialog.addressBook().name(), QStringLiteral("Office"));
        QVERIFY(!dialog.addressBook().isCollected());
    }

    // Group names are unique across books; the dialog stays open with what was entered.
    void groupNameTakenInAnotherBook()
    {
        QVERIFY(addGroup(m_manager, m_personal, QStringLiteral("Friends"), {}));
        Answers answers;
        GroupPropertiesDialog dialog(nullptr);
        // The name is taken in the personal book while the new group is meant for "Work", so a
        // check limited to the target book would miss the clash.
        dialog.setAddressBookId(m_second);
        QVERIFY(!okOf(&dialog)->isEnabled());
        QTest::keyClicks(child<QLineEdit>(&dialog, "groupNameEdit"), QStringLiteral("Friends"));
        okOf(&dialog)->click();
        QCOMPARE(answers.boxes, { kGroupExists });
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(child<QLineEdit>(&dialog, "groupNameEdit")->text(), QStringLiteral("Friends"));
        // The refused click must not have stored anything either.
        QCOMPARE(m_manager->addressGroupsByBookId(m_second).size(), 0);
    }

    // Addresses: only whole addresses can be added, a repeat is dropped, an address that is no
    // contact (the lookup is exact) becomes one in the group's book on OK.
    void groupMembers()
    {
        const int ann = addContact(m_manager, m_personal, QStringLiteral("Ann@example.org"));
        const int bob = addContact(m_manager, m_second, QStringLiteral("bob@example.org"));
        QVERIFY(ann && bob);
        Answers answers;
        GroupPropertiesDialog dialog(nullptr);
        dialog.setAddressBookId(m_second);
        QTest::keyClicks(child<QLineEdit>(&dialog, "groupNameEdit"), QStringLiteral("Team"));
        auto* address = child<QLineEdit>(&dialog, "addressEdit");
        auto* add = child<QPushButton>(&dialog, "addButton");
        address->setText(QStringLiteral("not an address"));
        QVERIFY(!add->isEnabled());
        for (const QString& text : { QStringLiteral("bob@example.org"), QStringLiteral("ann@example.org"),
                 QStringLiteral("new@example.org"), QStringLiteral("new@example.org") }) {
            address->setText(text);
            QVERIFY2(add->isEnabled(), qPrintable(text));
            add->click();
            QVERIFY(address->text().isEmpty());
        }
        auto* list = child<QListView>(&dialog, "addressListView");
        QCOMPARE(rowsOf(list),
            QStringList({ "bob@example.org", "ann@example.org", "new@example.org" }));
        okOf(&dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(answers.boxes.isEmpty());
        const QList<AddressGroup> groups = m_manager->addressGroupsByBookId(m_second);
        QCOMPARE(groups.size(), 1);
        const QList<int> ids = groups.first().contactIdList();
        QCOMPARE(ids.size(), 3);
        // Ids follow the order of the rows, so the existing contact bob comes first and is linked
        // rather than copied.
        QCOMPARE(ids.first(), bob);
        // An id of 0 would stand for a contact that was not stored, and ann's id would mean that
        // the lookup had ignored letter case.
        QVERIFY(!ids.contains(0) && !ids.contains(ann));
        // mid(1) skips bob and leaves the two contacts created on OK.
        QCOMPARE(homeEmails(m_manager->contactsListByIds(ids.mid(1))),
            QStringList({ "ann@example.org", "new@example.org" }));
        for (const Contact& created : m_manager->contactsListByIds(ids.mid(1))) {
            QCOMPARE(created.addressBookId(), m_second);
        }
    }

    // A click on Add while the address suggestions are open adds the address at once.
    void addWhileSuggestionsShown()
    {
        QVERIFY(addContact(m_manager, m_personal, QStringLiteral("sugg1@example.org")));
        QVERIFY(addContact(m_manager, m_personal, QStringLiteral("sugg12@example.org")));
        GroupPropertiesDialog dialog(nullptr);
        dialog.setAddressBookId(m_personal);
        dialog.show();
        dialog.activateWindow();
        // Focus and the suggestion popup depend on an active window, so the typing must wait for
        // it.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* address = child<QLineEdit>(&dialog, "addressEdit");
        auto* add = child<QPushButton>(&dialog, "addButton");
        address->setFocus();
        // Sent as key presses because the completer reacts to typing; setText() would not open the
        // popup.
        QTest::keyClicks(address, QStringLiteral("sugg1@example.org"));
        QTRY_VERIFY(address->completer()->popup()->isVisible());
        QVERIFY(add->isEnabled());
        // The click goes to the window at the button's place, mapped into dialog coordinates, so
        // it meets the open popup as a real mouse click would. Calling click() on the button would
        // go round the popup and prove nothing.
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, add->mapTo(&dialog, add->rect().center()));
        QCOMPARE(rowsOf(child<QListView>(&dialog, "addressListView")), QStringList { "sugg1@example.org" });
        QVERIFY(!address->completer()->popup()->isVisible());
    }

    // A member deleted since the group was saved is not listed and leaves the group on OK; the
    // group keeps its own name; Delete drops the current row only.
    void groupEdit()
    {
        const int one = addContact(m_manager, m_personal, QStringLiteral("one@example.org"));
        const int two = addContact(m_manager, m_personal, QStringLiteral("two@example.org"));
        const int three = addContact(m_manager, m_personal, QStringLiteral("three@example.org"));
        const int group = addGroup(m_manager, m_personal, QStringLiteral("Club"), { one, two, three });
        // Deleted after the group was saved, so the group was stored with three members while the
        // store now knows two of them.
        QVERIFY(m_manager->removeContactsByIds({ two }));
        Answers answers;
        GroupPropertiesDialog dialog(nullptr);
        // Loads the stored group by its id; its name fills the form, so OK is enabled from the
        // start.
        dialog.setAddressGroupId(group);
        QVERIFY(okOf(&dialog)->isEnabled());
        auto* list = child<QListView>(&dialog, "addressListView");
        QCOMPARE(rowsOf(list), QStringList({ "one@example.org", "three@example.org" }));
        auto* remove = child<QPushButton>(&dialog, "deleteAddressButton");
        QVERIFY(!remove->isEnabled());
        list->setCurrentIndex(list->model()->index(1, 0));
        QVERIFY(remove->isEnabled());
        remove->click();
        okOf(&dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // No box means that the check for a taken name does not count the group being edited as a
        // clash with itself.
        QVERIFY(answers.boxes.isEmpty());
        const AddressGroup stored = m_manager->addressGroup(group);
        QCOMPARE(stored.name(), QStringLiteral("Club"));
        // Of one, two and three, the second was gone from the store and the third was dropped with
        // Delete, which leaves the first.
        QCOMPARE(stored.contactIdList(), QList<int>({ one }));
        QCOMPARE(stored.addressBookId(), m_personal);
    }

    // A name of blanks counts as a name; a group without members is saved with an empty list.
    void groupEmptyWithBlankName()
    {
        GroupPropertiesDialog dialog(nullptr);
        dialog.setAddressBookId(m_personal);
        QTest::keyClicks(child<QLineEdit>(&dialog, "groupNameEdit"), QStringLiteral("  "));
        QVERIFY(okOf(&dialog)->isEnabled());
        okOf(&dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<AddressGroup> groups = m_manager->addressGroupsByBookId(m_personal);
        QCOMPARE(groups.size(), 1);
        // The two blanks are stored as typed, unlike a book name, which is trimmed and has its
        // inner blanks collapsed.
        QCOMPARE(groups.first().name(), QStringLiteral("  "));
        QVERIFY(groups.first().contactIdList().isEmpty());
    }

    // A group the store refuses (its book is gone) keeps the dialog open, says so, and stores
    // no member id 0.
    void groupSaveFails()
    {
        // The book is added and removed again to get an id that was once valid but no longer has a
        // book behind it.
        const int gone = addBook(m_manager, QStringLiteral("Gone"));
        QVERIFY(m_manager->removeAddressBook(gone));
        Answers answers;
        GroupPropertiesDialog dialog(nullptr);
        dialog.setAddressBookId(gone);
        QTest::keyClicks(child<QLineEdit>(&dialog, "groupNameEdit"), QStringLiteral("Lost"));
        auto* address = child<QLineEdit>(&dialog, "addressEdit");
        address->setText(QStringLiteral("lost@example.org"));
        child<QPushButton>(&dialog, "addButton")->click();
        okOf(&dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(answers.boxes, { QStringLiteral("BrevantMailClient|Can't save the group. Please, try later.") });
        // Looking up an unknown name or address gives a record with id 0. Neither the group nor a
        // contact for the typed address may be left behind after the failed save.
        QCOMPARE(m_manager->addressGroup(QStringLiteral("Lost")).id(), 0);
        QVERIFY(m_manager->contact(QStringLiteral("lost@example.org")).id() == 0);
    }

    // A null cell means that the field is left untouched. "lastRed" is about the text colour of
    // the field edited last, which need not be the home address.
    void contactEmailCheck_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<bool>("lastRed");
        QTest::newRow("home valid") << "ann@example.org" << QString() << QString() << true << false;
        QTest::newRow("home of spaces") << "   " << QString() << QString() << false << true;
        QTest::newRow("home with a trailing blank") << "ann@example.org " << QString() << QString() << false << true;
        QTest::newRow("work invalid") << "ann@example.org" << "ann at work" << QString() << false << true;
        // Only the field just edited decides.
        QTest::newRow("other fixes OK") << "ann@example.org" << "ann at work" << "a.b@c-d.example" << true << false;
        // A null home address is handled apart by the test: the field is filled and then cleared.
        // Emptying it disables OK even though the work address is valid, but an empty field is not
        // marked red.
        QTest::newRow("home emptied") << QString() << "w@example.org" << QString() << false << false;
    }

    void contactEmailCheck()
    {
        QFETCH(QString, home);
        QFETCH(QString, work);
        QFETCH(QString, other);
        QFETCH(bool, okEnabled);
        QFETCH(bool, lastRed);
        ContactPropertiesDialog dialog(m_personal, nullptr);
        QVERIFY(!okOf(&dialog)->isEnabled());
        QLineEdit* last = nullptr;
        // The order matters, since the field edited last decides about OK and its colour: home,
        // then work, then other.
        const QList<QPair<const char*, QString>> edits { { "lineEditEmailHome", home },
            { "lineEditEmailWork", work }, { "lineEditEmailOther", other } };
        for (const auto& edit : edits) {
            if (!edit.second.isNull()) {
                last = child<QLineEdit>(&dialog, edit.first);
                last->setText(edit.second);
            }
        }
        if (home.isNull()) {
            auto* homeEdit = child<QLineEdit>(&dialog, "lineEditEmailHome");
            // Clearing a field that is already empty would change nothing and trigger no check, so
            // it gets a valid address first.
            homeEdit->setText(QStringLiteral("x@example.org"));
            homeEdit->clear();
            last = homeEdit;
        }
        QCOMPARE(okOf(&dialog)->isEnabled(), okEnabled);
        QCOMPARE(last->palette().color(QPalette::Text), lastRed ? QColor(Qt::red) : QColor(Qt::black));
        if (okEnabled) {
            okOf(&dialog)->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // In rows without a work address "work" is null, which QString treats as equal to an
            // empty text.
            QCOMPARE(dialog.getContact().emailWork(), work);
        }
    }

    // Notes keep 1000 characters and 20 lines.
    void contactNotes()
    {
        ContactPropertiesDialog dialog(m_personal, nullptr);
        auto* notes = child<QPlainTextEdit>(&dialog, "plainTextEditNotes");
        // Exactly at the limit, so nothing may be cut.
        notes->setPlainText(QString(1000, QLatin1Char('n')));
        QCOMPARE(notes->toPlainText().size(), 1000);
        // Of 1500 characters the first 1000 stay, and the cursor ends up behind the last one kept.
        notes->setPlainText(QString(1500, QLatin1Char('p')));
        QCOMPARE(notes->toPlainText(), QString(1000, QLatin1Char('p')));
        QCOMPARE(notes->textCursor().position(), 1000);
        QStringList lines;
        for (int i = 1; i <= 21; ++i) {
            lines << QStringLiteral("line %1").arg(i);
        }
        notes->setPlainText(lines.mid(0, 20).join(QLatin1Char('\n')));
        notes->moveCursor(QTextCursor::End);
        QTest::keyClick(notes, Qt::Key_Return);
        QTest::keyClicks(notes, lines.last());
        QCOMPARE(notes->document()->blockCount(), 20);
        QCOMPARE(notes->document()->firstBlock().text(), QStringLiteral("line 2"));
    }

    // "requested" is the book passed to the dialog, "current" the one it should show; a null
    // request stands for id 0.
    void contactBookChoice_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("current");
        QTest::newRow("a listed book") << "Work" << "Work";
        QTest::newRow("the collected book") << "Collected Addresses" << kPersonal;
        QTest::newRow("no book") << QString() << kPersonal;
    }

    // The collected book is never offered; an unlisted id shows the first personal book.
    void contactBookChoice()
    {
        QFETCH(QString, requested);
        QFETCH(QString, current);
        ContactPropertiesDialog dialog(requested.isNull() ? 0 : bookId(m_manager, requested), nullptr);
        auto* books = child<QComboBox>(&dialog, "addressBookComboBox");
        // The store holds three books here; the two offered are the personal one and "Work".
        QCOMPARE(books->count(), 2);
        QCOMPARE(books->currentText(), current);
        QVERIFY(books->isEnabled());
        QCOMPARE(books->findText(QStringLiteral("Collected Addresses")), -1);
    }

    // Editing fills the form, fixes the book and returns the record with its id and texts untrimmed.
    void contactEdit()
    {
        // The contact is built by hand and not added to the store, so its id of 77 can come back
        // only if the dialog carries it through.
        Contact contact;
        contact.setId(77);
        contact.setAddressBookId(m_second);
        contact.setEmailHome(QStringLiteral("ann@example.org"));
        contact.setFirstName(QStringLiteral("Ann"));
        contact.setNotes(QStringLiteral("met at the fair"));
        // Constructed with book id 0, so the book shown below must come from the contact and not
        // from the constructor.
        ContactPropertiesDialog dialog(0, nullptr);
        dialog.setContact(contact);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Contact"));
        auto* books = child<QComboBox>(&dialog, "addressBookComboBox");
        QCOMPARE(books->currentText(), QStringLiteral("Work"));
        QVERIFY(!books->isEnabled());
        QCOMPARE(child<QPlainTextEdit>(&dialog, "plainTextEditNotes")->toPlainText(), contact.notes());
        QVERIFY(okOf(&dialog)->isEnabled());
        // Blanks at the ends show that texts are returned as typed; the fields left alone must
        // come back unchanged.
        child<QLineEdit>(&dialog, "lineEditFirstName")->setText(QStringLiteral("Ann  "));
        child<QLineEdit>(&dialog, "lineEditPager")->setText(QStringLiteral(" 42 "));
        okOf(&dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Contact edited = dialog.getContact();
        QCOMPARE(edited.id(), 77);
        QCOMPARE(edited.addressBookId(), m_second);
        QCOMPARE(edited.firstName(), QStringLiteral("Ann  "));
        QCOMPARE(edited.pager(), QStringLiteral(" 42 "));
        QCOMPARE(edited.emailHome(), contact.emailHome());
        QCOMPARE(edited.notes(), contact.notes());
    }
};

// Widgets need a QApplication, which this macro sets up before the tests run.
QTEST_MAIN(TestAddressBookDialogs)
#include "tst_addressbookdialogs.moc"
