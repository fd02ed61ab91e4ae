/*
 * Checks the dialogs for naming, picking and deleting custom folders through their widgets. Names
 * are typed key by key, so the field's own filter takes part, and then OK, Cancel or Yes and No
 * are clicked and the dialog's result and getters are read. Only the picker needs stored data: it
 * adds accounts and folders through the engine made once in initTestCase(), so that must succeed
 * first.
 */
#include "settingstestsupport.h"
#include "ui/settings/addnewfolderdialog.h"
#include "ui/settings/deletecustomfolderdialog.h"
#include "ui/settings/selectcustomfolderdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace DbTest;

// The custom-folder dialogs: what can be typed and accepted as a name, the folder picker of
// one account over the real engine, and the delete question.
class TestFolderDialogs : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<TestDbManager> m_db;

    static QLineEdit* nameEdit(QDialog& dialog) { return dialog.findChild<QLineEdit*>("lineEditFolderName"); }
    static QPushButton* button(QDialog& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

    // Types as a keyboard would, one key press per character, also outside ASCII.
    static void type(QDialog& dialog, const QString& keys)
    {
        // The field takes its character from the event's text, so the key code can stay unknown.
        for (const QChar ch : keys) {
            QTest::sendKeyEvent(QTest::Click, nameEdit(dialog), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        // The returned engine is only checked here; picker() reaches it through
        // Manager::instance().
        QVERIFY(freshEngine(m_db));
    }

    // Typing goes through the pattern: no leading blank, no punctuation, at most 30 characters.
    void typing_data()
    {
        // The text column is what remains in the field, as a refused key changes nothing:
        // "a-b.c/d!" ends as "abcd", and the last of 31 letters is dropped.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("leading blank") << " Work" << "Work" << true;
        QTest::newRow("punctuation") << "a-b.c/d!" << "abcd" << true;
        QTest::newRow("letters and digits") << "Plan 2024_x" << "Plan 2024_x" << true;
        QTest::newRow("other scripts") << QString::fromUtf8("Счета 1") << QString::fromUtf8("Счета 1") << true;
        QTest::newRow("31 characters") << QString(31, QLatin1Char('w')) << QString(30, QLatin1Char('w')) << true;
        // The blank is refused as a first character, so the field stays empty and OK stays
        // disabled.
        QTest::newRow("only a blank") << " " << "" << false;
    }

    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(bool, okEnabled);
        AddNewFolderDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Folder Name Dialog"));
        // Checked before typing, so that an enabled button afterwards is due to the typed keys.
        QVERIFY(!button(dialog, "okBtn")->isEnabled());
        type(dialog, keys);
        QCOMPARE(nameEdit(dialog)->text(), text);
        QCOMPARE(button(dialog, "okBtn")->isEnabled(), okEnabled);
    }

    // Clearing the field disables OK again.
    void clearingDisablesOk()
    {
        AddNewFolderDialog dialog(nullptr);
        type(dialog, QStringLiteral("ab"));
        QVERIFY(button(dialog, "okBtn")->isEnabled());
        // One Backspace for each of the two letters; the field is empty only after the second.
        QTest::keyClick(nameEdit(dialog), Qt::Key_Backspace);
        QTest::keyClick(nameEdit(dialog), Qt::Key_Backspace);
        QVERIFY(!button(dialog, "okBtn")->isEnabled());
    }

    // OK: the standard folders' names are refused in any letter case (the dialog stays open
    // with the text); anything else comes back simplified.
    void accepting_data()
    {
        // The name column is what getName() gives after OK. A refused name leaves it empty,
        // although the field still holds the text.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        QTest::newRow("Inbox") << "Inbox" << false << "";
        // The blanks behind do not hide a reserved name: "TRASH   " is refused just like "TRASH".
        QTest::newRow("TRASH with blanks after") << "TRASH   " << false << "";
        QTest::newRow("drafts") << "drafts" << false << "";
        // Only the whole name is reserved, so "Sent 2" passes although it begins with one.
        QTest::newRow("reserved name with a number") << "Sent 2" << true << "Sent 2";
        QTest::newRow("Favorite") << "favorite" << true << "favorite";
        QTest::newRow("Important") << "IMPORTANT" << true << "IMPORTANT";
        // Runs of blanks inside shrink to one and those at the end go, so the result differs from
        // what the field shows.
        QTest::newRow("inner runs and trailing blanks") << "My   old  mail  " << true << "My old mail";
        QTest::newRow("one character") << "x" << true << "x";
    }

    void accepting()
    {
        QFETCH(QString, keys);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        MessageBoxes boxes;
        AddNewFolderDialog dialog(nullptr);
        // Counts accepted rather than finished, so a refused name gives 0 because the dialog is
        // still open.
        QSignalSpy done(&dialog, &QDialog::accepted);
        type(dialog, keys);
        button(dialog, "okBtn")->click();
        QCOMPARE(done.count(), accepted ? 1 : 0);
        QCOMPARE(dialog.getName(), name);
        QCOMPARE(boxes.texts,
            accepted ? QStringList() : QStringList { "You can't create folder with reserved folder name" });
        if (!accepted) {
            QCOMPARE(boxes.titles.value(0), QStringLiteral("BrevantMailClient"));
            // The raw keys, trailing blanks included, must still be there for the user to correct.
            QCOMPARE(nameEdit(dialog)->text(), keys);
        }
    }

    // Renaming: the current name is offered selected; OK waits for an edit; Cancel keeps it.
    void rename()
    {
        AddNewFolderDialog dialog(nullptr);
        dialog.setName(QStringLiteral("Work"));
        QCOMPARE(nameEdit(dialog)->selectedText(), QStringLiteral("Work"));
        // Unlike after typing, a name set from code does not enable OK, even though the field is
        // filled.
        QVERIFY(!button(dialog, "okBtn")->isEnabled());
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        button(dialog, "cancelBtn")->click();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(dialog.getName(), QStringLiteral("Work"));

        AddNewFolderDialog edited(nullptr);
        edited.setName(QStringLiteral("Work"));
        // The offered name is selected, so the first key replaces it; otherwise the result would
        // be "WorkJobs".
        type(edited, QStringLiteral("Jobs"));
        QVERIFY(button(edited, "okBtn")->isEnabled());
        button(edited, "okBtn")->click();
        QCOMPARE(edited.result(), int(QDialog::Accepted));
        QCOMPARE(edited.getName(), QStringLiteral("Jobs"));
    }

    // The picker lists the given account's folders only, in the store's order; OK with no
    // folder is accepted and names none.
    void picker()
    {
        const int first = addAccount(*m_db, QStringLiteral("first@example.org"));
        const int second = addAccount(*m_db, QStringLiteral("second@example.org"));
        const int empty = addAccount(*m_db, QStringLiteral("empty@example.org"));
        QList<int> ids;
        // Folders of two accounts are added in turn and share the name "Zeta", so a picker that
        // mixed accounts up would show a wrong count or id. The ids list gets first/Zeta,
        // second/Zeta, first/Alpha, second/Beta at 0 to 3.
        for (const auto& entry : QList<QPair<int, QString>> { { first, "Zeta" }, { second, "Zeta" },
                 { first, "Alpha" }, { second, "Beta" } }) {
            CustomFolder folder(entry.first, entry.second);
            QVERIFY(Manager::instance()->addCustomFolder(&folder));
            // Read after the folder was added, as the engine gets a pointer to it and the test
            // relies on the id being set by then.
            ids << folder.id();
        }

        SelectCustomFolderDialog dialog(first, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Folder"));
        auto* combo = dialog.findChild<QComboBox*>("foldersComboBox");
        QCOMPARE(combo->count(), 2);
        // "Zeta" before "Alpha" is the order in which they were added; sorting by name would turn
        // them round.
        QCOMPARE(combo->itemText(0), QStringLiteral("Zeta"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Alpha"));
        QCOMPARE(dialog.selectedFolderId(), ids.at(0));
        combo->setCurrentIndex(1);
        // Index 1 in the box is the third folder added, ids.at(2), because the second one belongs
        // to the other account.
        QCOMPARE(dialog.selectedFolderId(), ids.at(2));

        // An account without folders: OK still closes the dialog as accepted, so a caller has to
        // check for the id 0.
        SelectCustomFolderDialog none(empty, nullptr);
        QCOMPARE(none.findChild<QComboBox*>("foldersComboBox")->count(), 0);
        none.findChild<QPushButton*>("okButton")->click();
        QCOMPARE(none.result(), int(QDialog::Accepted));
        QCOMPARE(none.selectedFolderId(), 0);
    }

    // The delete question: Yes without touching the box keeps the messages; the box sends
    // them to Trash; No rejects. The dialog cannot be resized.
    void deleteQuestion_data()
    {
        // The inside column is the answer of deleteItemsInside() once the dialog has closed, and
        // result tells Yes from No.
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("inside");
        QTest::newRow("Yes") << false << int(QDialogButtonBox::Yes) << int(QDialog::Accepted) << false;
        QTest::newRow("ticked, Yes") << true << int(QDialogButtonBox::Yes) << int(QDialog::Accepted) << true;
        QTest::newRow("No") << false << int(QDialogButtonBox::No) << int(QDialog::Rejected) << false;
    }

    void deleteQuestion()
    {
        QFETCH(bool, tick);
        QFETCH(int, button);
        QFETCH(int, result);
        QFETCH(bool, inside);
        DeleteCustomFolderDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Delete Folder"));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!dialog.findChild<QLabel*>("labelIcon")->pixmap(Qt::ReturnByValue).isNull());
        auto* box = dialog.findChild<QCheckBox*>("checkBox");
        // Must start unticked, or a plain Yes would also remove the messages.
        QVERIFY(!box->isChecked());
        box->setChecked(tick);
        // Shown first, so that being invisible at the end proves the click closed it.
        dialog.show();
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::StandardButton(button))->click();
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.deleteItemsInside(), inside);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestFolderDialogs)
#include "tst_folderdialogs.moc"
