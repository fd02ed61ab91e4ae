/*
 * Tests how address completion collects its entries, filters them by what is typed and writes the
 * chosen one into the line. initTestCase fills the address book once and later slots read it: the
 * collected entries are compared first, then the filter runs through Line, which works on the
 * fixed kEntries instead, and then real compose windows are driven by key and mouse events. The
 * slots share that database and run in the order they are declared, so the one that adds contacts
 * has to stay last, or entriesFromAddressBook would find more than it expects.
 */
#include "composefixture.h"
#include "trywait.h"

#include "database/addressbook.h"
#include "database/addressgroup.h"
#include "database/contact.h"
#include "share/serviceconstants.h"
#include "share/tools/recipientreader.h"
#include "ui/common/lineedit.h"
#include "ui/compose/addressfieldchecker.h"
#include "ui/compose/completerlineedit.h"
#include "ui/compose/customcompleter.h"
#include "ui/compose/receivers.h"
#include "ui/compose/sendmailform.h"

#include <QAbstractItemView>
#include <QStringListModel>
#include <QtTest>

namespace {
// The data rows refer to these by index, so new entries belong at the end. The two blanks after
// Bob and the dot in the fourth entry matter: a filtered row must come back character for
// character, and "dot" must not match behind the dot.
const QStringList kEntries { QStringLiteral("Ann Lee <ann@x.org>"), QStringLiteral("Ann Lee <ann@work.org>"),
    QStringLiteral("Bob  <bob@x.org>"), QStringLiteral("carl.dot@x.org"), QStringLiteral("Team") };
}

// Completion entries from the address book, their filtering, and the address line that
// drives the popup and takes the chosen entry.
class TestAddressCompletion : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    // The book that addContact files new contacts in. initTestCase moves it from Friends to Work
    // at its end, so whatever a later slot adds goes into Work.
    int m_bookId = 0;

    // Returns the new contact's id, or 0 when it could not be stored, so the result can go
    // straight into QVERIFY.
    int addContact(const QString& display, const QString& first, const QString& last, const QString& home,
        const QString& work = QString(), const QString& other = QString())
    {
        Contact contact;
        contact.setAddressBookId(m_bookId);
        contact.setDisplayAs(display);
        contact.setFirstName(first);
        contact.setLastName(last);
        contact.setEmailHome(home);
        contact.setEmailWork(work);
        contact.setEmailOther(other);
        return Manager::instance()->addContact(&contact) ? contact.id() : 0;
    }

    static QStringList rows(CustomCompleter* completer)
    {
        // The cast is unchecked: it holds as long as CustomCompleter keeps its filtered rows in a
        // QStringListModel. These are the rows of the completer's own model, not of QCompleter's
        // completionModel().
        return static_cast<QStringListModel*>(completer->model())->stringList();
    }

    static QStringList guesses(const QString& localPart)
    {
        QStringList list;
        for (const char* domain : { BrevantMail::kServiceMailDomain, "gmail.com", "yahoo.com", "outlook.com",
                 "hotmail.com", "aol.com", "icloud.com", "mail.com", "gmx.com", "yandex.ru", "protonmail.com" }) {
            list << localPart + QLatin1String(domain);
        }
        return list;
    }

    // A shown line with a completer over the fixed entries.
    struct Line
    {
        CompleterLineEdit edit;
        // Owned by edit as its QObject parent, so it is not deleted here. edit has to be declared
        // first, because it must exist when this member is initialised.
        CustomCompleter* completer;
        Line()
            : completer(new CustomCompleter(kEntries, &edit))
        {
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
            edit.setCompleter(completer);
            edit.show();
        }
        bool popupShown() const { return completer->popup()->isVisible(); }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        AddressBook book(QStringLiteral("Friends"), false);
        QVERIFY(Manager::instance()->addAddressBook(&book));
        m_bookId = book.id();
        const int ann = addContact("Ann Lee", "Ann", "Lee", "ann@x.org", "ann@work.org");
        const int bob = addContact("", "Bob", "", "bob@x.org");
        QVERIFY(addContact("", "", "", "carl@x.org", "", "carl@other.org"));
        QVERIFY(addContact("Dora", "Dora", "", "", "dora@work.org")); // no home address: no entry
        QVERIFY(addContact("", "", "", "not an address"));
        QVERIFY(ann && bob);
        AddressGroup team(m_bookId, QStringLiteral("Team"), { ann, bob });
        AddressGroup empty(m_bookId, QStringLiteral("Nobody"), {});
        QVERIFY(Manager::instance()->addAddressGroup(&team));
        QVERIFY(Manager::instance()->addAddressGroup(&empty));
        // The same contact in another book gives no second entry.
        AddressBook work(QStringLiteral("Work"), false);
        QVERIFY(Manager::instance()->addAddressBook(&work));
        m_bookId = work.id();
        QVERIFY(addContact("Ann Lee", "Ann", "Lee", "ann@x.org"));
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void entriesFromAddressBook()
    {
        bool ok = false;
        const QStringList entries = CustomCompleter::addressBookEntries(&ok);
        QVERIFY(ok);
        // The comparison covers the order too: home address before work address, contacts before
        // groups. Of what initTestCase stored, Dora, the contact without a real address, the empty
        // group and the second Ann Lee must be missing.
        QCOMPARE(entries,
            QStringList({ "Ann Lee <ann@x.org>", "Ann Lee <ann@work.org>", "Bob <bob@x.org>", "carl@x.org",
                "carl@other.org", "Team" }));
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first name, any case") << "aN" << QStringList { kEntries.at(0), kEntries.at(1) };
        QTest::newRow("last name") << "lee" << QStringList { kEntries.at(0), kEntries.at(1) };
        // "bob@" does two things at once: it finds the stored entry by the address behind its
        // bracket, and as a local part with an @ it brings the guessed domains, which follow the
        // stored match.
        QTest::newRow("address after <") << "bob@" << (QStringList { kEntries.at(2) } + guesses("bob@"));
        QTest::newRow("inside a word") << "dot" << QStringList {};
        QTest::newRow("group") << "tea" << QStringList { "Team" };
        // The word is used as a regular expression, so "b.b" finds "bob". A word that is no valid
        // expression, as in the next row, must give an empty list.
        QTest::newRow("dot matches any character") << "b.b" << QStringList { kEntries.at(2) };
        QTest::newRow("invalid pattern") << "(" << QStringList {};
        QTest::newRow("local part and @") << "zed@" << guesses("zed@");
        QTest::newRow("one more letter") << "zed@g" << QStringList { "zed@gmail.com", "zed@gmx.com" };
        QTest::newRow("guess after a name keeps its bracket")
            << "Zed <zed@y" << QStringList { "Zed <zed@yahoo.com>", "Zed <zed@yandex.ru>" };
        QTest::newRow("lone @") << "@" << QStringList {};
    }

    void filtering()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        Line line;
        line.completer->update(word);
        QCOMPARE(rows(line.completer), expected);
        QCOMPARE(line.popupShown(), !expected.isEmpty());
    }

    void insertCompletion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("completion");
        QTest::addColumn<QString>("expected");
        QTest::newRow("replaces the fragment only") << "a@x.org, an"
                                                    << "Ann Lee <ann@x.org>"
                                                    << "a@x.org, Ann Lee <ann@x.org>,";
        // Ann Lee has a home and a work address, but the group brings in each member once, by the
        // home address. This needs the Team group stored by initTestCase.
        QTest::newRow("group expands to members") << "te"
                                                  << "Team"
                                                  << "Ann Lee <ann@x.org>, Bob <bob@x.org>,";
        QTest::newRow("quoted name with a comma is one fragment") << "a@x.org, \"Lee, A\""
                                                                  << "Ann Lee <ann@x.org>"
                                                                  << "a@x.org, Ann Lee <ann@x.org>,";
        // "Gone" is neither a stored group nor an address, so the fragment is removed and nothing,
        // not even a comma, takes its place.
        QTest::newRow("deleted group leaves nothing") << "gon"
                                                      << "Gone"
                                                      << "";
    }

    void insertCompletion()
    {
        QFETCH(QString, text);
        QFETCH(QString, completion);
        QFETCH(QString, expected);
        CompleterLineEdit edit;
        edit.setText(text);
        edit.insertCompletion(completion);
        QCOMPARE(edit.text(), expected);
    }

    void keysDriveThePopup()
    {
        Line line;
        QVERIFY(QTest::qWaitForWindowExposed(&line.edit));
        QTest::keyClicks(&line.edit, QStringLiteral("an"));
        QVERIFY(line.popupShown());
        QCOMPARE(rows(line.completer).size(), 2);

        // Escape closes without touching the text.
        QTest::keyClick(line.completer->popup(), Qt::Key_Escape);
        QVERIFY(!line.popupShown());
        QCOMPARE(line.edit.text(), QStringLiteral("an"));

        // Any key, Shift alone too, filters again; Return takes the first row.
        QTest::keyClick(&line.edit, Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(line.popupShown());
        // Return is sent to the popup, which receives the keyboard while it is open. With no row
        // picked by arrow keys it takes the first of the two, the home address.
        QTest::keyClick(line.completer->popup(), Qt::Key_Return);
        QCOMPARE(line.edit.text(), QStringLiteral("Ann Lee <ann@x.org>,"));
        QVERIFY(!line.popupShown());

        // Right after a comma there is nothing to complete.
        QTest::keyClick(&line.edit, Qt::Key_Space);
        QVERIFY(!line.popupShown());

        // Shift with a letter keeps filtering; Alt with a letter hides.
        QTest::keyClick(&line.edit, Qt::Key_B, Qt::ShiftModifier);
        QVERIFY(line.popupShown());
        // The fragment is the letter behind the comma, not the whole line; otherwise the finished
        // Ann Lee entry would take part in the match.
        QCOMPARE(rows(line.completer), QStringList { kEntries.at(2) });
        QTest::keyClick(&line.edit, Qt::Key_O, Qt::AltModifier);
        QVERIFY(!line.popupShown());

        // Control+E types nothing and opens the completion for the last entry.
        const QString before = line.edit.text();
        QTest::keyClick(&line.edit, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(line.edit.text(), before);
        QVERIFY(line.popupShown());
    }

    void composeWindowLinesComplete()
    {
        SendMailForm form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QList<CustomCompleter*> completers;
        for (const char* name : { "lineEditTo", "lineEditCc", "lineEditBcc" }) {
            auto* line = form.findChild<CompleterLineEdit*>(QLatin1String(name));
            QVERIFY2(line && line->customCompleter(), name);
            // Each line needs a completer of its own: a QCompleter serves one widget at a time, so
            // a shared one could show its popup at the wrong line.
            QVERIFY(!completers.contains(line->customCompleter()));
            completers << line->customCompleter();
        }
        auto* cc = form.findChild<CompleterLineEdit*>(QStringLiteral("lineEditCc"));
        QTest::keyClicks(cc, QStringLiteral("tea"));
        QCOMPARE(rows(cc->customCompleter()), QStringList { "Team" });
        QTest::keyClick(cc->customCompleter()->popup(), Qt::Key_Return);
        QCOMPARE(cc->text(), QStringLiteral("Ann Lee <ann@x.org>, Bob <bob@x.org>,"));
    }

    // While a line's popup shows, a click into another field (a real press and release through
    // the window, as the platform delivers them) closes the popup and lands in that field: what
    // the user types next goes there, and the line keeps what it held.
    void clickElsewhereLandsThere_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("target");
        QTest::newRow("To, then Subject") << "lineEditTo" << "lineEditSubject";
        QTest::newRow("To, then Cc") << "lineEditTo" << "lineEditCc";
        QTest::newRow("Cc, then Bcc") << "lineEditCc" << "lineEditBcc";
        QTest::newRow("Bcc, then a search line in another window") << "lineEditBcc" << "search";
    }
    void clickElsewhereLandsThere()
    {
        QFETCH(QString, line);
        QFETCH(QString, target);
        SendMailForm form(nullptr);
        form.setGeometry(0, 100, form.minimumSizeHint().width(), 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Above the compose window, on the (small) offscreen screen.
        LineEdit search;
        search.setGeometry(20, 20, 200, search.sizeHint().height());
        search.show();
        QVERIFY(QTest::qWaitForWindowExposed(&search));
        // Showing the search line may have made its window the active one. The form has to be
        // active again, or setFocus below would not give its line the keyboard focus.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* from = form.findChild<CompleterLineEdit*>(line);
        QLineEdit* to = target == QLatin1String("search") ? &search : form.findChild<QLineEdit*>(target);
        QVERIFY(from && to);
        from->setFocus();
        QTest::keyClicks(from, QStringLiteral("bob@x.or"));
        QVERIFY(from->customCompleter()->popup()->isVisible());

        // Near the field's lower edge: the popup below the line may cover the next line's top.
        QWidget* window = to->window();
        const QPoint place = to->mapTo(window, QPoint(to->width() / 2, to->height() - 4));
        // A precondition of the click, not a result: a point inside the popup would choose a row
        // instead of landing elsewhere.
        QVERIFY(!from->customCompleter()->popup()->geometry().contains(window->mapToGlobal(place)));
        // Sent to the window, not to the field. The QWidget form of mouseClick would hand the
        // event to the field directly, past the open popup, and prove nothing about where a real
        // click ends up.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
        QVERIFY(!from->customCompleter()->popup()->isVisible());
        // Focus may arrive only after further events have run, hence the waiting comparison. The
        // keys then go to whatever widget has the focus, so a wrong one shows up in the texts.
        QTRY_COMPARE(QApplication::focusWidget(), to);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed after the click"));
        QCOMPARE(to->text(), QStringLiteral("typed after the click"));
        QCOMPARE(from->text(), QStringLiteral("bob@x.or"));
    }

    void replacedCompleterGoes()
    {
        CompleterLineEdit edit;
        // With no parent to delete it, this completer has to be disposed of by setCompleter when
        // it is replaced. QPointer turns null at that moment, which may come only once the event
        // loop runs.
        QPointer<CustomCompleter> first = new CustomCompleter(kEntries, nullptr);
        edit.setCompleter(first);
        edit.setCompleter(new CustomCompleter(kEntries, &edit));
        QTRY_VERIFY(first.isNull());
        edit.setText(QStringLiteral("an"));
        edit.customCompleter()->update(QStringLiteral("an"));
        // Emitted by hand: the text then shows that the new completer is connected and that the
        // entry is inserted just once.
        emit edit.customCompleter()->activated(QStringLiteral("Ann Lee <ann@x.org>"));
        QCOMPARE(edit.text(), QStringLiteral("Ann Lee <ann@x.org>,"));
    }

    // A group's members go into the line with their names quoted where they must be: a comma,
    // quote or address in a name neither splits an entry nor changes an address, and each entry
    // reads back as the member's name and address; so do the entries of a member's other
    // addresses. (Last: it adds contacts.)
    void groupMembersQuotedAsTheHeaderWrites()
    {
        const QString umlauts = QStringLiteral("Zo%1 %2rger").arg(QChar(0xeb), QChar(0xc4));
        const QList<QPair<QString, QString>> members { { QStringLiteral("Roe, Richard"), QStringLiteral("rr@x.org") },
            { QStringLiteral("Doe \"JD\" John"), QStringLiteral("jd@x.org") }, { umlauts, QStringLiteral("z@x.org") },
            { QStringLiteral("ann@old.example"), QStringLiteral("ann@new.example") } };
        QList<int> ids;
        for (const auto& member : members) {
            ids << addContact(member.first, QString(), QString(), member.second, QStringLiteral("w.") + member.second);
            QVERIFY(ids.last());
        }
        AddressGroup board(m_bookId, QStringLiteral("Board"), ids);
        QVERIFY(Manager::instance()->addAddressGroup(&board));
        CompleterLineEdit edit;
        edit.insertCompletion(QStringLiteral("Board"));
        // A comma, a quote or an @ puts the name in quotes, with inner quotes escaped by a
        // backslash. Letters outside ASCII alone do not, so the third name stands plain.
        QCOMPARE(edit.text(),
            QStringLiteral("\"Roe, Richard\" <rr@x.org>, \"Doe \\\"JD\\\" John\" <jd@x.org>, ") + umlauts
                + QStringLiteral(" <z@x.org>, \"ann@old.example\" <ann@new.example>,"));
        bool ok = false;
        const QStringList offered = CustomCompleter::addressBookEntries(&ok);
        QVERIFY(ok);
        QVERIFY2(offered.contains(QStringLiteral("\"ann@old.example\" <w.ann@new.example>")),
            qPrintable(offered.join(QLatin1Char('|'))));
        const QStringList entries = Receivers::parseAddressString(edit.text());
        // The comma at the end of the line must not count as a fifth, empty entry, and the one in
        // "Roe, Richard" must not split an entry.
        QCOMPARE(entries.size(), members.size());
        for (int i = 0; i < entries.size(); ++i) {
            QVERIFY2(AddressFieldChecker::isValidEntry(entries.at(i)), qPrintable(entries.at(i)));
            const RecipientReader::Entry entry = RecipientReader::readEntry(entries.at(i));
            QCOMPARE(entry.name, members.at(i).first);
            QCOMPARE(entry.address, members.at(i).second);
        }
    }
};

QTEST_MAIN(TestAddressCompletion)
#include "tst_addresscompletion.moc"
