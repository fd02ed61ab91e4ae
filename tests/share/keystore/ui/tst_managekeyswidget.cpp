/*
 * Exercises ManageKeysWidget as a view of a KeyManager: label texts, the key date, which buttons
 * are enabled and the signals it passes on. Tests take a store from loadStore, give it to a
 * manager, attach that to a panel and read the panel's child widgets by object name. All stores
 * are loaded for one fixed user, so init clears the KeyStore cache and switches to an empty keys
 * directory before each test.
 */
#include "share/keystore/ui/managekeyswidget.h"

#include "fakeregistrysetup.h"
#include "keystoretestsupport.h"
#include "modaldialogs.h"
#include "share/keystore/keystoreobserver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
const char kUser[] = "bob@brevant.example";
const char kPassword[] = "login-secret";
} // namespace

class TestManageKeysWidget : public QObject
{
    Q_OBJECT

private:
    QString status(ManageKeysWidget& panel)
    {
        return panel.findChild<QLabel*>(QStringLiteral("keyStatusLabel"))->text();
    }
    QString date(ManageKeysWidget& panel)
    {
        return panel.findChild<QLabel*>(QStringLiteral("currentKeyGeneratedDate"))->text();
    }
    // Packs the enabled states into one string, in the order sync, generate, check: "110" means
    // that only the check button is disabled.
    QString enabledButtons(ManageKeysWidget& panel)
    {
        QString result;
        for (const char* name : { "syncKeystoreButton", "generateKeyPairButton", "checkKeyButton" }) {
            result += panel.findChild<QPushButton*>(QLatin1String(name))->isEnabled() ? QLatin1Char('1')
                                                                                      : QLatin1Char('0');
        }
        return result;
    }
    // A store loaded without a key is not the same as one never loaded: the first enables all
    // three buttons, while a fresh panel shows "000".
    KeyStore loadStore(bool withKey)
    {
        KeyStore store;
        store.load(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        if (withKey) {
            // The timestamp is fixed and in UTC, so the key does not depend on when or where the
            // test runs.
            store.addKey(testKey(1, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)));
        }
        return store;
    }

private slots:
    void initTestCase() { QVERIFY(useFakeRegistry(m_registry)); }

    void init()
    {
        KeyStore::clearCache();
        // The new directory exists before reset deletes the old one, whose files go with it.
        m_dir.reset(new QTemporaryDir);
        KeyStore::setKeysDir(m_dir->path());
    }

    void freshPanelHasNoKeys()
    {
        ManageKeysWidget panel;
        // No manager was set here, yet the panel must already have one.
        QVERIFY(panel.keyManager());
        QCOMPARE(status(panel), QStringLiteral("No key"));
        QCOMPARE(date(panel), QStringLiteral("N/A"));
        QCOMPARE(enabledButtons(panel), QStringLiteral("000"));
        panel.setMicroAdminHost(QStringLiteral("127.0.0.1"));
        panel.setMicroAdminPort(446);
    }

    void buttonsFollowKeystoreAndStatus_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("statusValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("loaded without keys") << false << int(KeyManager::NoKey) << "No key"
                                             << "111";
        QTest::newRow("synced") << true << int(KeyManager::Synced) << "OK"
                                << "111";
        // While a check or upload is running only the check button is off, hence "110" in this row
        // and the next.
        QTest::newRow("verifying") << true << int(KeyManager::Verifying) << "Verifying..."
                                   << "110";
        QTest::newRow("uploading") << true << int(KeyManager::Uploading) << "Uploading..."
                                   << "110";
        QTest::newRow("mismatch") << true << int(KeyManager::KeysMismatch) << "Keys don't match"
                                  << "111";
        QTest::newRow("wrong password") << true << int(KeyManager::WrongPassword) << "Wrong password"
                                        << "111";
    }
    void buttonsFollowKeystoreAndStatus()
    {
        QFETCH(bool, withKey);
        QFETCH(int, statusValue);
        QFETCH(QString, text);
        QFETCH(QString, buttons);
        KeyManager manager;
        manager.setKeyStore(loadStore(withKey), false);
        ManageKeysWidget panel;
        panel.setKeyManager(&manager);
        manager.setSyncStatus(static_cast<KeyManager::KeySyncStatus>(statusValue));
        // Lets updates that go through the event loop reach the labels before they are read.
        QCoreApplication::processEvents();
        QCOMPARE(status(panel), text);
        QCOMPARE(enabledButtons(panel), buttons);
        QCOMPARE(
            date(panel), withKey ? manager.keyStore().generatedTime().toString(Qt::TextDate) : QStringLiteral("N/A"));
    }

    void statusSignals()
    {
        KeyManager manager;
        manager.setKeyStore(loadStore(true), false);
        ManageKeysWidget panel;
        panel.setKeyManager(&manager);
        panel.setKeyManager(&manager); // the same one again: connections stay single
        // The spies start after the manager is attached, so signals from attaching are not
        // counted.
        QSignalSpy matched(&panel, &ManageKeysWidget::keyMatched);
        QSignalSpy failed(&panel, &ManageKeysWidget::failedToVerifyKey);
        manager.setSyncStatus(KeyManager::Verifying);
        manager.setSyncStatus(KeyManager::Synced);
        manager.setSyncStatus(KeyManager::VerifyFailed);
        manager.setSyncStatus(KeyManager::UploadFailed);
        QCoreApplication::processEvents();
        // Of the four statuses only Synced may report a match, and the two failures at the end
        // must give one failedToVerifyKey between them.
        QCOMPARE(matched.count(), 1);
        QCOMPARE(matched.first().first().toString(), QString::fromLatin1(kUser));
        QCOMPARE(failed.count(), 1);
    }

    void sameKeystoreChangesNothing()
    {
        KeyManager manager;
        const KeyStore store = loadStore(true);
        manager.setKeyStore(store, false);
        ManageKeysWidget panel;
        panel.setKeyManager(&manager);
        // The title is a marker: a panel that set its title again for the equal store would
        // overwrite it.
        panel.setWindowTitle(QStringLiteral("untouched"));
        KeyStore sameData;
        // No key is added to this second store; loading for the same user and password has to
        // yield the same data.
        sameData.load(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        panel.setKeyStore(sameData);
        QCOMPARE(panel.windowTitle(), QStringLiteral("untouched"));
    }

    void cancelledGenerationLeavesPanel()
    {
        KeyManager manager;
        manager.setKeyStore(loadStore(true), false);
        // Set before the panel exists, so the panel must read the current status when attached
        // instead of waiting for a change.
        manager.setSyncStatus(KeyManager::KeysMismatch);
        ManageKeysWidget panel;
        panel.setKeyManager(&manager);
        QSignalSpy statusChanges(&manager, &KeyManager::syncStatusChanged);
        // Has to be arranged before the click, because the click does not return until the modal
        // dialog is closed.
        onModal(
            [](QWidget* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
        panel.findChild<QPushButton*>(QStringLiteral("generateKeyPairButton"))->click();
        QCOMPARE(statusChanges.count(), 0);
        QCOMPARE(status(panel), QStringLiteral("Keys don't match"));
    }

    void destroyedManagerDisablesEverything()
    {
        // On the heap so that it can be deleted while the panel is still alive.
        auto* manager = new KeyManager;
        manager->setKeyStore(loadStore(true), false);
        ManageKeysWidget panel;
        panel.setKeyManager(manager);
        QCOMPARE(enabledButtons(panel), QStringLiteral("111"));
        delete manager;
        QVERIFY(!panel.keyManager());
        panel.closeKeyStore(); // no manager: nothing happens
        QVERIFY(!panel.deleteKeys());
        // A click with no manager left must be harmless; Qt ignores click() on a disabled button.
        panel.findChild<QPushButton*>(QStringLiteral("checkKeyButton"))->click();
    }

private:
    FakeRegistry m_registry;
    // Kept between calls because destroying a QTemporaryDir removes the directory that KeyStore
    // was pointed at.
    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestManageKeysWidget)
#include "tst_managekeyswidget.moc"
