/*
 * Drives the settings dialog and its pages against a real database and local POP3 and SMTP
 * servers, from showing stored rows to testing, saving and refused writes. The servers start once
 * and serve the whole run, while each case gets a new engine and database, so init() also has to
 * undo any refusal an earlier case set on the POP3 server. The dialog cases store an account with
 * addAccountWithServers(), act on its page as a user would, and read the result back from the
 * store. Connection tests finish in the event loop, so their outcome is awaited with signal spies
 * or timed retries before anything is compared.
 */
#include "settingstestsupport.h"
#include "trywait.h"

#include "eventrecorder.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "loopbackpair.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "shownwords.h"
#include "ui/settings/brevantauthenticationform.h"
#include "ui/settings/connectiontest.h"
#include "ui/settings/serversettingsform.h"
#include "ui/settings/settingsdialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");

// Replaces the text with key events, because QLineEdit reports textEdited for typed changes but
// not for setText(). Selecting everything first lets a single Backspace empty the field whatever
// its length.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Returns the page of type Page that carries the profile id, or null when there is none. With two
// accounts the dialog holds two pages of the same type, and a plain findChild() could return the
// wrong one.
template <typename Page>
Page* page(QWidget* dialog, int profileId)
{
    for (Page* found : dialog->findChildren<Page*>()) {
        if (pageProfileId(found) == profileId) {
            return found;
        }
    }
    return nullptr;
}

QString rowText(const ConnectionSettings& row)
{
    return QStringLiteral("%1 %2 %3:%4 %5 %6/%7")
        .arg(row.direction())
        .arg(row.protocol())
        .arg(row.host())
        .arg(row.port())
        .arg(row.type())
        .arg(row.username(), row.password());
}
} // namespace

// The settings dialog and its server and password pages against the real engine and
// scripted servers on 127.0.0.1.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    FakePop3Server m_pop3;
    FakeSmtpServer m_smtp;
    QScopedPointer<TestDbManager> m_db;
    // Owned by this class: init() takes it from freshEngine() and cleanup() deletes it.
    Manager* m_manager = nullptr;

    // An account of Ann Lee with servers on the scripted servers (plain text), user "u", password "pw".
    int addAccountWithServers(const QString& address, bool service, int type = 2)
    {
        Profile profile(address, QStringLiteral("Ann"), QStringLiteral("Lee"), address, service, true, 0, 0, type);
        // addProfile() fills in the id that both rows need. If it fails the id is 0, and the
        // return statement then stores no rows and gives 0, which is also the result when either
        // row fails.
        const int id = m_db->addProfile(&profile) ? profile.id() : 0;
        ConnectionSettings pop3(id, ConnectionSettings::Pop3, ConnectionSettings::Incoming, kLocal,
            m_pop3.serverPort(), QStringLiteral("u"), QStringLiteral("pw"), ConnectionSettings::Plain);
        ConnectionSettings smtp(id, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, kLocal,
            m_smtp.serverPort(), QStringLiteral("u"), QStringLiteral("pw"), ConnectionSettings::Plain);
        return id && m_db->addConnectionSettings(&pop3) && m_db->addConnectionSettings(&smtp) ? id : 0;
    }

    // The stored rows as text, read through the engine. The direction is the first character of
    // each text, so after sorting the incoming row is first() and the outgoing row is last(),
    // whatever order the store returns.
    QStringList storedRows(int profileId)
    {
        QStringList result;
        for (const ConnectionSettings& row : m_manager->connectionSettingsList(profileId)) {
            result << rowText(row);
        }
        result.sort();
        return result;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        QVERIFY(m_pop3.start() && m_smtp.start());
    }

    void init()
    {
        m_pop3.setPasswordRefused(false);
        m_pop3.setRefusal(QByteArray(), QByteArray(), false);
        m_manager = freshEngine(m_db);
        QVERIFY(m_manager);
    }

    void cleanup()
    {
        // The engine is deleted before the database manager it was made with, so it never outlives
        // it.
        delete m_manager;
        m_manager = nullptr;
        m_db.reset();
    }

    void cleanupTestCase() { removeDatabase(); }

    // Stored rows shown and read back unchanged, without counting as an edit; an unknown
    // security code selects nothing and reads back as 0.
    void serverPageFilledFromStorage()
    {
        const int id = addAccountWithServers(QStringLiteral("ext@corp.example"), false);
        // The codes are written with SQL, past the page and the engine: 2 on the incoming row,
        // which has to survive the round trip, and 7 on the outgoing row, which stands for the
        // unknown code.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE connection_settings SET connection_type = 2 WHERE direction = 0")));
        QVERIFY(m_db->exec(QStringLiteral("UPDATE connection_settings SET connection_type = 7 WHERE direction = 1")));
        ServerSettingsForm form;
        // The page stands alone here, so the test sets the two properties that identify it. The
        // change signal hands the same two values back, as the check of the first edit shows.
        form.setProperty(kPropertyProfileId, id);
        form.setProperty(kPropertyWidgetId, int(ServerSettingsFormId));
        // Attached before fillUi(), so that a signal sent while the fields are being filled would
        // be counted.
        QSignalSpy edits(&form, &ServerSettingsForm::inputDataChanged);
        form.fillUi();
        QCOMPARE(edits.count(), 0);
        QVERIFY(!form.property(kPropertyIsChanged).toBool());
        QList<ConnectionSettings> read;
        form.readFromUi(&read);
        QCOMPARE(read.size(), 2);
        const QList<ConnectionSettings> stored = m_manager->connectionSettingsList(id);
        for (const ConnectionSettings& row : read) {
            const bool incoming = row.direction() == ConnectionSettings::Incoming;
            // Pairs the rows by direction without relying on the stored order: entry 0 if its
            // direction matches, otherwise entry 1.
            const ConnectionSettings original = stored.at(stored.at(0).direction() == row.direction() ? 0 : 1);
            QCOMPARE(row.id(), original.id());
            QCOMPARE(row.profileId(), id);
            // The incoming row must match exactly; in the outgoing one the code 7 is expected as
            // 0. The blanks around the 7 keep the replacement away from a port number that
            // contains that digit.
            QCOMPARE(rowText(row), incoming ? rowText(original) : rowText(original).replace(" 7 ", " 0 "));
        }
        // One changed value must give exactly one signal, mark the page as changed and leave the
        // connection counted as not checked.
        form.findChild<QSpinBox*>("outgoingPortSpinBox")->setValue(2525);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0), QVariantList({ id, int(ServerSettingsFormId) }));
        QVERIFY(form.property(kPropertyIsChanged).toBool());
        QVERIFY(!form.isCheckedConnection());
    }

    void failedIncomingTest_data()
    {
        // cause is the beginning of the expected message. The second text stops before the port
        // number, which closedLocalPort() supplies only at run time.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("cause");
        // The server's own words where it gave some.
        QTest::newRow("login refused")
            << true
            << "The mail server 127.0.0.1 refused the login with this reply: \"-ERR [AUTH] Authentication failed.\". "
               "Check the login name and the password";
        QTest::newRow("no server") << false << "The incoming server 127.0.0.1 could not be reached on port";
    }

    // A failed incoming test ends the test with the server and the cause first, then what to
    // do; the outgoing server is never asked.
    void failedIncomingTest()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, cause);
        const int id = addAccountWithServers(QStringLiteral("ext@corp.example"), false);
        if (!reachable) {
            // Just the incoming row is moved to the closed port. The outgoing server stays
            // reachable, so a missing connection there shows that it was not tried.
            QVERIFY(m_db->exec(
                QStringLiteral("UPDATE connection_settings SET port = %1 WHERE direction = 0").arg(closedLocalPort())));
        }
        m_pop3.setPasswordRefused(true);
        // The server counts over the whole run, so the number before the click is the base for the
        // comparison at the end.
        const int smtpConnections = m_smtp.connectionCount();
        ServerSettingsForm form;
        form.setProperty(kPropertyProfileId, id);
        form.fillUi();
        QSignalSpy ok(&form, &ServerSettingsForm::connectionsOk);
        QSignalSpy failed(&form, &ServerSettingsForm::connectionError);
        QTest::mouseClick(form.findChild<QPushButton*>("checkConnectionButton"), Qt::LeftButton);
        // The click only starts the test; it is still running when the click returns, and
        // failed.wait() turns the event loop until the result arrives.
        QVERIFY(form.isTestRunning());
        QVERIFY(failed.wait(kTryWaitMs));
        // The signal carries which connection failed and then the message for the user.
        QCOMPARE(failed.at(0).at(0).toInt(), int(IncomingConnection));
        const QString text = failed.at(0).at(1).toString();
        QVERIFY2(text.startsWith(cause), qPrintable(text));
        QVERIFY(!form.isTestRunning());
        QCOMPARE(ok.count(), 0);
        QCOMPARE(m_smtp.connectionCount(), smtpConnections);
    }

    // A server that refuses the login with markup: the warning of the connection test shows its
    // words as written, makes no link of them and reads no file they name.
    void serverMarkupShownAsWritten_data() { addMarkupReplyRows(); }
    void serverMarkupShownAsWritten()
    {
        QFETCH(QString, reply);
        WatchedLocalFile file;
        QVERIFY(file.isValid());
        // The file's name has to be in the reply before the refusal is set up, since the server
        // sends the finished text. Any attempt to load the named file then shows in file.opens().
        reply = file.naming(reply);
        m_pop3.setRefusal("PASS", reply.toUtf8() + "\r\n", false);
        const int id = addAccountWithServers(QStringLiteral("ext@corp.example"), false);
        MessageBoxes boxes;
        SettingsDialog dialog;
        dialog.setDefaultProfile(id, ServerSettingsFormId);
        dialog.show();
        auto* server = page<ServerSettingsForm>(&dialog, id);
        QVERIFY(server && server->isVisible());
        QTest::mouseClick(server->findChild<QPushButton*>("checkConnectionButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.requests.size(), 1, 20000);
        const DialogSeam::MessageBoxRequest request = boxes.requests.first();
        // The text is judged together with the format the box was given: the same characters
        // appear as written in plain text but are interpreted in rich text.
        const ShownWords shown(request.text, request.textFormat);
        QVERIFY2(shown.showsAsWritten(QStringLiteral("refused the login with this reply: \"%1\"").arg(reply)),
            qPrintable(shown.text() + QLatin1Char(' ') + shown.resources().join(QLatin1Char(' '))));
        // The box itself, on the screen (the endless file would only show as a box that never
        // comes up).
        if (!reply.contains(QLatin1String("/dev/zero"))) {
            const QString onScreen = shownOnScreen(request);
            QVERIFY2(onScreen.contains(reply), qPrintable(onScreen));
        }
        // Counted last, so that an opening caused by the box on the screen is included.
        QCOMPARE(file.opens(), 0);
    }

    // The connection test's own texts quote the server's name and the user name as typed: the
    // warning shows them as written, whatever the failure and the direction.
    void connectionTestTextsShownAsWritten()
    {
        const QString words = QStringLiteral("<img src=\"/dev/zero\">");
        MessageBoxes boxes;
        for (auto direction : { ConnectionSettings::Incoming, ConnectionSettings::Outgoing }) {
            // Walks through the error codes from NoError to CommandFailed as consecutive numbers.
            // That is eight codes in two directions, which gives the 16 boxes checked below; a
            // code added inside this range changes that count.
            for (int error = ProtocolManager::NoError; error <= ProtocolManager::CommandFailed; ++error) {
                // The markup serves as both host and user name, so whichever of them a failure
                // text quotes, the box has to cope with it.
                ConnectionSettings tried(0, ConnectionSettings::Pop3, direction, words, 995, words,
                    QStringLiteral("pw"), ConnectionSettings::SslTls);
                showConnectionWarning(words, ConnectionTest::failureText(tried, ProtocolManager::ProtocolError(error)),
                    QStringLiteral("proceed"));
            }
        }
        QCOMPARE(boxes.requests.size(), 16);
        for (const DialogSeam::MessageBoxRequest& request : qAsConst(boxes.requests)) {
            const ShownWords shown(request.text, request.textFormat);
            // The first argument of showConnectionWarning() is expected in front of the message
            // with a colon and a blank after it, which is the text looked for here.
            QVERIFY2(shown.showsAsWritten(words + QStringLiteral(": ")), qPrintable(request.text));
        }
    }

    void okWithServerChange_data()
    {
        // answer is the reply to the question whether to test. With No the question is the only
        // box; with Yes the report of the passed test follows. The question names the user name
        // "u" and not the account's address.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("tested") << int(QMessageBox::Yes)
                                << QStringList { "Do you want check connection with new changes in u?",
                                       "Connection settings are filled correctly!" };
        QTest::newRow("not tested") << int(QMessageBox::No)
                                    << QStringList { "Do you want check connection with new changes in u?" };
    }

    // OK after an edited server asks whether to test; the rows are written (after a passed test
    // when asked for) and the dialog closes. Clean-up settings are written on every OK, also
    // unchanged: the first OK adds the row with the defaults.
    void okWithServerChange()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, texts);
        const int id = addAccountWithServers(QStringLiteral("ext@corp.example"), false);
        MessageBoxes boxes;
        boxes.answers = { QMessageBox::StandardButton(answer) };
        SettingsDialog dialog;
        dialog.setDefaultProfile(id, ServerSettingsFormId);
        dialog.show();
        auto* server = page<ServerSettingsForm>(&dialog, id);
        QVERIFY(server && server->isVisible());
        // Both names lead to the same scripted server, so the connection test can pass while the
        // stored row changes visibly.
        retype(server->findChild<QLineEdit*>("incomingServerEdit"), QStringLiteral("localhost"));
        QVERIFY(dialog.findChild<QPushButton*>("applyPushButton")->isEnabled());
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
        // With Yes the dialog closes after the test has ended, so the result of OK is awaited and
        // not read straight after the click.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(boxes.texts, texts);
        QCOMPARE(storedRows(id),
            QStringList({ QStringLiteral("0 1 localhost:%1 0 u/pw").arg(m_pop3.serverPort()),
                QStringLiteral("1 0 %1:%2 0 u/pw").arg(kLocal).arg(m_smtp.serverPort()) }));
        const OtherSettings cleanUp = m_manager->otherSettings(id);
        QVERIFY(cleanUp.isValid());
        QVERIFY(!cleanUp.isDeleteAfterActive() && !cleanUp.isDeleteTrashedActive());
        QCOMPARE(cleanUp.deleteAfterDays(), 14);

        // The value 900 is put in behind the dialog's back. Showing it and pressing OK without an
        // edit writes 365, so the page limits what it read, and the row count of 1 shows that the
        // existing row was updated and no second one added.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE other_settings SET delete_after_days = 900")));
        SettingsDialog again;
        QSignalSpy closed(&again, &QDialog::finished);
        QTest::mouseClick(again.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
        // No wait is needed here: nothing was edited on the server page, so no test runs and OK
        // closes the dialog within the click.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_manager->otherSettings(id).deleteAfterDays(), 365);
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM other_settings")), QStringList { "1" });
    }

    // Edited servers of two accounts in one OK: their tests run one after the other, each answer
    // goes to its own page, and the dialog closes after both passed and both were written.
    void twoTestsInOnePass()
    {
        const int first = addAccountWithServers(QStringLiteral("one@corp.example"), false);
        const int second = addAccountWithServers(QStringLiteral("two@corp.example"), false);
        MessageBoxes boxes;
        // One question comes for each edited account, so two answers are laid out in advance.
        boxes.answers = { QMessageBox::Yes, QMessageBox::Yes };
        EventRecorder tap({ &ConnectionCheckedEvent::staticMetaObject });
        SettingsDialog dialog;
        dialog.show();
        // The first account gets a new incoming host and the second a new outgoing one. The two
        // tests therefore leave different traces, and a mix-up between the pages would show in the
        // events or in the stored rows.
        retype(page<ServerSettingsForm>(&dialog, first)->findChild<QLineEdit*>("incomingServerEdit"),
            QStringLiteral("localhost"));
        retype(page<ServerSettingsForm>(&dialog, second)->findChild<QLineEdit*>("outgoingServerEdit"),
            QStringLiteral("localhost"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(tap.flush());
        const QString pop3 = QString::number(m_pop3.serverPort());
        const QString smtp = QString::number(m_smtp.serverPort());
        // For each account the incoming check (d=0) comes before the outgoing one (d=1), and the
        // whole pair of the first account comes before the second. The unedited server of an
        // account is tested as well. Tests running at the same time could deliver these events in
        // another order.
        QCOMPARE(tap.take(),
            QStringList({ "ConnectionCheckedEvent localhost:" + pop3 + " d=0",
                "ConnectionCheckedEvent 127.0.0.1:" + smtp + " d=1", "ConnectionCheckedEvent 127.0.0.1:" + pop3 + " d=0",
                "ConnectionCheckedEvent localhost:" + smtp + " d=1" }));
        QCOMPARE(boxes.texts.count(QStringLiteral("Connection settings are filled correctly!")), 2);
        // storedRows() is sorted, so first() is the edited incoming row of one account and last()
        // the edited outgoing row of the other.
        QVERIFY(storedRows(first).first().contains(QStringLiteral("localhost")));
        QVERIFY(storedRows(second).last().contains(QStringLiteral("localhost")));
    }

    // A service account's password: Apply tests and stores it; edited again after that passed
    // test, OK tests it again, and a refused login keeps the dialog open and the stored password.
    void servicePasswordTestedBeforeStored()
    {
        const int id = addAccountWithServers(QStringLiteral("member@corp.example"), true, 4);
        MessageBoxes boxes;
        SettingsDialog dialog;
        dialog.setDefaultProfile(id, AuthenticationFormId);
        dialog.show();
        auto* form = page<BrevantAuthenticationForm>(&dialog, id);
        QVERIFY(form && form->isVisible());
        auto* apply = dialog.findChild<QPushButton*>("applyPushButton");
        auto* password = form->findChild<QLineEdit*>("passwordLineEdit");
        retype(password, QStringLiteral("new one"));
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        // The first box is already the result of the test: Apply on the password page asks no
        // question beforehand, unlike OK after an edited server.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 20000);
        QCOMPARE(boxes.texts.first(), QStringLiteral("Connection settings are filled correctly!"));
        QVERIFY(!apply->isEnabled());
        // One password field serves both servers, so the incoming and the outgoing row must both
        // have changed.
        QVERIFY(storedRows(id).first().endsWith(QStringLiteral("u/new one")));
        QVERIFY(storedRows(id).last().endsWith(QStringLiteral("u/new one")));

        retype(password, QStringLiteral("newer"));
        // Typing again withdraws the earlier successful check; otherwise OK could store a password
        // that was never tried.
        QVERIFY(!form->isConnectionCheckedSuccessfully());
        // Set only now, because the first test had to pass.
        m_pop3.setPasswordRefused(true);
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 20000);
        // The account and the refused login first, then what to do.
        const QString text = boxes.texts.at(1);
        QVERIFY2(text.startsWith(QStringLiteral("member@corp.example: The mail server 127.0.0.1 refused the login"))
                && text.endsWith(QStringLiteral("|If You still wish to proceed, click OK or Apply button.")),
            qPrintable(text));
        // The failure box has been shown by now, so a dialog that was going to close on this OK
        // without the user's consent would have reported it.
        QCOMPARE(finished.count(), 0);
        QVERIFY(storedRows(id).first().endsWith(QStringLiteral("u/new one")));
    }

    void storeRefusals_data()
    {
        // refused is the event and table the database is made to reject, action is the object name
        // of the field to edit, texts are the expected boxes in order, and table is the one whose
        // rows must not change. An empty action means that OK alone leads to the write, as with
        // the clean-up settings that a first OK inserts.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("table");
        const QString check = QStringLiteral("Do you want check connection with new changes in u?");
        QTest::newRow("account details")
            << "BEFORE UPDATE ON profile"
            << "firstNameEdit" << QStringList { "The account details of ext@corp.example could not be saved." }
            << "profile";
        QTest::newRow("other settings") << "BEFORE INSERT ON other_settings" << QString()
                                        << QStringList { "The other settings of ext@corp.example could not be saved." }
                                        << "other_settings";
        QTest::newRow("server settings") << "BEFORE UPDATE ON connection_settings"
                                         << "incomingServerEdit"
                                         << QStringList { check,
                                                "The server settings of ext@corp.example could not be saved." }
                                         << "connection_settings";
        // Apply gives two boxes, the refused save and then the passed test. OK adds only the
        // third: the password has already passed its test, so just the save is tried again.
        QTest::newRow("service password")
            << "BEFORE UPDATE ON connection_settings"
            << "passwordLineEdit"
            << QStringList { "The password of ext@corp.example could not be saved.",
                   "Connection settings are filled correctly!", "The password of ext@corp.example could not be saved." }
            << "connection_settings";
    }

    // A change the store refuses is told with the account and the database's reason, its rows
    // stay as they were, and OK keeps the dialog open. A service password is tested by Apply first.
    void storeRefusals()
    {
        QFETCH(QString, refused);
        QFETCH(QString, action);
        QFETCH(QStringList, texts);
        QFETCH(QString, table);
        const bool service = action == QLatin1String("passwordLineEdit");
        const int id = addAccountWithServers(QStringLiteral("ext@corp.example"), service, service ? 4 : 2);
        MessageBoxes boxes;
        // Answers the question about testing that comes after an edited server, so that the change
        // goes straight to the store. The other rows of the table bring no such question.
        boxes.answers = { QMessageBox::No };
        SettingsDialog dialog;
        dialog.setDefaultProfile(id,
            action == QLatin1String("firstNameEdit") ? AccountIdentityFormId
                : service                            ? AuthenticationFormId
                                                     : ServerSettingsFormId);
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        Refusal refusal(refused);
        QVERIFY(refusal.armed());
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
        // The whole table is taken as text before the edit and compared after OK, so a partial
        // write to any column or row would show.
        const QStringList before = refusal.rows(sql);
        if (!action.isEmpty()) {
            // The page shown: the identity page has a hidden field of the same name.
            QLineEdit* field = nullptr;
            for (QLineEdit* edit : dialog.findChildren<QLineEdit*>(action)) {
                // Keeps the last visible field of that name; if none is visible the pointer stays
                // null and the next check fails the case.
                field = edit->isVisible() ? edit : field;
            }
            QVERIFY(field);
            retype(field, QStringLiteral("localhost"));
        }
        if (service) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("applyPushButton"), Qt::LeftButton);
            // Apply runs a connection test, so its two boxes are awaited before OK is pressed;
            // pressing earlier would mix the two attempts.
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 20000);
        }
        // The checks follow directly, because no connection test starts here: the question was
        // answered with No, or the password had already passed.
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
        QStringList shown;
        for (const QString& text : qAsConst(boxes.texts)) {
            shown << text.section(QLatin1Char('|'), 0, 0);
        }
        QCOMPARE(shown, texts);
        QVERIFY2(boxes.texts.last().contains(QStringLiteral("|The local database refused the change: refused.")),
            qPrintable(boxes.texts.last()));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(refusal.rows(sql), before);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
