#include "filesizelimit.h"
#include "settingstestsupport.h"
#include "secure/passwordkeeper.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/applicationsettingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
// The child that runs one row of a password change: a change lasts for the process.
const char kChildRow[] = "BREVANT_PASSWORD_ROW";
// The next start after a change: its password check answered with this password.
const char kRestartPassword[] = "BREVANT_RESTART_PASSWORD";
const char kEmail[] = "kept@example.org";
const int kStartMs = 60000;

QVariantMap passwordFlags()
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QVariantMap flags;
    for (const char* key : { "ask_password", "save_password", "password_changed" }) {
        flags.insert(QLatin1String(key), settings.value(QLatin1String(key)).toBool());
    }
    return flags;
}

QVariantMap expectedFlags(bool ask, bool save, bool changed)
{
    return { { QStringLiteral("ask_password"), ask }, { QStringLiteral("save_password"), save },
        { QStringLiteral("password_changed"), changed } };
}

bool startEngine()
{
    QSignalSpy started(Manager::instance(), &Manager::started);
    return started.wait(kStartMs);
}

// The start after a change, as the entry point runs it: the password check (the dialog, when it
// asks, gets the password typed), then the engine, whose migration re-keys the data.
int restart(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    const QString typed = qEnvironmentVariable(kRestartPassword);
    DialogSeam::setDialogResponder([typed](QDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(typed);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK")) {
                button->click();
            }
        }
        return dialog->result();
    });
    if (!MainWindow::checkPassword()) {
        return 3;
    }
    const bool started = startEngine();
    delete Manager::instance();
    return started ? 0 : 4;
}
} // namespace

// The application settings: the intervals and the remote-content flag in the store, the save
// choice and the password change in settings.ini and the checker, and the start after a change.
class TestApplicationSettingsDialog : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<DbTest::TestDbManager> m_db;
    bool m_engine = false;

    // The parent's engine would hold the database that the password rows re-key.
    void stopEngine()
    {
        if (m_engine) {
            m_db.reset();
            delete Manager::instance();
            m_engine = false;
        }
    }

    static bool isChild() { return qEnvironmentVariableIsSet(kChildRow); }

    template <typename T>
    static T* child(QWidget* dialog, const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

    // Runs this test function's current row in a process of its own.
    static void runRowInChild()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildRow), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()),
                QLatin1String(QTest::currentDataTag())) });
        QVERIFY(process.waitForFinished(240000));
        const QByteArray output = process.readAll();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output.constData());
    }

    // The password in use, in its typed or saved form. A keeper that has changed once (the
    // parent's, which the fresh database reset) keeps it as its previous one too.
    static void setUpPassword(const QByteArray& inUse, bool saved, bool freshKeeper)
    {
        QFile::remove(PasswordKeeper::checkerFilePath());
        QSettings settings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("first_start"), false);
        settings.setValue(QStringLiteral("ask_password"), !inUse.isEmpty() && !saved);
        settings.setValue(QStringLiteral("save_password"), saved);
        settings.sync();
        if (freshKeeper) {
            PasswordKeeper::instance()->setUserPassword(inUse);
        } else {
            DbTest::setPasswords(inUse, inUse);
        }
        if (saved) {
            QVERIFY(PasswordKeeper::instance()->savePassword());
        } else if (!inUse.isEmpty()) {
            QVERIFY(PasswordKeeper::createPasswordChecker(inUse));
        }
    }

    // A database under the password in use, with one account.
    static void setUpDatabase()
    {
        DbTest::removeDatabase();
        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        QVERIFY(DbTest::addAccount(db, QLatin1String(kEmail)));
    }

    static QString profilesSeenWith(const QString& key)
    {
        return DbTest::runCli(DbTest::databasePath(), key, QStringLiteral("SELECT email FROM profile;")).join('|');
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        if (!isChild()) {
            QVERIFY(freshEngine(m_db));
            m_engine = true;
        }
    }

    // Stored intervals of 0 or less show 300; loading is no edit; a value under 30 becomes 30
    // when the field loses the focus, and OK stores it.
    void intervals_data()
    {
        QTest::addColumn<int>("inbox");
        QTest::addColumn<int>("outbox");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("shownInbox");
        QTest::addColumn<int>("shownOutbox");

        QTest::newRow("nothing stored") << 0 << -5 << false << 300 << 300;
        QTest::newRow("stored") << 120 << 45 << true << 120 << 45;
    }

    void intervals()
    {
        QFETCH(int, inbox);
        QFETCH(int, outbox);
        QFETCH(bool, remote);
        QFETCH(int, shownInbox);
        QFETCH(int, shownOutbox);

        Manager* manager = Manager::instance();
        QVERIFY(manager->editApplicationsSettings(ApplicationSettings(inbox, outbox, remote)));
        ApplicationSettingsDialog dialog;
        auto* inboxBox = child<QSpinBox>(&dialog, "spinBoxInbox");
        auto* ok = child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
        QCOMPARE(inboxBox->value(), shownInbox);
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxOutbox")->value(), shownOutbox);
        QCOMPARE(dialog.isRemoteContentAllowed(), remote);
        QVERIFY(!ok->isEnabled());

        inboxBox->setValue(10);
        QFocusEvent focusOut(QEvent::FocusOut);
        QApplication::sendEvent(inboxBox, &focusOut);
        QCOMPARE(inboxBox->value(), 30);
        QVERIFY(ok->isEnabled());
        ok->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ApplicationSettings stored = manager->applicationSettings();
        QCOMPARE(stored.checkInboxTime(), 30);
        QCOMPARE(stored.checkOutboxTime(), shownOutbox);
        QCOMPARE(stored.isRemoteContentAllowed(), remote);
    }

    // Settings the store refuses are told with the database's reason; the dialog stays open with
    // what was chosen, and the stored settings stay.
    void refusedSettingsKeepDialogOpen()
    {
        Manager* manager = Manager::instance();
        QVERIFY(manager->editApplicationsSettings(ApplicationSettings(120, 45, false)));
        MessageBoxes boxes;
        ApplicationSettingsDialog dialog;
        dialog.show();
        auto* inboxBox = child<QSpinBox>(&dialog, "spinBoxInbox");
        inboxBox->setValue(600);
        DbTest::Refusal refusal(QStringLiteral("BEFORE UPDATE ON app_settings"));
        QVERIFY(refusal.armed());
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral(
                     "The application settings could not be saved.|The local database refused the change: refused.")),
            qPrintable(boxes.texts.first()));
        QVERIFY(dialog.isVisible());
        QCOMPARE(inboxBox->value(), 600);
        QCOMPARE(manager->applicationSettings().checkInboxTime(), 120);
    }

    // One password change per row: the flags, the key that opens the checker and what it holds,
    // and a start after the change that opens the database with the new key.
    void passwordChange_data()
    {
        QTest::addColumn<QByteArray>("inUse");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QVariantMap>("flags");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QStringList>("messages");
        // A change lasts for the process: those rows run alone, followed by the next start.
        QTest::addColumn<bool>("alone");

        const QVariantMap untouchedTyped = expectedFlags(true, false, false);
        const QStringList noMessages;
        const QString cannotChange = QStringLiteral("Cannot change password. Please, try again later.");
        QTest::newRow("change cancelled") << QByteArray("old-pw") << false << "cancel" << QByteArray()
                                          << untouchedTyped << "unchanged" << noMessages << false;
        QTest::newRow("typed differently twice")
            << QByteArray("old-pw") << false << "mismatch" << QByteArray("new-pw") << untouchedTyped << "unchanged"
            << QStringList { QStringLiteral("The password was not set: the two passwords you typed are different. "
                                            "Please, type the same password in both fields.") }
            << false;
        QTest::newRow("checker cannot be written") << QByteArray("old-pw") << false << "fail"
                                                   << QByteArray("new-pw") << untouchedTyped << "unchanged"
                                                   << QStringList { cannotChange } << false;
        QTest::newRow("save turned on") << QByteArray("old-pw") << false << "toggle" << QByteArray()
                                        << expectedFlags(false, true, false) << "saved" << noMessages << false;
        QTest::newRow("save turned off") << QByteArray("old-pw") << true << "toggle" << QByteArray()
                                         << expectedFlags(true, false, false) << "typed" << noMessages << false;
        QTest::newRow("save toggled, cancelled") << QByteArray("old-pw") << false << "toggle-cancel" << QByteArray()
                                                 << untouchedTyped << "unchanged" << noMessages << false;
        QTest::newRow("set where none was") << QByteArray() << false << "change" << QByteArray("first-pw")
                                            << expectedFlags(true, false, true) << "typed" << noMessages << true;
        QTest::newRow("change, typed at start") << QByteArray("old-pw") << false << "change"
                                                << QByteArray("new-pw") << expectedFlags(true, false, true)
                                                << "typed" << noMessages << true;
        QTest::newRow("change, saved on disk") << QByteArray("old-pw") << true << "change" << QByteArray("new-pw")
                                               << expectedFlags(false, true, true) << "saved" << noMessages << true;
        QTest::newRow("change to none") << QByteArray("old-pw") << false << "change" << QByteArray()
                                        << expectedFlags(false, false, true) << "built-in" << noMessages << true;
    }

    void passwordChange()
    {
        QFETCH(bool, alone);
        if (alone && !isChild()) {
            // The parent's engine would hold the database that the row re-keys.
            stopEngine();
            runRowInChild();
            return;
        }
        QFETCH(QByteArray, inUse);
        QFETCH(bool, saved);
        QFETCH(QString, action);
        QFETCH(QByteArray, typed);
        QFETCH(QVariantMap, flags);
        QFETCH(QString, opener);
        QFETCH(QStringList, messages);

        setUpPassword(inUse, saved, alone);
        if (alone) {
            setUpDatabase();
            QVERIFY(startEngine());
        }
        const QByteArray checkerBefore = DbTest::fileBytes(PasswordKeeper::checkerFilePath());

        std::unique_ptr<FileSizeLimit> fullDisk;
        DialogSeam::setDialogResponder([&](QDialog* dialog) {
            if (action == QLatin1String("cancel")) {
                return int(QDialog::Rejected);
            }
            // The new password is typed twice; a slip in the second refuses it.
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
                const bool second = field->objectName() == QLatin1String("confirmLineEdit");
                const bool slip = second && action == QLatin1String("mismatch");
                field->setText(QString::fromLocal8Bit(typed) + (slip ? QStringLiteral("x") : QString()));
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("OK")) {
                    button->click();
                }
            }
            if (action == QLatin1String("fail")) {
                // The dialog has written its checker; what follows finds the disk full.
                fullDisk.reset(new FileSizeLimit(0));
            }
            return dialog->result();
        });
        QStringList shown;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            if (request.icon != QMessageBox::Question) {
                shown << request.text;
            }
            return QMessageBox::Yes;
        });
        {
            ApplicationSettingsDialog dialog;
            auto* ok = child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
            auto* change = child<QPushButton>(&dialog, "changePasswordBtn");
            QCOMPARE(change->text(), inUse.isEmpty() ? QStringLiteral("Set Password") : QStringLiteral("Change Password"));
            if (action.startsWith(QLatin1String("toggle"))) {
                child<QCheckBox>(&dialog, "savePasswordCheckBox")->toggle();
                if (action == QLatin1String("toggle")) {
                    ok->click();
                }
            } else {
                change->click();
                fullDisk.reset();
                const bool changed = flags.value(QStringLiteral("password_changed")).toBool();
                QCOMPARE(!child<QGroupBox>(&dialog, "passwordSettingsGroupBox")->isEnabled(), changed);
                QCOMPARE(!child<QLabel>(&dialog, "passwordAlreadyChangedLabel")->isHidden(), changed);
                QCOMPARE(ok->isEnabled(), changed);
                if (changed) {
                    QCOMPARE(change->text(),
                        typed.isEmpty() ? QStringLiteral("Set Password") : QStringLiteral("Change Password"));
                }
            }
        }
        DialogSeam::setDialogResponder({});
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(shown, messages);
        QCOMPARE(passwordFlags(), flags);
        QVERIFY(!QFile::exists(PasswordKeeper::checkerFilePath() + QLatin1Char('_')));

        // The checker's key and content, read by a keeper of its own as the next start would.
        const QByteArray current = action == QLatin1String("change") ? typed : inUse;
        const bool changed = action == QLatin1String("change");
        const QByteArray previous = changed ? inUse : QByteArray();
        PasswordKeeper next;
        if (opener == QLatin1String("unchanged")) {
            QCOMPARE(DbTest::fileBytes(PasswordKeeper::checkerFilePath()), checkerBefore);
        } else if (opener == QLatin1String("typed")) {
            QVERIFY(PasswordKeeper::checkPassword(current));
            next.setUserPassword(current);
            QVERIFY(next.loadPrevPasswords());
            QVERIFY(!changed || next.prevPassword() == previous);
        } else if (opener == QLatin1String("saved")) {
            QVERIFY(next.loadPassword());
            QCOMPARE(next.password(), current);
            QVERIFY(!changed || next.prevPassword() == previous);
        } else {
            QVERIFY(!PasswordKeeper::checkPassword(inUse));
            QVERIFY(next.loadPrevPasswords());
            QCOMPARE(next.prevPassword(), previous);
        }
        if (!alone) {
            DbTest::setPasswords(QByteArray(), QByteArray());
            return;
        }
        delete Manager::instance();
        if (inUse.isEmpty()) {
            // Keying a plain database is the re-key of the other rows from an empty key; one start
            // fewer keeps the test short.
            return;
        }

        // The next start: the database opens with the new key only.
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QLatin1String(kChildRow));
        env.insert(QLatin1String(kRestartPassword), QString::fromLocal8Bit(typed));
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(start.waitForFinished(120000));
        QVERIFY2(start.exitCode() == 0, start.readAll().constData());
        const QString newKey = typed.isEmpty() ? QString() : QString::fromLocal8Bit(typed);
        QCOMPARE(profilesSeenWith(newKey), QString::fromLatin1(kEmail));
        QVERIFY(!profilesSeenWith(QString::fromLocal8Bit(inUse)).contains(QLatin1String(kEmail)));
        QCOMPARE(passwordFlags().value(QStringLiteral("password_changed")).toBool(), false);
    }

    // A change in a run whose data stayed under the previous password (the re-key of the last
    // change could not finish at this start): that password stays the data's key, and the next
    // start re-keys from it to the newest.
    void changeWhileTheLastWaits()
    {
        if (isChild()) {
            return;
        }
        stopEngine();
        QVERIFY(freshEngine(m_db));
        m_engine = true;
        setUpPassword("pending-pw", false, true);
        PasswordKeeper* keeper = PasswordKeeper::instance();
        keeper->setPrevPassword("old-pw");
        keeper->usePreviousKey(true);
        DialogSeam::setDialogResponder([](QDialog* dialog) {
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
                field->setText(QStringLiteral("newest-pw"));
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("OK")) {
                    button->click();
                }
            }
            return dialog->result();
        });
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });
        {
            ApplicationSettingsDialog dialog;
            child<QPushButton>(&dialog, "changePasswordBtn")->click();
        }
        DialogSeam::setDialogResponder({});
        DialogSeam::setMessageBoxResponder({});
        const QByteArray dataKey = keeper->cipherPassword();
        const QByteArray current = keeper->password();
        DbTest::setPasswords(QByteArray(), QByteArray());
        QCOMPARE(dataKey, QByteArray("old-pw"));
        QCOMPARE(current, QByteArray("newest-pw"));
        PasswordKeeper next;
        next.setUserPassword("newest-pw");
        QVERIFY(next.loadPrevPasswords());
        QCOMPARE(next.prevPassword(), QByteArray("old-pw"));
    }

    void cleanupTestCase() { stopEngine(); }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kRestartPassword)) {
        return restart(argc, argv);
    }
    QApplication app(argc, argv);
    TestApplicationSettingsDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applicationsettingsdialog.moc"
