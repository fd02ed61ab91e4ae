/*
 * Runs one real main window on a fresh database with a fake registry and checks how it treats
 * accounts, from the type lookup and first start to removal and failed logins. initTestCase()
 * builds the window once and the cases share it, so a case stores an account with storeAccount(),
 * drives the window's slots and takes the account out again with forget() or through the removal
 * under test. Dialogs are answered by a responder that notes each class name in m_dialogs and asks
 * m_answer for the result. Bus events are caught by an EventRecorder, flushed and then filtered by
 * account id. init() and cleanup() reset the answers, records, registry mode and time-out around
 * each data row.
 */
#include "accounttestutils.h"
#include "eventrecorder.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/keystore/keystoreobserver.h"
#include "share/registry/registryreply.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/mainwindow/mainwindow.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItem>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace DbTest;

namespace {
// An upper bound for waits that end as soon as their condition holds, so a generous value costs
// time only when a case fails.
const int kStartTimeoutMs = 20000;
const char kPassword[] = "login-pw";

// The same text serves as the key under which a reply is set and as the request looked for
// afterwards, so both sides must build it here.
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// The events of one account (a queued event of an earlier case may still come in).
QStringList eventsOf(const QStringList& events, int profileId)
{
    // The group after the number ends the id: account 1 matches " p=1" and " p=1 e=0" but not "
    // p=12".
    return events.filter(QRegularExpression(QStringLiteral(" p=%1( |$)").arg(profileId)));
}

// A missing key reads as true, so the flag counts as cleared only once false has been stored.
bool firstStartFlag()
{
    return QSettings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        .value(QStringLiteral("first_start"), true)
        .toBool();
}

// Answers one dialog by the named action: "accept", "reject", "close" or a button's object name.
int answer(QDialog* dialog, const QString& action)
{
    // Returns the result without touching the dialog, so nothing the dialog does on acceptance
    // runs.
    if (action == QLatin1String("accept")) {
        return QDialog::Accepted;
    }
    // Goes through the dialog's own close handling; the result is whatever that leaves.
    if (action == QLatin1String("close")) {
        dialog->close();
        return dialog->result();
    }
    // click() runs the connected slots before it returns, so the result read next is the one the
    // button's handler set.
    if (auto* button = dialog->findChild<QPushButton*>(action)) {
        button->click();
        return dialog->result();
    }
    // "reject" has no branch of its own: it lands here because no button bears that name, as does
    // an empty or unknown action.
    return QDialog::Rejected;
}
} // namespace

// The main window's accounts as a whole against the real engine on a fresh database: the type
// re-checks, the first start, the keys of a pro account, the removal and the login failures.
class TestMainWindowAccounts : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so it is destroyed after it and outlives any use the window
    // makes of it.
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    // Class names in the order the dialogs opened; size() - 1 is the position of the dialog being
    // answered.
    QStringList m_dialogs;
    // While empty, the responder rejects every dialog.
    std::function<int(QDialog*)> m_answer;
    // Numbers the generated addresses. It is not reset between cases, so no two generated accounts
    // share an address in the common database.
    int m_accounts = 0;

    // A stored account; a service account gets its two server rows with the login password.
    int storeAccount(int type, bool active = true, const QString& address = QString())
    {
        const QString email = address.isEmpty() ? QStringLiteral("user%1@example.org").arg(++m_accounts) : address;
        const bool brevant = type != AccountExternal;
        Profile profile(email, QString(), QString(), email, brevant, active, 0, 0, type);
        // 0 is the failure value, so a caller has to check the id before it uses it as a profile.
        if (!Manager::instance()->addProfile(&profile)) {
            return 0;
        }
        // One row per direction, Pop3 for incoming and Smtp for outgoing. Both are stored whatever
        // the type, external accounts included.
        for (auto direction : { ConnectionSettings::Incoming, ConnectionSettings::Outgoing }) {
            ConnectionSettings row(profile.id(),
                direction == ConnectionSettings::Incoming ? ConnectionSettings::Pop3 : ConnectionSettings::Smtp,
                direction, QStringLiteral("127.0.0.1"), 1, email, QLatin1String(kPassword),
                ConnectionSettings::SslTls);
            if (!Manager::instance()->addConnectionSettings(&row)) {
                return 0;
            }
        }
        return profile.id();
    }

    // Undoes an account in the order tree row, keys, database row. The key manager is looked up
    // first because accounts of some types never had one.
    void forget(int profileId)
    {
        m_window->deleteAccountFromTree(profileId);
        if (KeystoreObserver::instance()->keyManager(profileId)) {
            KeystoreObserver::instance()->unsetKeyManager(profileId);
        }
        QVERIFY(Manager::instance()->removeProfile(profileId));
    }

    // Gives null when no widget has the name; the callers use the result directly, so a renamed
    // widget crashes the case instead of failing a check.
    QWidget* child(const char* name) { return m_window->findChild<QWidget*>(QLatin1String(name)); }

private slots:
    // The order matters: the registry, the database and the dialog responder are in place before
    // the window is built, because the window may use all three while it starts.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        // An address without a reply of its own gets this one, so a case has to set only the
        // replies it cares about.
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QScopedPointer<TestDbManager> db;
        freshDatabase(db);
        // The helper's database object goes before the window is made; the window then works with
        // the engine's own access to the same database.
        db.reset();
        // Without this the start itself could run the first-start dialogs, and the check at the
        // end of this method wants none.
        markFirstStartDone();
        // The name is noted before m_answer runs, so an answer can rely on m_dialogs.last() being
        // the dialog in its hands.
        DialogSeam::setDialogResponder([this](QDialog* dialog) {
            m_dialogs << QString::fromLatin1(dialog->metaObject()->className());
            return m_answer ? m_answer(dialog) : int(QDialog::Rejected);
        });
        m_window.reset(new MainWindow);
        // Being constructed does not mean being shown, so the window's visibility is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kStartTimeoutMs);
        QVERIFY(m_dialogs.isEmpty());
    }

    // A check that failed half-way leaves no silent registry or short time-out behind.
    void cleanup()
    {
        m_registry.setMode(FakeRegistry::Normal);
        // Takes back the 1500 ms set by accountTypesOffTheWindowThread(), which would otherwise
        // hold for the cases after it.
        BrevantMail::RegistryReply::setExchangeTimeout(30000);
    }

    // Runs before each data row. Dropping m_answer matters most: the cases assign lambdas that
    // hold references to their local variables, which are gone once the case returns.
    void init()
    {
        m_dialogs.clear();
        m_answer = nullptr;
        m_registry.clearRecords();
    }

    // Only accounts whose type the registry could not tell are asked again; its answer is kept.
    void accountTypes_data()
    {
        // "stored" is the type before the check, "type" the one expected after it, and "asked"
        // tells whether a lookup of the address must reach the registry.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("asked");

        QTest::newRow("0, now pro") << 0 << "OK: DEVICE_TYPE=pro" << 4 << true;
        QTest::newRow("1, now HIPAA") << 1 << "OK: DEVICE_TYPE=pro, HIPAA=true" << 5 << true;
        // A failed lookup must leave the stored 0 as it is, so that the account is asked again
        // next time.
        QTest::newRow("0, registry down") << 0 << "FAILED_SERVER_ERROR" << 0 << true;
        QTest::newRow("external") << 2 << "OK: DEVICE_TYPE=pro" << 2 << false;
        QTest::newRow("mobile") << 3 << "OK: DEVICE_TYPE=pro" << 3 << false;
        // The reply differs from the stored type on purpose: had the account been asked after all,
        // the type would show it too.
        QTest::newRow("pro") << 4 << "OK: DEVICE_TYPE=android" << 4 << false;
    }

    void accountTypes()
    {
        QFETCH(int, stored);
        QFETCH(QString, reply);
        QFETCH(int, type);
        QFETCH(bool, asked);

        // The account is stored inactive and not put into the tree, so the re-check has to find it
        // in the database.
        const int id = storeAccount(stored, false);
        QVERIFY(id);
        const QString email = Manager::instance()->profile(id).email();
        m_registry.setReply(findLine(email), reply);
        QSignalSpy checked(m_window.data(), &MainWindow::accountTypesChecked);
        m_window->checkAndUpdateAccountsType();
        // When there is nobody to ask, the signal may come before the call returns, and wait()
        // would then sit out its time for a second one. The count is therefore looked at first.
        QVERIFY(checked.count() == 1 || checked.wait(kStartTimeoutMs));
        QCOMPARE(Manager::instance()->profile(id).type(), type);
        // init() cleared the registry's records, so a request found here belongs to this row.
        QCOMPARE(m_registry.requests().contains(findLine(email)), asked);
        forget(id);
    }

    void accountTypesOffTheWindowThread_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        // Mute ends by the time-out and keeps type 0; Delay answers after 1000 ms, inside the 1500
        // ms allowed, and brings type 4.
        QTest::newRow("registry accepts and never answers") << int(FakeRegistry::Mute) << 0;
        QTest::newRow("registry answers late") << int(FakeRegistry::Delay) << 4;
    }

    // While the registry keeps the re-check waiting, the window's event loop goes on (its timers
    // fire); once it fails or answers, the account and its row get the type as before.
    void accountTypesOffTheWindowThread()
    {
        QFETCH(int, mode);
        QFETCH(int, type);
        const int id = storeAccount(AccountLookupFailed);
        QVERIFY(id);
        // Puts the account into the tree, so that there is a row whose colour and keys can be
        // checked after the answer.
        m_window->slotUpdateProfile(id, Manager::HbStateDisconnected);
        m_registry.setReply(findLine(Manager::instance()->profile(id).email()), QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_registry.setDelay(1000);
        m_registry.setMode(FakeRegistry::Mode(mode));
        // Has to stay above the delay of 1000 ms, or the late answer would count as a failure too.
        BrevantMail::RegistryReply::setExchangeTimeout(1500);
        int ticks = 0;
        // -1 means no answer yet, which keeps it apart from an answer that came before the first
        // tick.
        int ticksAtAnswer = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // The window outlives this function: the connection goes with the ticker.
        connect(m_window.data(), &MainWindow::accountTypesChecked, &ticker, [&] { ticksAtAnswer = ticks; });
        ticker.start(20);
        m_window->checkAndUpdateAccountsType();
        QTRY_VERIFY_WITH_TIMEOUT(ticksAtAnswer >= 0, kStartTimeoutMs);
        // At 20 ms a tick, a wait of 1000 ms has room for about 50 ticks. Asking for 3 leaves
        // slack for a slow machine, while a blocked event loop would not get there.
        QVERIFY2(ticksAtAnswer >= 3, qPrintable(QString::number(ticksAtAnswer)));
        QCOMPARE(Manager::instance()->profile(id).type(), type);
        // Only a pro account has a row background and a key manager here, so both must appear with
        // type 4 and stay away with type 0.
        QCOMPARE(m_window->profileItem(id)->data(Qt::BackgroundRole).isValid(), type == AccountPro);
        QCOMPARE(!KeystoreObserver::instance()->keyManager(id).isNull(), type == AccountPro);
        forget(id);
    }

    // The chain of the first start; each step runs only when the one before it was accepted,
    // and the flag is cleared whatever happens.
    void firstStart_data()
    {
        QTest::addColumn<bool>("serviceAccount");
        QTest::addColumn<bool>("firstStart");
        // The first action answers the first dialog, the second the second and so on; "dialogs"
        // lists the class names expected in that order.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("composeEnabled");

        const QString signIn = QStringLiteral("BrevantAccountDialog");
        const QString prompt = QStringLiteral("ImportContactsDialog");
        QTest::newRow("service account stored") << true << true << QStringList() << QStringList() << true;
        QTest::newRow("not the first start") << false << false << QStringList() << QStringList() << true;
        // The one row that ends with the compose button disabled: sign-in was refused and no
        // account is stored.
        QTest::newRow("sign-in later, no account")
            << false << true << QStringList { "reject" } << QStringList { signIn } << false;
        QTest::newRow("prompt: no, thanks") << false << true << QStringList { "accept", "noBtn" }
                                            << QStringList { signIn, prompt } << true;
        QTest::newRow("prompt closed") << false << true << QStringList { "accept", "close" }
                                       << QStringList { signIn, prompt } << true;
        const QString importer = QStringLiteral("ImportContactsWizard");
        QTest::newRow("import cancelled") << false << true << QStringList { "accept", "importBtn", "reject" }
                                          << QStringList { signIn, prompt, importer } << true;
        QTest::newRow("contacts imported")
            << false << true << QStringList { "accept", "importBtn", "accept", "reject" }
            << QStringList { signIn, prompt, importer, QStringLiteral("InviteContactsWizard") } << true;
    }

    void firstStart()
    {
        QFETCH(bool, serviceAccount);
        QFETCH(bool, firstStart);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, composeEnabled);

        const int id = serviceAccount ? storeAccount(AccountMobile) : 0;
        const QString email = id ? Manager::instance()->profile(id).email() : QString();
        // The temporary QSettings is destroyed at the end of the statement, which writes the value
        // out before checkFirstStart() runs.
        QSettings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("first_start"), firstStart);
        // An earlier row may have left the button disabled, so each row starts from enabled.
        child("composeButton")->setEnabled(true);
        QStringList results;
        QStringList parented;
        m_answer = [&](QDialog* dialog) {
            // The flag is already cleared when the first dialog shows.
            results << QString::number(firstStartFlag());
            if (dialog->parentWidget()) {
                parented << m_dialogs.last();
            }
            // value() gives an empty action past the end of the list, and answer() rejects that.
            // An unexpected extra dialog thus fails the comparison below instead of blocking the
            // run.
            const int result = answer(dialog, actions.value(m_dialogs.size() - 1));
            return result;
        };
        m_window->checkFirstStart();
        QCOMPARE(m_dialogs, dialogs);
        // Only the prompt opens over the window.
        QCOMPARE(parented, dialogs.filter(QStringLiteral("ImportContactsDialog")));
        QVERIFY(!firstStartFlag());
        // Each entry is "0" for a cleared flag or "1" for a set one, noted at the moment a dialog
        // opened.
        QVERIFY(!results.contains(QStringLiteral("1")));
        QCOMPARE(child("composeButton")->isEnabled(), composeEnabled);
        if (id) {
            // The lookup of the stored account's address arrives later than the call returns, so
            // it is waited for before the account is removed.
            QTRY_VERIFY_WITH_TIMEOUT(m_registry.requests().contains(findLine(email)), kTryWaitMs);
            forget(id);
        }
    }

    // A pro account's keystore is bound once; the end of a key transfer starts one retry of its
    // undecryptable messages, whatever the keystore makes of the address's spelling.
    void keyFlow_data()
    {
        QTest::addColumn<QString>("address");
        // "from" and "to" are key sync states as numbers, and "retries" counts the
        // MessageDecryptedEvents expected for the account.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("retries");

        QTest::newRow("upload synced") << "pro.member@example.org" << 3 << 1 << 1;
        QTest::newRow("download failed, capitals") << "Pro.Second@Example.org" << 8 << 9 << 1;
        QTest::newRow("upload failed") << "pro3@example.org" << 3 << 7 << 1;
        // Ends in state 1 like the first row, but comes from 2 instead of 3: the retry depends on
        // the state before as well as on the new one.
        QTest::newRow("verified, no transfer") << "pro4@example.org" << 2 << 1 << 0;
        QTest::newRow("upload goes on verifying") << "pro5@example.org" << 3 << 2 << 0;
    }

    void keyFlow()
    {
        QFETCH(QString, address);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, retries);

        const int id = storeAccount(AccountPro, true, address);
        QVERIFY(id);
        m_window->slotUpdateProfile(id, Manager::HbStateLan);
        const QSharedPointer<KeyManager> manager = KeystoreObserver::instance()->keyManager(id);
        QVERIFY(manager);
        QVERIFY(!manager->keyStore().isNull());
        // The keystore opens with the login password that storeAccount() put into the server rows.
        QCOMPARE(manager->keyStore().password(), QString::fromLatin1(kPassword));
        // Set up after the first binding, so any signal counted means that a change of connection
        // state bound the keys again.
        QSignalSpy bound(manager.data(), &KeyManager::newKey);
        m_window->onHbStateChanged(id, Manager::HbStateInternet);
        m_window->onHbStateChanged(id, Manager::HbStateLan);
        QCOMPARE(bound.count(), 0);

        EventRecorder tap({ &MessageDecryptedEvent::staticMetaObject });
        // Brings the manager into the starting state. The recorder already listens, so an event
        // sent by this step would count as well.
        manager->setSyncStatus(KeyManager::KeySyncStatus(from));
        manager->setSyncStatus(KeyManager::KeySyncStatus(to));
        QVERIFY(tap.flush());
        QCOMPARE(eventsOf(tap.take(), id).size(), retries);
        forget(id);
    }

    // An account already in the tree is updated in its row: one row, its folders and the
    // current folder kept, its new name, type and connection shown, its keys bound once.
    void accountUpdatedInPlace()
    {
        const int id = storeAccount(AccountPro);
        QVERIFY(id);
        m_window->slotUpdateProfile(id, Manager::HbStateDisconnected);
        // Holding the pointer lets the end of the case compare it: a manager made anew during the
        // update would be a different object.
        const QSharedPointer<KeyManager> keys = KeystoreObserver::instance()->keyManager(id);
        QVERIFY(keys);
        QStandardItem* row = m_window->profileItem(id);
        QVERIFY(row);
        auto* tree = m_window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
        // Folder numbers start at 1 and child rows at 0, so Sent, number 4, is child row 3.
        const QModelIndex sent = row->child(MainWindow::StandartFolderSent - 1)->index();
        tree->setCurrentIndex(sent);

        Profile profile = Manager::instance()->profile(id);
        profile.setName(QStringLiteral("Ann Lee"));
        profile.setType(AccountHipaa);
        QVERIFY(Manager::instance()->editProfile(profile));
        m_window->slotUpdateProfile(id, Manager::HbStateInternet);

        int rows = 0;
        for (int i = 0; i < tree->model()->rowCount(); ++i) {
            // Counts top-level rows with this account's id; an update that added a row instead of
            // changing the old one would give 2.
            rows += tree->model()->index(i, 0).data(MainWindow::TreeItemIdRole).toInt() == id ? 1 : 0;
        }
        QCOMPARE(rows, 1);
        QCOMPARE(m_window->profileItem(id), row);
        QCOMPARE(row->text(), QStringLiteral("Ann Lee(%1)").arg(profile.email()));
        QCOMPARE(row->data(Qt::BackgroundRole).value<QColor>(), QColor(QStringLiteral("#4FAFFF")));
        // QIcon has no comparison of its own, so both icons are drawn at the same size and their
        // images compared.
        QCOMPARE(
            row->icon().pixmap(20, 20).toImage(), connectionIcon(Manager::HbStateInternet).pixmap(20, 20).toImage());
        // The folder rows must not be added a second time by the update.
        QCOMPARE(row->rowCount(), 8);
        QCOMPARE(tree->currentIndex(), sent);
        QCOMPARE(KeystoreObserver::instance()->keyManager(id), keys);
        forget(id);
    }

    // No keeps everything; Yes stops the account's work before the removal job, then the
    // account's keys, rows, files and tree row go.
    void removal_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void removal()
    {
        QFETCH(bool, confirm);

        const int id = storeAccount(AccountPro);
        QVERIFY(id);
        m_window->slotUpdateProfile(id, Manager::HbStateLan);
        // Taken while the key manager still exists; after the removal only the file name is left
        // to check against.
        KeyStore keyStore = KeystoreObserver::instance()->keyManager(id)->keyStore();
        const QString keyFile = keyStore.getFileName();
        QVERIFY(QFile::exists(keyFile));
        // Makes sure there is a data folder, so its absence at the end proves that the removal
        // deleted it.
        QVERIFY(QDir().mkpath(getProfileDataDirPath(id)));
        QStringList questions;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            questions << request.text;
            return confirm ? QMessageBox::Yes : QMessageBox::No;
        });
        EventRecorder tap({ &StopMessageReceivedEvent::staticMetaObject, &StopMessageDecryptedEvent::staticMetaObject,
            &StopMessageSentEvent::staticMetaObject });
        m_window->removeCurrentAccount(id);
        // The responder refers to local variables, so it is taken away before any check can leave
        // the method.
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(questions,
            QStringList { "Are you sure you want to delete selected account permanently?\nAll settings and "
                          "messages will be deleted!" });
        if (!confirm) {
            QVERIFY(tap.flush());
            QVERIFY(eventsOf(tap.take(), id).isEmpty());
            QVERIFY(m_window->profileItem(id));
            QVERIFY(Manager::instance()->profile(id).isValid());
            QVERIFY(KeystoreObserver::instance()->keyManager(id));
            QVERIFY(QFile::exists(keyFile));
            forget(id);
            return;
        }
        // The removal finishes after the call has returned. The checks below do not wait for the
        // database or the files, so they rely on the tree row going last.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->profileItem(id), 10000);
        QVERIFY(tap.flush());
        const QString p = QStringLiteral(" p=%1").arg(id);
        // Only the first three events are compared, in their order; whatever stop events follow
        // them is left open.
        QCOMPARE(eventsOf(tap.events(), id).mid(0, 3),
            QStringList({ "StopMessageReceivedEvent" + p, "StopMessageDecryptedEvent" + p,
                "StopMessageReceivedEvent" + p }));
        bool ok = false;
        QVERIFY(!Manager::instance()->profile(id, &ok).isValid());
        // ok tells a query that found no profile from one that failed; without it a database error
        // would pass as a removal.
        QVERIFY(ok);
        QVERIFY(Manager::instance()->connectionSettingsList(id).isEmpty());
        QVERIFY(!KeystoreObserver::instance()->keyManager(id));
        QVERIFY(!QFile::exists(keyFile));
        QVERIFY(!QFile::exists(getProfileDataDirPath(id)));
    }

    // One login-failed dialog per account at a time; Retry fetches and resends, Cancel nothing.
    void loginFailed()
    {
        const int id = storeAccount(AccountExternal, false);
        QVERIFY(id);
        EventRecorder tap({ &MessageReceivedEvent::staticMetaObject, &MessageSentEvent::staticMetaObject });
        // Reports a second failure while the first dialog is still open. If that opened another
        // dialog, this answer would run again inside itself, so the single name in m_dialogs
        // proves the guard.
        m_answer = [&](QDialog* dialog) {
            m_window->onAuthError(id);
            return answer(dialog, QStringLiteral("retryButton"));
        };
        m_window->onAuthError(id);
        QCOMPARE(m_dialogs, QStringList { "LoginFailedDialog" });
        QVERIFY(tap.flush());
        QCOMPARE(eventsOf(tap.take(), id),
            QStringList({ QStringLiteral("MessageReceivedEvent p=%1").arg(id),
                QStringLiteral("MessageSentEvent p=%1 e=0").arg(id) }));

        m_answer = [](QDialog* dialog) { return answer(dialog, QStringLiteral("cancelButton")); };
        m_window->onAuthError(id);
        // The count includes the earlier dialog: once that one was closed, a new failure may open
        // another.
        QCOMPARE(m_dialogs.size(), 2);
        QVERIFY(tap.flush());
        QVERIFY(eventsOf(tap.take(), id).isEmpty());
        forget(id);
    }

    void joinedNames()
    {
        // No profiles give an empty text; otherwise the addresses, not the names "a" and "b", are
        // joined by a comma without a space.
        QCOMPARE(joinProfilesName({}), QString());
        Profile a(QStringLiteral("a"), QString(), QString(), QStringLiteral("a@example.org"), false, true, 0, 0, 2);
        Profile b(QStringLiteral("b"), QString(), QString(), QStringLiteral("b@example.org"), false, true, 0, 0, 2);
        QCOMPARE(joinProfilesName({ a, b }), QStringLiteral("a@example.org,b@example.org"));
    }

    void cleanupTestCase()
    {
        // The responder holds a pointer to this object, so it is removed before the object goes.
        DialogSeam::setDialogResponder({});
        m_window.reset();
    }
};

QTEST_MAIN(TestMainWindowAccounts)
#include "tst_mainwindow_accounts.moc"
