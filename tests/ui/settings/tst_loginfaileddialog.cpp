/*
 * Checks the dialog shown after a failed login and the password prompt it opens, with real profile
 * and connection rows in a database that the cases share. An account is stored through
 * storeAccount(), whose running number m_accounts also supplies the address in the expected texts.
 * newPassword() answers the prompt through a responder in DialogSeam, then compares the prompts
 * asked, both server rows, the dialog's result and, where a key manager was registered, the
 * keystore.
 */
#include "settingstestsupport.h"
#include "share/keystore/keystoreobserver.h"
#include "ui/settings/enterpassworddialog.h"
#include "ui/settings/loginfaileddialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
const char kOldPassword[] = "old-pw";
const char kNewPassword[] = "new-pw";
} // namespace

// The login-failed dialog and its new-password dialog over the real engine: the message, one
// dialog per account, and a new password stored in every server row and, for pro and HIPAA
// accounts, in the keystore.
class TestLoginFailedDialog : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<DbTest::TestDbManager> m_db;
    int m_accounts = 0;

    int storeAccount(int type)
    {
        const QString email = QStringLiteral("member%1@example.org").arg(++m_accounts);
        const int id = DbTest::addAccount(*m_db, email, type != AccountExternal, true, type);
        for (auto direction : { ConnectionSettings::Incoming, ConnectionSettings::Outgoing }) {
            ConnectionSettings row(id,
                direction == ConnectionSettings::Incoming ? ConnectionSettings::Pop3 : ConnectionSettings::Smtp,
                direction, QStringLiteral("127.0.0.1"), 1, email, QLatin1String(kOldPassword),
                ConnectionSettings::SslTls);
            if (!Manager::instance()->addConnectionSettings(&row)) {
                return 0;
            }
        }
        return id;
    }

    // Reads the rows back through the engine and not from the objects that were stored, so a
    // comparison sees what was really written. An account from storeAccount() gives two entries.
    static QStringList passwords(int id)
    {
        QStringList found;
        for (const ConnectionSettings& row : Manager::instance()->connectionSettingsList(id)) {
            found << row.password();
        }
        return found;
    }

private slots:
    void initTestCase() { QVERIFY(freshEngine(m_db)); }

    void message()
    {
        const int id = storeAccount(AccountExternal);
        QVERIFY(!LoginFailedDialog::isDialogOpenFor(id));
        {
            // The block ends the dialog's life before the last check. The account counts as open
            // from construction, without show(), and no longer once the dialog is destroyed.
            LoginFailedDialog dialog(id);
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
                QStringLiteral("Login to <b>member%1@example.org</b> failed!").arg(m_accounts));
            QVERIFY(LoginFailedDialog::isDialogOpenFor(id));
            QVERIFY(!LoginFailedDialog::isDialogOpenFor(id + 1));
        }
        QVERIFY(!LoginFailedDialog::isDialogOpenFor(id));
    }

    // OK of the new-password dialog follows the typed text.
    void okFollowsText()
    {
        EnterPasswordDialog dialog;
        dialog.setEmail(QStringLiteral("a@example.org"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
            QStringLiteral("Enter new password for a@example.org"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"));
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(field, QStringLiteral("ab"));
        QVERIFY(ok->isEnabled());
        // Two characters were typed, so two Backspaces empty the field; the button has to go back
        // to disabled and not just start that way.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(!ok->isEnabled());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    void newPassword_data()
    {
        // withKeys registers a key manager, typed chooses between entering a password and
        // rejecting the prompt, and refused makes the database reject the update. stored and
        // accepted are separate results: for a pro account without a key manager the rows take the
        // new password, yet the dialog does not end as accepted.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("refused");

        QTest::newRow("external, cancelled") << int(AccountExternal) << false << false << false << false << false;
        QTest::newRow("external: tried at once") << int(AccountExternal) << false << true << true << true << false;
        QTest::newRow("mobile: tried at once") << int(AccountMobile) << false << true << true << true << false;
        QTest::newRow("pro: keystore too, accepted") << int(AccountPro) << true << true << true << true << false;
        QTest::newRow("HIPAA: keystore too, accepted") << int(AccountHipaa) << true << true << true << true << false;
        QTest::newRow("pro without key manager") << int(AccountPro) << false << true << true << false << false;
        QTest::newRow("pro, refused by the store: told, keystore kept")
            << int(AccountPro) << true << true << false << false << true;
    }

    void newPassword()
    {
        QFETCH(int, type);
        QFETCH(bool, withKeys);
        QFETCH(bool, typed);
        QFETCH(bool, stored);
        QFETCH(bool, accepted);
        QFETCH(bool, refused);

        const int id = storeAccount(type);
        QVERIFY(id);
        KeyStore keyStore;
        if (withKeys) {
            auto* manager = new KeyManager(nullptr);
            // The store is opened with the old password before the manager gets it. The last check
            // reads the password from this same local object, so it relies on the manager changing
            // state that both share.
            QVERIFY(keyStore.load(QStringLiteral("member%1@example.org").arg(m_accounts), kOldPassword));
            manager->setKeyStore(keyStore, false);
            KeystoreObserver::instance()->setKeyManager(id, QSharedPointer<KeyManager>(manager));
        }
        QStringList asked;
        // Takes the place of a user at the prompt, and its return value becomes the prompt's
        // result. It holds references to locals of this case, so it is removed right after the
        // click.
        DialogSeam::setDialogResponder([&](QDialog* dialog) {
            asked << dialog->findChild<QLabel*>(QStringLiteral("label"))->text();
            if (!typed) {
                return int(QDialog::Rejected);
            }
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("passwordLineEdit")), kNewPassword);
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            return dialog->result();
        });
        MessageBoxes boxes;
        // Without a refusal the pointer stays null, and the test of refused in the next check
        // keeps armed() from being called on it. The trigger concerns updates, so the rows
        // inserted above are not affected.
        QScopedPointer<DbTest::Refusal> refusal(
            refused ? new DbTest::Refusal(QStringLiteral("BEFORE UPDATE ON connection_settings")) : nullptr);
        QVERIFY(!refused || refusal->armed());
        LoginFailedDialog dialog(id);
        dialog.findChild<QPushButton*>(QStringLiteral("enterPasswordButton"))->click();
        DialogSeam::setDialogResponder({});
        refusal.reset();
        if (refused) {
            QCOMPARE(boxes.texts.size(), 1);
            // Only the beginning is compared, so any further detail after the database's reason
            // may vary.
            QVERIFY2(boxes.texts.first().startsWith(
                         QStringLiteral("The new password of member%1@example.org could not be saved.|The local "
                                        "database refused the change: refused.")
                             .arg(m_accounts)),
                qPrintable(boxes.texts.first()));
        } else {
            QVERIFY(boxes.texts.isEmpty());
        }

        // A list with one entry also proves that the prompt came up exactly once, in the cancelled
        // case too.
        QCOMPARE(asked, QStringList { QStringLiteral("Enter new password for member%1@example.org").arg(m_accounts) });
        const QString expected = QLatin1String(stored ? kNewPassword : kOldPassword);
        QCOMPARE(passwords(id), QStringList({ expected, expected }));
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (withKeys) {
            QCOMPARE(keyStore.password(), QString::fromLatin1(stored ? kNewPassword : kOldPassword));
            // The observer is a shared instance, so the registration is taken back before the next
            // case.
            KeystoreObserver::instance()->unsetKeyManager(id);
        }
    }
};

QTEST_MAIN(TestLoginFailedDialog)
#include "tst_loginfaileddialog.moc"
