/*
 * Drives the block list dialog through its own buttons and checks three things after the clicks:
 * the boxes shown, the rows left in the tree and the state of the store behind it. The engine,
 * account and three messages are made once and shared, so init() puts the block list and the spam
 * flags back before each data row. A test queues its replies in an Answers object, builds the
 * dialog and clicks; the click returns only when the dialog's handler has finished, so results can
 * be compared at once. Entries a test needs are stored before the dialog is built, because the
 * tree is read with no refresh in between.
 */
#include "addressbooktestsupport.h"
#include "ui/addressbook/blacklistdialog.h"
#include "utils.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

using namespace AddressBookTest;

namespace {
// These constants join a box's title and text with '|', the form in which Answers records boxes.
// They are compared whole, so a change of wording in the dialog has to be made here too.
const QString kInvalid = QStringLiteral(
    "BrevantMailClient|Email address is invalid. Please, input valid email address to add into blacklist");
const QString kDuplicate = QStringLiteral("BrevantMailClient|This email address is already in blacklist");
const QString kMoveQuestion
    = QStringLiteral("BrevantMailClient|Do you want to move in spam all messages with this sender?");
const QString kNoneChecked = QStringLiteral("BrevantMailClient|Selected addresses is empty. Please, select at least "
                                            "one address to remove from blacklist");
const QString kRemoveQuestion
    = QStringLiteral("BrevantMailClient|Do you want to remove selected addresses from blacklist?");
const QString kUnspamQuestion
    = QStringLiteral("BrevantMailClient|Do you want to remove from spam all messages with this sender(s)?");

// One string per row, the address followed by " [x]" when its check box in column 1 is ticked. The
// result is sorted, so the tree's own order doesn't matter, but a list compared with it must be
// sorted as well.
QStringList rowsOf(QTreeWidget* tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        rows << item->text(0) + (item->checkState(1) == Qt::Checked ? QStringLiteral(" [x]") : QString());
    }
    rows.sort();
    return rows;
}

// Ticks rows whose text equals the address exactly. With no such row it does nothing, which
// storeRefusals() relies on when the address is yet to be added.
void check(QTreeWidget* tree, const QString& text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == text) {
            tree->topLevelItem(i)->setCheckState(1, Qt::Checked);
        }
    }
}
} // namespace

// Message box answers, in order.
using Replies = QList<int>;

// The block list dialog against the real data store, with stored messages to re-file.
class TestBlackListDialog : public QObject
{
    Q_OBJECT

private:
    Manager* m_manager = nullptr;
    int m_account = 0;
    QList<int> m_fromSpammer;
    int m_fromOther = 0;

    // Stores a message for the test account and returns its id, or 0 if the store fails;
    // initTestCase() looks for that 0. m_account must be set first.
    int addMessage(const QString& from)
    {
        Email email;
        email.setProfileId(m_account);
        email.setFromAddress(from);
        return m_manager->addEmail(&email) ? email.id() : 0;
    }

    // Reads the messages through the manager again on each call. The order is fixed: the two from
    // the spammer, then the one from the other address, so { true, true, false } means only the
    // spammer's are in spam.
    QList<bool> spamFlags()
    {
        QList<bool> flags;
        for (int id : m_fromSpammer + QList<int> { m_fromOther }) {
            flags << m_manager->email(id).isSpam();
        }
        return flags;
    }

    // Finds a button by its object name, which must match the one set in the dialog. An unknown
    // name gives null, and the callers click without a check.
    QPushButton* button(BlackListDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QLatin1String(name));
    }

    QTreeWidget* tree(BlackListDialog& dialog)
    {
        return dialog.findChild<QTreeWidget*>(QStringLiteral("spamAddressTreeWidget"));
    }

private slots:
    void initTestCase()
    {
        m_manager = startEngine();
        QVERIFY(m_manager);
        Profile profile(QStringLiteral("me"), QString(), QString(), QStringLiteral("me@example.org"), false, true, 0,
            0, 2);
        QVERIFY(m_manager->addProfile(&profile));
        m_account = profile.id();
        // The same sender in two forms, bare and as a display name with capitals, so that a plain
        // comparison of the From text would find only the first.
        m_fromSpammer << addMessage(QStringLiteral("spammer@example.org"))
                      << addMessage(QStringLiteral("Spam Er <SPAMMER@example.org>"));
        // Begins with the spammer's whole address but belongs to someone else. A search by prefix
        // or substring would wrongly catch it.
        m_fromOther = addMessage(QStringLiteral("spammer@example.org.other"));
        QVERIFY(!m_fromSpammer.contains(0) && m_fromOther);
    }

    void init()
    {
        resetAddressBooks(m_manager);
        // The messages outlive a single test, so flags set by an earlier row would otherwise leak
        // into the next one.
        m_manager->removeAllMessagesFromSpam(
            { QStringLiteral("spammer@example.org"), QStringLiteral("spammer@example.org.other") });
        SpamAddress entry(emailAddressWithoutDots(QStringLiteral("john.smith@gmail.com")),
            QStringLiteral("john.smith@gmail.com"));
        QVERIFY(m_manager->addToBlackList(&entry));
    }

    void cleanupTestCase() { delete m_manager; }

    void add_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("added");
        const QStringList asked { kMoveQuestion };
        // Loses no dots itself, yet equals the stored entry's dotless form, so it counts as a
        // duplicate. The next row gets to the same form by dropping its dots.
        QTest::newRow("dots of a normalising domain") << "johnsmith@gmail.com" << QStringList { kDuplicate } << false;
        QTest::newRow("more dots") << "j.o.h.n.smith@gmail.com" << QStringList { kDuplicate } << false;
        // Letter case is kept when dots are dropped: JohnSmith differs from johnsmith, so this is
        // a new entry.
        QTest::newRow("other letter case") << "John.Smith@gmail.com" << asked << true;
        QTest::newRow("dots elsewhere count") << "john.smith@example.org" << asked << true;
        // The typed text isn't trimmed; the blank alone makes it invalid.
        QTest::newRow("trailing blank") << "new@example.org " << QStringList { kInvalid } << false;
        QTest::newRow("not an address") << "new at example.org" << QStringList { kInvalid } << false;
        // A null string is a cancelled prompt, the empty one below a prompt confirmed with nothing
        // typed. Both end without a box.
        QTest::newRow("cancelled") << QString() << QStringList() << false;
        QTest::newRow("empty") << "" << QStringList() << false;
    }

    // Answering No to the move question still adds the entry, unchecked, as typed.
    void add()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, boxes);
        QFETCH(bool, added);
        Answers answers;
        answers.text = typed;
        answers.replies << QMessageBox::No;
        BlackListDialog dialog(nullptr);
        QSignalSpy updated(&dialog, &BlackListDialog::spamUpdated);
        button(dialog, "addAddressBtn")->click();
        QCOMPARE(answers.textRequests, { QStringLiteral("Add spam address|Enter valid email address:") });
        QCOMPARE(answers.boxes, boxes);
        QStringList expected { QStringLiteral("john.smith@gmail.com") };
        if (added) {
            expected << typed;
        }
        expected.sort();
        QCOMPARE(rowsOf(tree(dialog)), expected);
        QCOMPARE(m_manager->blackList().size(), expected.size());
        // The signal tells of messages changing their spam state, not of a longer block list, so
        // it stays silent even when an entry was added.
        QCOMPARE(updated.count(), 0);
        QCOMPARE(spamFlags(), QList<bool>({ false, false, false }));
    }

    // Yes files the sender's stored messages as spam, bare or with a display name.
    void addMovesMessagesToSpam()
    {
        Answers answers;
        answers.text = QStringLiteral("spammer@example.org");
        answers.replies << QMessageBox::Yes;
        BlackListDialog dialog(nullptr);
        QSignalSpy updated(&dialog, &BlackListDialog::spamUpdated);
        button(dialog, "addAddressBtn")->click();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(spamFlags(), QList<bool>({ true, true, false }));
        QVERIFY(m_manager->containsSpamAddress(QStringLiteral("spammer@example.org")));
    }

    void remove_data()
    {
        QTest::addColumn<bool>("checkOne");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("updates");
        QTest::addColumn<bool>("stillSpam");
        // Already in sorted order, as remove() compares it with rowsOf() directly.
        const QStringList both { QStringLiteral("john.smith@gmail.com"), QStringLiteral("spammer@example.org") };
        QTest::newRow("nothing checked") << false << Replies() << QStringList { kNoneChecked }
                                         << both << 0 << true;
        // The expected rows carry no " [x]", which is what proves that the tick is cleared after
        // No.
        QTest::newRow("no: unchecks, keeps")
            << true << Replies { QMessageBox::No } << QStringList { kRemoveQuestion }
            << both << 0 << true;
        // Leaving the list and leaving spam are separate choices: the entry goes, the messages
        // stay flagged, and with no message changed there is no signal.
        QTest::newRow("yes, messages stay")
            << true << Replies { QMessageBox::Yes, QMessageBox::No }
            << QStringList { kRemoveQuestion, kUnspamQuestion } << QStringList { both.first() } << 0 << true;
        QTest::newRow("yes, messages leave spam")
            << true << Replies { QMessageBox::Yes, QMessageBox::Yes }
            << QStringList { kRemoveQuestion, kUnspamQuestion } << QStringList { both.first() } << 1 << false;
    }

    void remove()
    {
        QFETCH(bool, checkOne);
        QFETCH(Replies, replies);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, rows);
        QFETCH(int, updates);
        QFETCH(bool, stillSpam);
        SpamAddress entry(QStringLiteral("spammer@example.org"), QStringLiteral("spammer@example.org"));
        QVERIFY(m_manager->addToBlackList(&entry));
        // Together with the entry above, this is the state that adding the address and answering
        // Yes would leave.
        QVERIFY(m_manager->moveAllMessagesToSpam({ QStringLiteral("spammer@example.org") }));
        Answers answers;
        for (int reply : replies) {
            answers.replies << QMessageBox::StandardButton(reply);
        }
        BlackListDialog dialog(nullptr);
        QSignalSpy updated(&dialog, &BlackListDialog::spamUpdated);
        if (checkOne) {
            check(tree(dialog), QStringLiteral("spammer@example.org"));
        }
        button(dialog, "removeAddressBtn")->click();
        QCOMPARE(answers.boxes, boxes);
        QCOMPARE(rowsOf(tree(dialog)), rows);
        QCOMPARE(m_manager->blackList().size(), rows.size());
        QCOMPARE(updated.count(), updates);
        QCOMPARE(spamFlags(), QList<bool>({ stillSpam, stillSpam, false }));
    }

    // An entry stored without its typed form shows the normalised address and can be removed.
    void entryWithoutTypedForm()
    {
        QVERIFY(m_manager->addToBlackList(QStringList { QStringLiteral("a.b.c@gmail.com") }));
        Answers answers;
        // Yes removes the entry, No leaves its messages where they are.
        answers.replies << QMessageBox::Yes << QMessageBox::No;
        BlackListDialog dialog(nullptr);
        QCOMPARE(rowsOf(tree(dialog)), QStringList({ "abc@gmail.com", "john.smith@gmail.com" }));
        button(dialog, "selectAllBtn")->click();
        QCOMPARE(rowsOf(tree(dialog)), QStringList({ "abc@gmail.com [x]", "john.smith@gmail.com [x]" }));
        button(dialog, "clearAllBtn")->click();
        check(tree(dialog), QStringLiteral("abc@gmail.com"));
        button(dialog, "removeAddressBtn")->click();
        QCOMPARE(rowsOf(tree(dialog)), QStringList({ "john.smith@gmail.com" }));
        QCOMPARE(m_manager->blackList().size(), 1);
    }

    // "refused" is the timing, event and table of an SQL trigger, naming the one kind of change
    // that must fail. "table" is the table whose rows must come out unchanged.
    void storeRefusals_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("button");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("table");
        const QString told = QStringLiteral("BrevantMailClient|");
        QTest::newRow("address added") << "BEFORE INSERT ON spam_address"
                                       << "addAddressBtn" << Replies { QMessageBox::No }
                                       << QStringList { kMoveQuestion,
                                              told + "spammer@example.org could not be added to the blacklist." }
                                       << "spam_address";
        QTest::newRow("messages filed as spam")
            << "BEFORE UPDATE ON email"
            << "addAddressBtn" << Replies { QMessageBox::Yes }
            << QStringList { kMoveQuestion, told + "The messages from spammer@example.org could not be moved to spam." }
            << "email";
        // Both questions come before the failure box, so the replies for both must be queued
        // although the removal fails.
        QTest::newRow("address removed")
            << "BEFORE DELETE ON spam_address"
            << "removeAddressBtn" << Replies { QMessageBox::Yes, QMessageBox::No }
            << QStringList { kRemoveQuestion, kUnspamQuestion,
                   told + "The selected addresses could not be removed from the blacklist." }
            << "spam_address";
        QTest::newRow("messages taken out of spam")
            << "BEFORE UPDATE ON email"
            << "removeAddressBtn" << Replies { QMessageBox::Yes, QMessageBox::Yes }
            << QStringList { kRemoveQuestion, kUnspamQuestion,
                   told + "The messages from the selected addresses could not be taken out of spam." }
            << "email";
    }

    // A change the store refuses is told with the database's reason, and its rows stay as they were.
    void storeRefusals()
    {
        QFETCH(QString, refused);
        QFETCH(QString, button);
        QFETCH(Replies, replies);
        QFETCH(QStringList, boxes);
        QFETCH(QString, table);
        Answers answers;
        for (int reply : replies) {
            answers.replies << QMessageBox::StandardButton(reply);
        }
        const QString spammer = QStringLiteral("spammer@example.org");
        if (button == QLatin1String("removeAddressBtn")) {
            SpamAddress entry(spammer, spammer);
            QVERIFY(m_manager->addToBlackList(&entry));
        }
        BlackListDialog dialog(nullptr);
        answers.text = spammer;
        check(tree(dialog), spammer);
        // Set up after the entry is stored and the dialog built, so that the click is what meets
        // the refusal.
        DbTest::Refusal refusal(refused);
        QVERIFY(refusal.armed());
        // The fixed order lets the two snapshots be compared as plain lists.
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
        const QStringList before = refusal.rows(sql);
        // The fetched column "button" hides the method of that name, hence this->.
        this->button(dialog, qPrintable(button))->click();
        QCOMPARE(answers.boxes, boxes);
        // The failure is the last box in each row. The comparison above ends the test on a
        // mismatch, so last() is read only after the expected boxes were shown.
        QVERIFY2(answers.details.last().contains(QStringLiteral("refused")), qPrintable(answers.details.last()));
        QCOMPARE(refusal.rows(sql), before);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for Q_OBJECT to
// link.
QTEST_MAIN(TestBlackListDialog)
#include "tst_blacklistdialog.moc"
