/*
 * Drives the export, import and message-import wizards through their real widgets and checks the
 * page ids, texts, button states and what ends up on disk and in the database. One database and
 * one running Manager are set up at the start and shared by the tests. File dialogs and question
 * boxes are answered through DialogSeam responders, so nothing waits for a user. The tests close
 * their wizards and mostly wait for a QPointer to turn null, which proves the wizard was deleted.
 * The last test goes further: it runs an import from a local POP3 server through a pausing proxy
 * and removes the target account halfway.
 */
#include "accounttestutils.h"
#include "facadetestsupport.h"
#include "fakepop3server.h"
#include "pausingproxy.h"
#include "testfiles.h"
#include "trywait.h"

#include "database/dbmanager.h"
#include "share/registry/accounttype.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/importexport/exportdatawizard.h"
#include "ui/importexport/finishedpage.h"
#include "ui/importexport/importdatawizard.h"
#include "ui/importexport/importmessageswizard.h"
#include "ui/importexport/selectactiondialog.h"
#include "utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace DbTest;

namespace {

// Looks a widget up by its object name and type, at any depth below the parent. A wrong name or
// type gives null and a warning in the test log, and callers that use the result directly crash
// right after it, so the warning tells which name was at fault.
template<typename T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found) {
        qWarning() << "no child" << name;
    }
    return found;
}

// Answers every question box with `answer`; the questions asked, as "title|text".
struct Questions
{
    // Grows by one entry per box, in the order shown, so comparing the whole list also proves that
    // no further box appeared.
    QStringList asked;
    // Read at the moment a box is shown, so a test can change it midway. No is the default, which
    // keeps a wizard open when it asks whether to stop.
    QMessageBox::StandardButton answer = QMessageBox::No;
    Questions()
    {
        // The responder keeps a pointer to this object, so the object has to stay in place while
        // installed and has to outlive the closing of a wizard that asks. The destructor takes the
        // responder out again, which also means that two of these must not overlap.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            asked << request.title + QLatin1Char('|') + request.text;
            return answer;
        });
    }
    ~Questions() { DialogSeam::setMessageBoxResponder({}); }
};

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase first and
// cleanupTestCase last. A slot ending in _data supplies the rows for the slot of the same name,
// which then runs once per row.
class TestImportExportWizards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void exportRunsToTheFinishedPage();
    void cancelAsksTheStopQuestion_data();
    void cancelAsksTheStopQuestion();
    void importFolderIsChecked_data();
    void importFolderIsChecked();
    void noProAccountSaysWhy();
    void emailAddressIsOneAddress_data();
    void emailAddressIsOneAddress();
    void serverSettingsFromTheAddress();
    void actionDialogOpensTheChosenWizard_data();
    void actionDialogOpensTheChosenWizard();
    void importIntoAccountBeingRemoved();

private:
    QWizard* makeWizard(const QString& kind);

    // Owner of the single message that the export test expects to find as a file.
    int m_account = 0;
    // The account that can receive imported messages. One test turns it into an external account
    // for a moment and has to turn it back for the tests that follow.
    int m_pro = 0;
};

void TestImportExportWizards::initTestCase()
{
    {
        // The inner block ends the scope of the database handle before the Manager is started on
        // the prepared data.
        auto db = freshDatabase();
        m_account = addAccount(*db, QStringLiteral("me@example.org"));
        m_pro = addAccount(*db, QStringLiteral("pro@example.org"), true, true, 4);
        // This one Inbox message is why the export test counts exactly one file under
        // Messages/Inbox; another one added here would change that count.
        Email email(m_account, 0, QStringLiteral("a@example.org"), QStringLiteral("hello"), QStringLiteral("text"),
            QString(), QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), Inbox, NormalImportance,
            false, false, false, false, false, false, false, false);
        QVERIFY(db->addEmail(&email));
    }
    QVERIFY(startedManager());
}

void TestImportExportWizards::cleanupTestCase()
{
    // The Manager goes first, so that the database is not removed under a running one.
    delete Manager::instance();
    removeDatabase();
}

QWizard* TestImportExportWizards::makeWizard(const QString& kind)
{
    // The casts give the branches of the conditional a common type, without which it would not
    // compile. A kind other than "export" or "import" gets the message-import wizard.
    QWizard* wizard = kind == "export" ? static_cast<QWizard*>(new ExportDataWizard(nullptr))
        : kind == "import"             ? static_cast<QWizard*>(new ImportDataWizard(nullptr))
                                       : static_cast<QWizard*>(new ImportMessagesWizard(nullptr));
    // Closing deletes the wizard through the event loop, not at once. Callers therefore hold it in
    // a QPointer and wait for null with QTRY_VERIFY.
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    // QWizard enters its start page when first shown; before that currentId() is -1 and the page
    // checks would fail.
    wizard->show();
    return wizard;
}

// Account, empty folder, data types, progress, finished: the account's message is written.
void TestImportExportWizards::exportRunsToTheFinishedPage()
{
    QTemporaryDir target;
    DialogSeam::setFileDialogResponder([&target](const DialogSeam::FileDialogRequest& request) {
        // A dialog with another caption gets an empty path, as if cancelled, so the test also pins
        // down which dialog the browse button opens.
        return request.caption == QLatin1String("Select Export directory") ? target.path() : QString();
    });
    QPointer<QWizard> wizard = makeWizard("export");
    QCOMPARE(wizard->currentId(), 0);
    child<QComboBox>(wizard, "comboBox")->setCurrentIndex(0);
    wizard->next();
    QCOMPARE(wizard->currentId(), 1);
    // The folder page starts incomplete, and the chosen folder is what turns Next on.
    QVERIFY(!wizard->button(QWizard::NextButton)->isEnabled());
    child<QToolButton>(wizard, "browseButton")->click();
    QCOMPARE(child<QLineEdit>(wizard, "folderPathEdit")->text(), target.path());
    QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
    wizard->next();
    QCOMPARE(wizard->currentId(), 2);
    // No contacts in the books: only the messages, so the contacts page is skipped.
    wizard->next();
    QCOMPARE(wizard->currentId(), 4);
    QVERIFY(!wizard->button(QWizard::BackButton)->isEnabled());
    // No next() here: the progress page moves on to page 5 by itself when the export is done. The
    // macro keeps the event loop running meanwhile, for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentId(), 5, 20000);
    auto* finished = qobject_cast<FinishedPage*>(wizard->currentPage());
    QVERIFY(finished);
    QCOMPARE(finished->subTitle(), QStringLiteral("All data from your account are exported. Click Finish to close the wizard."));
    QVERIFY(!finished->isDetailsButtonShown());
    // The file on disk is the real proof of the export; the text on the page could be right
    // without it.
    QCOMPARE(QDir(target.path() + QStringLiteral("/Messages/Inbox")).entryList(QDir::Files).size(), 1);
    QVERIFY(!wizard->button(QWizard::CancelButton)->isEnabled());
    wizard->close(); // the last page closes without a question
    QTRY_VERIFY(wizard.isNull());
    DialogSeam::setFileDialogResponder({});
}

void TestImportExportWizards::cancelAsksTheStopQuestion_data()
{
    // The expected strings have the "title|text" form that Questions records. The message import
    // words its question differently from the other two, so the rows can't share one text.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("question");
    QTest::newRow("export") << "export"
                            << "Stop exporting|Exporting is not completed. Are you sure you want to stop and close "
                               "this wizard?";
    QTest::newRow("import") << "import"
                            << "Stop importing|Importing is not completed. Are you sure you want to stop and close "
                               "this wizard?";
    QTest::newRow("messages") << "messages"
                              << "Stop importing|Importing is not completed yet. Are you sure to stop and close this "
                                 "wizard?";
}

void TestImportExportWizards::cancelAsksTheStopQuestion()
{
    QFETCH(QString, kind);
    QFETCH(QString, question);
    Questions questions;
    QPointer<QWizard> wizard = makeWizard(kind);
    wizard->button(QWizard::CancelButton)->click();
    // The answer is still No here, so the wizard must have asked once and stayed on its first
    // page.
    QCOMPARE(questions.asked, QStringList { question });
    QVERIFY(wizard && wizard->isVisible());
    QCOMPARE(wizard->currentId(), 0);
    // Closing the window must take the same path as the Cancel button: a second question, and with
    // No the window stays.
    wizard->close();
    QCOMPARE(questions.asked.size(), 2);
    QVERIFY(wizard && wizard->isVisible());
    questions.answer = QMessageBox::Yes;
    // With Yes the wizard closes, and the null pointer shows that it was deleted and not just
    // hidden.
    wizard->button(QWizard::CancelButton)->click();
    QTRY_VERIFY(wizard.isNull());
}

void TestImportExportWizards::importFolderIsChecked_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("warning"); // empty: taken
    const QString hint = QStringLiteral("You should select directory that contains \"Contacts\" or \"Messages\" or both of them.");
    QTest::newRow("missing") << "missing" << "Selected directory doesn't exists|Selected directory doesn't exists. " + hint;
    // The folder holds just ".Messages", whose leading dot hides it on Unix-like systems, and is
    // expected to count as empty.
    QTest::newRow("only hidden entries") << "hidden" << "Wrong directory.|Selected directory is empty. " + hint;
    QTest::newRow("other data") << "other" << "Wrong directory.|Selected directory doesn't contain necessary data to import. " + hint;
    // A plain file with the right name is accepted at this step: the row expects no warning and
    // Next enabled.
    QTest::newRow("a file named Messages") << "file" << "";
    QTest::newRow("Contacts folder") << "contacts" << "";
}

void TestImportExportWizards::importFolderIsChecked()
{
    QFETCH(QString, content);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QString path = dir.path();
    if (content == "missing") {
        // The path is never created, so the dialog hands the wizard a folder that does not exist.
        path += QStringLiteral("/gone");
    } else if (content == "hidden") {
        QVERIFY(QDir(path).mkdir(QStringLiteral(".Messages")));
    } else if (content == "other") {
        QVERIFY(QDir(path).mkdir(QStringLiteral("Photos")));
    } else if (content == "file") {
        QVERIFY(writeFile(path + QStringLiteral("/Messages"), "x"));
    } else {
        QVERIFY(QDir(path).mkdir(QStringLiteral("Contacts")));
    }
    Questions questions;
    DialogSeam::setFileDialogResponder([path](const DialogSeam::FileDialogRequest&) { return path; });
    QPointer<QWizard> wizard = makeWizard("import");
    wizard->next();
    child<QToolButton>(wizard, "browseButton")->click();
    DialogSeam::setFileDialogResponder({});
    // A good folder must raise no box at all and a bad one exactly one. The boxes are answered No
    // here, which does not matter for a warning.
    QCOMPARE(questions.asked, warning.isEmpty() ? QStringList() : QStringList { warning });
    // A refused folder must not reach the edit field. With "Photos" inside, for example, the field
    // stays empty and Next stays off; with "Contacts" it shows the path and Next is on.
    QCOMPARE(child<QLineEdit>(wizard, "folderPathEdit")->text(), warning.isEmpty() ? path : QString());
    QCOMPARE(wizard->button(QWizard::NextButton)->isEnabled(), warning.isEmpty());
    // From here on the box to answer is the stop question, and Yes lets the wizard go.
    questions.answer = QMessageBox::Yes;
    wizard->close();
    QTRY_VERIFY(wizard.isNull());
}

void TestImportExportWizards::emailAddressIsOneAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("complete");
    QTest::newRow("address") << "joe@example.net" << true;
    // Blanks around the address are tolerated, while a blank between two addresses makes the text
    // incomplete, as the last row shows.
    QTest::newRow("blanks around") << "  joe@example.net " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no at sign") << "joe.example.net" << false;
    QTest::newRow("two at signs") << "joe@x@example.net" << false;
    // The address inside is valid, but a display name around it is not accepted.
    QTest::newRow("display name") << "Joe <joe@example.net>" << false;
    QTest::newRow("two addresses") << "a@example.net b@example.net" << false;
}

void TestImportExportWizards::emailAddressIsOneAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, complete);
    QPointer<QWizard> wizard = makeWizard("messages");
    QCOMPARE(child<QComboBox>(wizard, "comboBox")->count(), 1); // the pro account only
    wizard->next();
    QCOMPARE(wizard->currentId(), 1);
    auto* edit = child<QLineEdit>(wizard, "emailLineEdit");
    edit->setFocus();
    // Typed as key events, as a user would do it. For the "empty" row this sends nothing, so that
    // row checks the untouched state of the page.
    QTest::keyClicks(edit, text);
    QCOMPARE(wizard->currentPage()->isComplete(), complete);
    Questions questions;
    questions.answer = QMessageBox::Yes;
    wizard->close();
    QTRY_VERIFY(wizard.isNull());
}

// With no account that can receive an import, the first page says which accounts can and why
// Next is off; with one, it says nothing of the kind.
void TestImportExportWizards::noProAccountSaysWhy()
{
    Profile pro = Manager::instance()->profile(m_pro);
    pro.setType(AccountExternal);
    QVERIFY(Manager::instance()->editProfile(pro));
    QPointer<QWizard> wizard = makeWizard("messages");
    // Turned back right after the wizard is made, before the checks, so that a failing check can't
    // leave the account external for later tests. The open wizard is expected to keep the list it
    // was filled with, which is why the count below is still 0.
    pro.setType(AccountPro);
    QVERIFY(Manager::instance()->editProfile(pro));
    auto* why = child<QLabel>(wizard, "noAccountLabel");
    QVERIFY(why && why->isVisible());
    QVERIFY(why->text().startsWith(QStringLiteral("Only pro accounts (HIPAA ones too) can receive")));
    QVERIFY(why->text().contains(QStringLiteral("Next is off")));
    QCOMPARE(child<QComboBox>(wizard, "comboBox")->count(), 0);
    QVERIFY(!wizard->button(QWizard::NextButton)->isEnabled());
    Questions questions;
    questions.answer = QMessageBox::Yes;
    wizard->close();
    QTRY_VERIFY(wizard.isNull());

    // A new wizard reads the accounts again and finds the pro account, so the label is hidden and
    // Next is on.
    wizard = makeWizard("messages");
    QVERIFY(!child<QLabel>(wizard, "noAccountLabel")->isVisible());
    QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
    wizard->close();
    QTRY_VERIFY(wizard.isNull());
}

// The server and user name come from the address each time the page is entered; the
// preview names the security choice in its own words.
void TestImportExportWizards::serverSettingsFromTheAddress()
{
    QPointer<QWizard> wizard = makeWizard("messages");
    wizard->next();
    QTest::keyClicks(child<QLineEdit>(wizard, "emailLineEdit"), QStringLiteral("joe@mail.example.net"));
    wizard->next();
    QCOMPARE(wizard->currentId(), 2);
    auto* server = child<QComboBox>(wizard, "serverComboBox");
    QCOMPARE(server->currentText(), QStringLiteral("pop.mail.example.net"));
    QCOMPARE(child<QLineEdit>(wizard, "usernameLineEdit")->text(), QStringLiteral("joe@mail.example.net"));
    QCOMPARE(child<QSpinBox>(wizard, "portSpinBox")->value(), 995);
    QVERIFY(server->count() >= 5); // the remembered hosts
    QVERIFY(!wizard->currentPage()->isComplete()); // no password yet
    auto* security = child<QComboBox>(wizard, "securityComboBox");
    QCOMPARE(security->currentText(), QStringLiteral("SSL/TLS"));
    // Looked up by its enum value, so the test does not depend on the order of the entries. The
    // port is expected to remain 995 after this change, as the preview shows.
    security->setCurrentIndex(security->findData(ConnectionSettings::StartTls));
    QTest::keyClicks(child<QLineEdit>(wizard, "passwordLineEdit"), QStringLiteral("secret"));
    QVERIFY(wizard->currentPage()->isComplete());
    wizard->next();
    QCOMPARE(wizard->currentId(), 3);
    QCOMPARE(child<QLabel>(wizard, "labelServerValue")->text(), QStringLiteral("pop.mail.example.net"));
    QCOMPARE(child<QLabel>(wizard, "labelPortValue")->text(), QStringLiteral("995"));
    QCOMPARE(child<QLabel>(wizard, "labelSecurityValue")->text(), QStringLiteral("START/TLS"));
    QCOMPARE(child<QLabel>(wizard, "labelUsernameValue")->text(), QStringLiteral("joe@mail.example.net"));
    Questions questions;
    questions.answer = QMessageBox::Yes;
    wizard->close();
    QTRY_VERIFY(wizard.isNull());
}

void TestImportExportWizards::actionDialogOpensTheChosenWizard_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("wizard");
    // An empty radio name means leaving the dialog as it opens, with export chosen.
    QTest::newRow("export") << "" << "ExportDataWizard";
    QTest::newRow("import") << "radioImportData" << "ImportDataWizard";
    QTest::newRow("messages") << "radioImportExternalMessages" << "ImportMessagesWizard";
}

void TestImportExportWizards::actionDialogOpensTheChosenWizard()
{
    QFETCH(QString, radio);
    QFETCH(QString, wizard);
    QWidget window;
    QPointer<SelectActionDialog> dialog = new SelectActionDialog(&window);
    dialog->show();
    QVERIFY(child<QRadioButton>(dialog, "radioExportData")->isChecked());
    if (!radio.isEmpty()) {
        child<QRadioButton>(dialog, radio.toLatin1().constData())->setChecked(true);
    }
    auto* buttons = child<QDialogButtonBox>(dialog, "buttonBox");
    buttons->button(QDialogButtonBox::Ok)->click();
    // The dialog deletes itself after OK. The wizard must survive that, so it has to be a child of
    // the window and not of the dialog.
    QTRY_VERIFY(dialog.isNull());
    const QList<QWizard*> wizards = window.findChildren<QWizard*>();
    QCOMPARE(wizards.size(), 1);
    QCOMPARE(wizards.first()->objectName(), wizard);
    QVERIFY(wizards.first()->isVisible());
    QVERIFY(wizards.first()->testAttribute(Qt::WA_DeleteOnClose));
    Questions questions;
    questions.answer = QMessageBox::Yes;
    // Answered while questions is still alive. The window outlives it and, as the parent, deletes
    // the wizard if its deferred deletion has not run by then.
    wizards.first()->close();
}

// The slot defined further down is already declared in the class, so the runner finds it through
// the meta-object although its body follows main.
QTEST_MAIN(TestImportExportWizards)
#include "tst_importexportwizards.moc"

namespace {

// A message with an attachment, so that its import writes a stored file.
QByteArray messageWithFile(int i)
{
    // For a one-digit i the message is 1794 bytes long, whatever the digit, and the filler letter
    // differs: 'b' for 1, 'i' for 8. The importing test relies on the equal sizes to work out
    // where to pause.
    return "From: Sender <sender@example.net>\r\nTo: Pro <pro@example.org>\r\nSubject: imported "
        + QByteArray::number(i)
        + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
          "Content-Type: text/plain\r\n\r\nbody\r\n--b\r\nContent-Type: application/octet-stream\r\n"
          "Content-Disposition: attachment; filename=file.bin\r\n\r\n"
        + QByteArray(1500, char('a' + i % 26)) + "\r\n--b--\r\n";
}

QStringList storedFiles()
{
    QStringList files;
    for (QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        files << it.next();
    }
    // QDirIterator promises no order, and the lists are compared as a whole before and after an
    // import.
    files.sort();
    return files;
}

} // namespace

// The messages of another mailbox are being imported into a pro account when the account's
// removal is asked: the import stops and says plainly why, the removal waits for it, and nothing
// of the account is left, neither then nor after the next start's sweep. No failure text blames
// the disk.
void TestImportExportWizards::importIntoAccountBeingRemoved()
{
    int account = 0;
    {
        // The account is added through a database handle of the test's own, which is closed before
        // the wizard opens.
        TestDbManager db;
        account = addAccount(db, QStringLiteral("importing@example.org"), true, true, 4);
        QVERIFY(account > 0);
    }
    FakePop3Server server;
    QVERIFY(server.start());
    for (int i = 1; i <= 8; ++i) {
        server.addMessage("imp-" + QByteArray::number(i), messageWithFile(i));
    }
    // Held in the fourth message: three are stored, the fourth is being written.
    PausingProxy proxy(server.serverPort());
    QVERIFY(proxy.start());
    // Three messages take 3 * 1794 = 5382 bytes, so the pause comes after 6582. The extra 1200
    // cover the server's short replies and reach into the fourth message, whose attachment starts
    // 285 bytes in and is 1500 long.
    proxy.pauseAfter(PausingProxy::ToClient, 3 * messageWithFile(1).size() + 1200);
    // Taken before the import starts, as the state the folder has to return to after the removal.
    const QStringList filesBefore = storedFiles();

    QPointer<QWizard> wizard = makeWizard("messages");
    auto* accounts = child<QComboBox>(wizard, "comboBox");
    accounts->setCurrentIndex(accounts->findData(account));
    wizard->next();
    QTest::keyClicks(child<QLineEdit>(wizard, "emailLineEdit"), QStringLiteral("joe@example.net"));
    wizard->next();
    // The page has filled in a host and user name derived from the address; they are replaced here
    // to lead the import to the proxy, which passes it on to the fake server.
    child<QComboBox>(wizard, "serverComboBox")->setCurrentText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(wizard, "portSpinBox")->setValue(proxy.serverPort());
    auto* security = child<QComboBox>(wizard, "securityComboBox");
    security->setCurrentIndex(security->findData(ConnectionSettings::Plain));
    child<QLineEdit>(wizard, "usernameLineEdit")->setText(QStringLiteral("joe"));
    QTest::keyClicks(child<QLineEdit>(wizard, "passwordLineEdit"), QStringLiteral("pw"));
    wizard->next();
    // The first step leads to the preview, the second one to the progress page, where the import
    // runs.
    wizard->next();
    QCOMPARE(wizard->currentId(), int(ImportMessagesWizard::ImportProgress));
    QSignalSpy paused(&proxy, &PausingProxy::paused);
    QVERIFY(paused.wait(60000));
    // Opens a fresh handle per call, so a poll sees what the import has committed by then. An
    // empty result counts as 0.
    const auto accountRows = [account] {
        return rows(
            TestDbManager().db(), QStringLiteral("SELECT count(*) FROM email WHERE profile_id = %1").arg(account))
            .value(0)
            .toInt();
    };
    // The pause concerns the bytes sent, and the import may still be storing what it has received,
    // so the rows are polled for. These three checks also give the later ones their worth: there
    // was something to remove.
    QTRY_VERIFY_WITH_TIMEOUT(accountRows() >= 3, 20000);
    QVERIFY(QDir(getProfileDataDirPath(account)).exists());
    QVERIFY(storedFiles().size() > filesBefore.size());

    // Connected before the removal is asked, so the signal can't be missed.
    QSignalSpy removed(Manager::instance(), &Manager::accountRemoved);
    Manager::instance()->removeAccount(account);
    // Whatever the import still had to fetch may come.
    proxy.pauseAfter(PausingProxy::ToClient, -1);
    proxy.resume();
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 60000);
    // The signal has to name this account and report true.
    QCOMPARE(removed.first(), QVariantList({ account, true }));
    // The wizard goes to its last page by itself once the import has stopped. It is polled for
    // because the removal signal and this page change need not come together.
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentId(), int(ImportMessagesWizard::ImportFinished), 60000);
    auto* finished = qobject_cast<FinishedPage*>(wizard->currentPage());
    QVERIFY(finished);
    QCOMPARE(finished->subTitle(),
        QStringLiteral("The import stopped because the account it was importing into was removed. Nothing of it "
                       "was kept. Click Finish to close the wizard."));
    QCOMPARE(finished->errorText(),
        QStringLiteral("The account the messages were being imported into was removed, so the import stopped. "
                       "Nothing it had imported was kept."));
    // Gone with its thread: nothing of the import runs any more.
    wizard->close();
    QTRY_VERIFY(wizard.isNull());

    // A failing QCOMPARE or QVERIFY in here returns from the lambda and not from the test, so the
    // caller has to look at currentTestFailed() before going on.
    const auto nothingLeft = [&] {
        TestDbManager db;
        // The account's rows must be gone from these tables, and so must its entry in
        // profile_removal: a finished removal leaves no note behind.
        for (const char* table : { "email", "uuid", "profile_removal" }) {
            QCOMPARE(rows(db.db(),
                         QStringLiteral("SELECT count(*) FROM %1 WHERE profile_id = %2")
                             .arg(QLatin1String(table))
                             .arg(account)),
                QStringList { QStringLiteral("0") });
        }
        QVERIFY(!db.profile(account).isValid());
        QVERIFY(!QDir(getProfileDataDirPath(account)).exists());
        // Compares the whole list, so it catches a leftover attachment as well as a file of
        // another account deleted by mistake.
        QCOMPARE(storedFiles(), filesBefore);
    };
    nothingLeft();
    if (QTest::currentTestFailed()) {
        return;
    }
    // The next start, with its sweep of what earlier runs left.
    delete Manager::instance();
    QVERIFY(startedManager());
    nothingLeft();
}
