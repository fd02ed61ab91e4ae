/*
 * Takes the invitation wizard from the address book's contacts and typed addresses over the
 * preview to the sent invitations, with a fake registry in the place of the server. Each batch of
 * recipients arrives there as one text line, and the tests compare those lines along with tree
 * rows and message boxes. The registry is shared, so init clears its records and sets its reply
 * back to OK before each test. toTemplatePage walks the pages for the sending tests; the preview
 * texts are tested without a wizard.
 */
#include "addressbooktestsupport.h"
#include "fakeregistrysetup.h"
#include "ui/contactsimport/invitecontactswizard.h"
#include "ui/contactsimport/invitewizardpage.h"
#include "ui/contactsimport/templatewizardpage.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

using namespace AddressBookTest;

namespace {
QStringList rows(QTreeWidget* tree)
{
    QStringList result;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        result << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|')
                + (item->checkState(2) == Qt::Checked ? QLatin1Char('x') : QLatin1Char('-'));
    }
    return result;
}

// Counts from 1, so friends(21) ends with f21. The domain isn't the service's own, whose addresses
// the wizard would drop before sending.
QStringList friends(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i) {
        list << QStringLiteral("f%1@outside.example").arg(i);
    }
    return list;
}
} // namespace

class TstInviteContactsWizard : public QObject
{
    Q_OBJECT

private:
    Manager* m_manager = nullptr;
    FakeRegistry m_registry;
    QStringList m_questions;

    // The registry's lines without line ends, sorted (the batches race).
    QStringList received() const
    {
        QStringList lines;
        // Takes each request by value because remove() edits the string in place.
        for (QString request : m_registry.requests()) {
            lines << request.remove(QStringLiteral("\r\n"));
        }
        lines.sort();
        return lines;
    }

    // Onto the preview with the typed addresses, all checked.
    void toTemplatePage(InviteContactsWizard& wizard, const QString& from, const QStringList& typed)
    {
        wizard.show();
        // Needs no click: the first page's default answer leads to the invite page, while
        // noRadioButton would end the wizard there.
        wizard.next();
        child<QLineEdit>(&wizard, "fromLineEdit")->setText(from);
        child<QLineEdit>(&wizard, "toLineEdit")->setText(typed.join(QStringLiteral(", ")));
        child<QPushButton>(&wizard, "addBtn")->click();
        // Added rows arrive checked. Clearing them first means that only the boxes ticked in the
        // loop below count.
        child<QPushButton>(&wizard, "clearAllBtn")->click();
        // Searched within the invite page, since the confirm page has a contactsTreeWidget of its
        // own.
        auto* tree = child<QTreeWidget>(wizard.page(InviteContactsWizard::InvitePage), "contactsTreeWidget");
        for (int i = 0; i < typed.size(); ++i) {
            // Goes by index and so relies on typed addresses standing at the top of the tree, as
            // listOfTheAddressBook checks for one.
            tree->topLevelItem(i)->setCheckState(2, Qt::Checked);
        }
        child<QPushButton>(&wizard, "selectAllBtn")->setFocus();
        // QWizard asks isComplete again when a page emits this, which brings Next in line with the
        // boxes ticked from code.
        emit wizard.page(InviteContactsWizard::InvitePage)->completeChanged();
        // The first call leads to the confirm page, the second to the preview.
        wizard.next();
        wizard.next();
    }

private slots:
    void initTestCase()
    {
        m_manager = startEngine();
        QVERIFY(m_manager);
        QVERIFY(useFakeRegistry(m_registry));
    }

    void init()
    {
        resetAddressBooks(m_manager);
        m_registry.clearRecords();
        // retryAndGiveUp switches the reply to an error and may end early on a failed check, so it
        // is put back here.
        m_registry.setDefaultReply(QStringLiteral("OK"));
        m_questions.clear();
    }

    void listOfTheAddressBook()
    {
        const int personal = bookId(m_manager, QStringLiteral("Personal Address Book"));
        Contact contact;
        contact.setAddressBookId(personal);
        contact.setEmailHome(QStringLiteral("ann@x.org"));
        contact.setEmailWork(QStringLiteral("ann@brevant.example"));
        contact.setEmailOther(QStringLiteral("ann@other.org"));
        contact.setFirstName(QStringLiteral("Ann"));
        contact.setLastName(QStringLiteral("Lee"));
        QVERIFY(m_manager->addContact(&contact));
        // The blank between first and last name stays even when the first name is empty, hence the
        // leading blank in " Solo".
        addContact(m_manager, personal, QStringLiteral("solo@x.org"), QString(), QStringLiteral("Solo"));
        addContact(m_manager, personal, QStringLiteral("me@brevant.example"), QStringLiteral("Me"));

        InviteContactsWizard wizard;
        wizard.show();
        wizard.next();
        auto* tree = child<QTreeWidget>(&wizard, "contactsTreeWidget");
        QStringList listed = rows(tree);
        listed.sort();
        QCOMPARE(listed, (QStringList { "ann@other.org|Ann Lee|-", "ann@x.org|Ann Lee|-", "solo@x.org| Solo|-" }));
        QAbstractButton* nextButton = wizard.button(QWizard::NextButton);
        // Next needs both a checked row and a sender name; the steps below supply them one at a
        // time.
        QVERIFY(!nextButton->isEnabled());
        child<QPushButton>(&wizard, "selectAllBtn")->click();
        QVERIFY(!nextButton->isEnabled()); // no sender name yet
        child<QLineEdit>(&wizard, "fromLineEdit")->setText(QStringLiteral("Ann"));
        QVERIFY(nextButton->isEnabled());
        // A typed address in the service's domain is listed here, dropped on the confirm page.
        child<QLineEdit>(&wizard, "toLineEdit")->setText(QStringLiteral("x@brevant.example"));
        child<QPushButton>(&wizard, "addBtn")->click();
        // A typed address goes in front of the stored ones and is checked from the start.
        QCOMPARE(rows(tree).first(), QStringLiteral("x@brevant.example||x"));
        wizard.next();
        QStringList confirmed = rows(child<QTreeWidget>(wizard.page(InviteContactsWizard::ConfirmPage), "contactsTreeWidget"));
        confirmed.sort();
        QCOMPARE(confirmed, (QStringList { "ann@other.org|Ann Lee|x", "ann@x.org|Ann Lee|x", "solo@x.org| Solo|x" }));
    }

    // added lists the expected rows in the format of rows(). It stays empty where the text is
    // refused, and the test then returns without reading it.
    void typedAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("added");

        QTest::newRow("comma and blank") << "a@x.org, b@y.org" << true << QStringList { "a@x.org||x", "b@y.org||x" };
        QTest::newRow("comma only") << "a@x.org,b@y.org" << true << QStringList { "a@x.org||x", "b@y.org||x" };
        // A blank doesn't separate addresses, so the text is refused as a whole.
        QTest::newRow("blank only") << "a@x.org b@y.org" << false << QStringList();
        // This comma doesn't separate either: Smith alone is no address, and the text gives a
        // single row with the full name.
        QTest::newRow("name with a comma") << "Smith, John <j@x.org>" << true << QStringList { "j@x.org|Smith, John|x" };
        // The second entry has a name and the first has none; the row stays nameless, so a
        // duplicate adds nothing to the entry that is kept.
        QTest::newRow("same address twice: the first kept")
            << "a@x.org, Ann <a@x.org>" << true << QStringList { "a@x.org||x" };
        QTest::newRow("trailing comma") << "a@x.org," << true << QStringList { "a@x.org||x" };
        QTest::newRow("blanks only") << "   " << false << QStringList();
        // The text in front of the bracket becomes neither a recipient nor the name, which stays
        // empty in the row.
        QTest::newRow("address inside the name: the bracketed one")
            << "evil@x.org <good@y.org>" << true << QStringList { "good@y.org||x" };
        QTest::newRow("half an address") << "a@x.org, b@" << false << QStringList();
    }
    void typedAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QStringList, added);
        InviteContactsWizard wizard;
        wizard.show();
        wizard.next();
        // With the sender filled in, Next depends on the recipients alone.
        child<QLineEdit>(&wizard, "fromLineEdit")->setText(QStringLiteral("Ann"));
        auto* to = child<QLineEdit>(&wizard, "toLineEdit");
        auto* add = child<QPushButton>(&wizard, "addBtn");
        to->setText(typed);
        QCOMPARE(add->isEnabled(), valid);
        if (!valid) {
            // Invalid text keeps the page incomplete from the next completeness test on.
            child<QPushButton>(&wizard, "selectAllBtn")->click();
            QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
            return;
        }
        add->click();
        // Adding empties the field, and an empty field disables the button, so a second click
        // can't add the same text again.
        QVERIFY(to->text().isEmpty());
        QVERIFY(!add->isEnabled());
        // Compares the whole list: after the reset in init there are no rows but the typed ones.
        QCOMPARE(rows(child<QTreeWidget>(&wizard, "contactsTreeWidget")), added);
        QVERIFY(wizard.button(QWizard::NextButton)->isEnabled());
    }

    // Choosing no turns the first page into the last one. Finish takes the place of Next and
    // accepts the wizard without a connection to the registry.
    void notNowFinishes()
    {
        InviteContactsWizard wizard;
        wizard.show();
        child<QRadioButton>(&wizard, "noRadioButton")->click();
        QVERIFY(!wizard.button(QWizard::NextButton)->isVisible());
        wizard.button(QWizard::FinishButton)->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(m_registry.connectionCount(), 0);
    }

    // shown is the name as it has to stand in the HTML, first the part before its first blank. A
    // leading blank therefore makes first empty, and the markup row leaves just the escaped start
    // of the tag.
    void preview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("first");
        QTest::newRow("two words") << "Ann Lee" << "Ann Lee" << "Ann";
        QTest::newRow("one word") << "Ann" << "Ann" << "Ann";
        QTest::newRow("leading blank") << " Ann" << " Ann" << "";
        // QString::arg replaces place markers in text that an earlier arg call put in, so a name
        // made of %1 and %2 would be garbled by chained calls. It has to come out as typed.
        QTest::newRow("placeholder typed") << "%2 %1" << "%2 %1" << "%2";
        // Shown as typed: the preview reads no markup of the name (it would load the file).
        QTest::newRow("markup typed") << "<img src=\"/dev/zero\"> <b>Ann</b>"
                                      << "&lt;img src=&quot;/dev/zero&quot;&gt; &lt;b&gt;Ann&lt;/b&gt;"
                                      << "&lt;img";
    }
    void preview()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, first);
        // Calls the function statically, so the HTML is searched as it is built, before a text
        // browser has interpreted it.
        const QString html = TemplateWizardPage::invitationHtml(name);
        QVERIFY(html.contains(QStringLiteral("<strong>") + shown + QStringLiteral("</strong> has invited you")));
        QVERIFY(html.contains(QStringLiteral("Help <strong>") + first + QStringLiteral("</strong> stop the snoops")));
    }

    // 21 addresses: lines of 20 and 1 at the registry; the wizard closes once both succeeded.
    void sendingInBatches()
    {
        Answers answers;
        InviteContactsWizard wizard;
        toTemplatePage(wizard, QStringLiteral("Ann Lee"), friends(21));
        QCOMPARE(wizard.currentId(), int(InviteContactsWizard::TemplatePage));
        QVERIFY(child<QTextBrowser>(&wizard, "emailTextBrowser")->toPlainText().contains(
            QStringLiteral("Ann Lee has invited you")));
        wizard.button(QWizard::FinishButton)->click();
        // Finish only starts the sending; the wizard accepts later, after the replies have come in
        // through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.result(), int(QDialog::Accepted), 10000);
        QCOMPARE(answers.boxes,
            QStringList { "BrevantMailClient|On all checked emails have been successfully sent invites" });
        const QStringList all = friends(21);
        // mid(0, 20) covers f1 to f20, and at(20) is f21, alone on the second line. The sort below
        // matches received(), since either line may arrive first.
        QStringList expected { QStringLiteral("SEND_BULK_INVITE: FROM=Ann Lee, TO=") + all.mid(0, 20).join(QLatin1Char(';')),
            QStringLiteral("SEND_BULK_INVITE: FROM=Ann Lee, TO=") + all.at(20) };
        expected.sort();
        QCOMPARE(received(), expected);
    }

    // Answers the first failure with Retry and the second with Cancel. One address is thus sent
    // twice, and three boxes come up: two failures and the closing message. A new Finish with the
    // reply back at OK makes the third request.
    void retryAndGiveUp()
    {
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        QList<QMessageBox::StandardButton> answers { QMessageBox::Retry, QMessageBox::Cancel };
        QStringList boxes;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            boxes << request.title + QLatin1Char('|') + request.text + QLatin1Char('|') + request.detailedText;
            // takeFirst must not meet an empty list. Two answers are queued for the two expected
            // failures; the closing message offers no Retry and gets Ok.
            return request.buttons & QMessageBox::Retry ? answers.takeFirst() : QMessageBox::Ok;
        });
        InviteContactsWizard wizard;
        toTemplatePage(wizard, QStringLiteral("Ann"), friends(1));
        wizard.button(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 3, 10000);
        // The responder captures answers and boxes by reference and has to be gone before they
        // are.
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(boxes,
            (QStringList { "|Invite failed|Error text: FAILED_SERVER_ERROR", "|Invite failed|Error text: FAILED_SERVER_ERROR",
                "BrevantMailClient|An error occurred, please try again later|" }));
        // The retried batch is the very same line.
        QCOMPARE(received(), (QStringList { QStringLiteral("SEND_BULK_INVITE: FROM=Ann, TO=f1@outside.example"), QStringLiteral("SEND_BULK_INVITE: FROM=Ann, TO=f1@outside.example") }));
        // Giving up leaves the wizard open on the preview, so that Finish can be used again.
        QCOMPARE(wizard.currentId(), int(InviteContactsWizard::TemplatePage));
        QVERIFY(wizard.isVisible());

        // Finish again sends anew and can succeed.
        m_registry.setDefaultReply(QStringLiteral("OK"));
        Answers ok;
        wizard.button(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.result(), int(QDialog::Accepted), 10000);
        // Two requests from the failed round and one from this, as the records aren't cleared in
        // between.
        QCOMPARE(m_registry.requests().size(), 3);
    }
};

QTEST_MAIN(TstInviteContactsWizard)
#include "tst_invitecontactswizard.moc"
