/*
 * Tests how the observer answers the signals of key managers registered with it. A test registers
 * a manager, emits one of its signals by hand and checks which dialogs were asked for, which
 * signals came back and what reached the local servers. Message boxes, text inputs and file
 * dialogs go to responders that log the request and return the answer held in the member fields,
 * so a test sets those fields before it emits. The observer is one shared instance, so its
 * managers are cleared after each test.
 */
#include "share/keystore/keystoreobserver.h"
#include "trywait.h"

#include "fakeadminendpoint.h"
#include "fakehttpserver.h"
#include "filesizelimit.h"
#include "fakeregistrysetup.h"
#include "keystoretestsupport.h"
#include "modaldialogs.h"
#include "share/keystore/keystorecopy.h"
#include "share/tools/controls/dialogseam.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
const char kUser[] = "alice@brevant.example";
const char kPassword[] = "login-secret";

} // namespace

class TestKeystoreObserver : public QObject
{
    Q_OBJECT

private:
    // Installs responders that read the answer fields when a dialog is requested, not now. That
    // lets a test change m_boxAnswer between two signals, and lets this method be called again to
    // undo a test's own responder.
    void installResponders()
    {
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_boxes.append(request.text);
            return m_boxAnswer;
        });
        DialogSeam::setTextInputResponder([this](const DialogSeam::TextInputRequest& request, bool* accepted) {
            m_inputs.append(request.label);
            *accepted = m_inputAccepted;
            return m_inputText;
        });
        DialogSeam::setFileDialogResponder([this](const DialogSeam::FileDialogRequest& request) {
            // Joins caption and filter, so one comparison covers both.
            m_fileDialogs.append(request.caption + QLatin1Char('|') + request.filter);
            return m_fileName;
        });
    }

    // Builds a manager that talks to the fake endpoint of the current test, so init() must have
    // started it. The keystore belongs to kUser and starts empty in the test's new directory; with
    // withKey it gets one key dated now and is saved before the manager receives it.
    QSharedPointer<KeyManager> loadedManager(bool withKey)
    {
        QSharedPointer<KeyManager> manager(new KeyManager);
        manager->setMicroAdminHost(QStringLiteral("127.0.0.1"));
        manager->setMicroAdminPort(m_admin->port());
        KeyStore store;
        store.load(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        if (withKey) {
            store.addKey(testKey(0, QDateTime::currentDateTimeUtc()));
            store.save();
        }
        manager->setKeyStore(store, false);
        return manager;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        // Key checks go to a registry on 127.0.0.1, never to the built-in host.
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        installResponders();
    }

    void init()
    {
        // Each test uses the same user, so the cache is dropped along with the directory change.
        // Otherwise keys from the previous test could still turn up.
        KeyStore::clearCache();
        m_dir.reset(new QTemporaryDir);
        KeyStore::setKeysDir(m_dir->path());
        // The endpoint is started here because loadedManager() reads its port, and its own CA is
        // made a trusted root so that the manager accepts its certificate.
        m_admin.reset(new FakeAdminEndpoint(kUser, kPassword));
        QVERIFY(m_admin->start());
        KeyManager::setTrustedRootsForTesting({ m_admin->caCertificate() });
        m_boxes.clear();
        m_inputs.clear();
        m_fileDialogs.clear();
        // Defaults are set again for each test, since the fields keep whatever the previous test
        // or data row left in them.
        m_boxAnswer = QMessageBox::Ok;
        m_inputAccepted = true;
        m_inputText.clear();
        m_fileName.clear();
    }

    void cleanup()
    {
        // The managers go first, while the endpoint they point to still exists.
        KeystoreObserver::instance()->clearKeyManagers();
        m_admin.reset();
    }

    void tableFromEveryThread()
    {
        KeystoreObserver* observer = KeystoreObserver::instance();
        QSharedPointer<KeyManager> first(new KeyManager);
        QSharedPointer<KeyManager> second(new KeyManager);
        observer->unsetKeyManager(42); // never registered: nothing happens
        observer->setKeyManager(7, first);
        observer->setKeyManager(8, second);

        QSharedPointer<KeyManager> seenInWorker;
        // Starts out non-null, so the null check below proves that the lookup of the unknown id 9
        // really returned null.
        QSharedPointer<KeyManager> unknownInWorker(first);
        // The worker writes to locals captured by reference. They are compared only after wait()
        // has confirmed that the thread ended.
        QThread* worker = QThread::create([&] {
            seenInWorker = observer->keyManager(7);
            unknownInWorker = observer->keyManager(9);
        });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QCOMPARE(seenInWorker, first);
        QVERIFY(unknownInWorker.isNull());

        QSharedPointer<KeyManager> replacement(new KeyManager);
        // Registering under an id already in use replaces the manager, with no need to unset it
        // first.
        observer->setKeyManager(7, replacement);
        QCOMPARE(observer->keyManager(7), replacement);
        observer->unsetKeyManager(8);
        QVERIFY(observer->keyManager(8).isNull());
        observer->clearKeyManagers();
        QVERIFY(observer->keyManager(7).isNull());
    }

    void keyActionAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("cancel warns") << "cancel"
                                      << QStringList { QStringLiteral(
                                             "Attention! You won't be able to receive encrypted messages") };
        // Both rows leave without choosing an action, but only the cancel button brings up the
        // warning.
        QTest::newRow("escape does nothing") << "escape" << QStringList();
    }
    void keyActionAnswers()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, boxes);
        QSharedPointer<KeyManager> manager = loadedManager(true);
        KeystoreObserver::instance()->setKeyManager(3, manager);
        // Has to be arranged before the emit: the signal is handled inside the emit, which does
        // not return until something closes the dialog.
        onModal([how](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Key mismatch"));
            if (how == QLatin1String("cancel")) {
                dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            } else {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
        emit manager->requestKeyAction();
        // No waiting is needed, because the dialog and any warning are finished once the emit
        // returns.
        QCOMPARE(m_boxes, boxes);
    }

    // The second column is what the input dialog returns, the third the password that must open
    // the uploaded copy. In the last row text comes back although the dialog was cancelled, so the
    // accepted flag has to win over the text.
    void newPasswordUploadsUnderTheRightPassword_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new password") << true << "fresh-pass"
                                      << "fresh-pass";
        QTest::newRow("empty keeps old") << true << ""
                                         << "old-pass";
        QTest::newRow("cancel keeps old") << false << "ignored"
                                          << "old-pass";
    }
    void newPasswordUploadsUnderTheRightPassword()
    {
        QFETCH(bool, accepted);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        m_inputAccepted = accepted;
        m_inputText = typed;
        QSharedPointer<KeyManager> manager = loadedManager(true);
        KeystoreObserver::instance()->setKeyManager(3, manager);
        // The signal carries the old password, which remains in use when no new one is given.
        emit manager->requestNewPassword(QStringLiteral("old-pass"));
        QCOMPARE(m_inputs, QStringList { QStringLiteral("Enter new password") });
        // The upload finishes later through the event loop, so the endpoint is polled until it
        // holds a keystore.
        QTRY_VERIFY(!m_admin->storedKeystore().isEmpty());
        bool ok = false;
        // The opened text is not needed. The flag turns true only if the digest matches, which
        // shows the password the copy was made with: "fresh-pass" in the first row, "old-pass" in
        // the others.
        KeystoreCopy::open(QString::fromLatin1(m_admin->storedKeystore()), expected.toUtf8(), &ok);
        QVERIFY(ok);
    }

    void reportAfterFailedUpload()
    {
        FakeHttpServer feedback;
        QVERIFY(feedback.start());
        KeystoreObserver* observer = KeystoreObserver::instance();
        // The sender belongs to the shared observer, so the address stays set after this test.
        // Each test that sends a report sets its own server first.
        observer->reportSender().setReportUrl(feedback.baseUrl() + QStringLiteral("/collectFeedback"));
        QSharedPointer<KeyManager> manager = loadedManager(true);
        observer->setKeyManager(3, manager);
        QSignalSpy started(manager.data(), &KeyManager::startActivity);
        QSignalSpy ended(manager.data(), &KeyManager::endActivity);

        // Declining comes first: the activity count must still be 0 here, so the single start seen
        // later belongs to the accepted report.
        m_boxAnswer = QMessageBox::No;
        emit manager->requestSendReportAction(QStringLiteral("https://127.0.0.1:446/microadmin/update-public-key"));
        QCOMPARE(started.count(), 0);

        m_boxAnswer = QMessageBox::Yes;
        emit manager->requestSendReportAction(QStringLiteral("https://127.0.0.1:446/microadmin/update-public-key"));
        QCOMPARE(m_boxes.last(),
            QStringLiteral("Failed to upload public key to server. Do you want to submit the bug report?"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().toString(), QStringLiteral("Submitting bug report..."));
        // The end of the activity marks the report as finished. Only then is a request certain to
        // be there for first() to read.
        QTRY_COMPARE(ended.count(), 1);
        const QByteArray body = feedback.requests().first().body;
        QVERIFY(body.contains(QByteArray(";;") + kUser + ";"));
        QVERIFY(body.contains("Failed to upload the public key to registry using url - "
                              "https://127.0.0.1:446/microadmin/update-public-key"));
    }

    void reportOfARemovedManagerReachesNobody()
    {
        FakeHttpServer feedback;
        QVERIFY(feedback.start());
        KeystoreObserver* observer = KeystoreObserver::instance();
        observer->reportSender().setReportUrl(feedback.baseUrl() + QStringLiteral("/collectFeedback"));
        QSharedPointer<KeyManager> manager = loadedManager(true);
        observer->setKeyManager(3, manager);
        QSignalSpy ended(manager.data(), &KeyManager::endActivity);
        // A removed manager gets no closing signal, so the arrival of the request at the server is
        // what this test can wait for.
        QSignalSpy received(&feedback, &FakeHttpServer::requestReceived);
        m_boxAnswer = QMessageBox::Yes;
        emit manager->requestSendReportAction(QStringLiteral("https://x/"));
        // Removes the manager before the test returns to the event loop, so the server's reply
        // arrives when the observer no longer knows it. The local pointer keeps the object alive,
        // so a stray signal would still be recorded.
        observer->unsetKeyManager(3);
        QTRY_COMPARE(received.count(), 1);
        // Waits until the sender has dealt with the reply. Checked any earlier, a count of 0 would
        // only mean that nothing had happened yet.
        QTRY_COMPARE(observer->reportSender().state(), int(SendReport::ReportIdle));
        QCOMPARE(ended.count(), 0);
    }

    void emptyKeystoreAsksForSettings()
    {
        QSharedPointer<KeyManager> manager = loadedManager(false);
        // The property and the registration use the same number, and the settings request must
        // carry that 5 as its first argument.
        manager->setProperty(kPropertyProfileId, 5);
        KeystoreObserver::instance()->setKeyManager(5, manager);
        QSignalSpy settings(manager.data(), &KeyManager::requestKeystoreSettings);
        emit manager->syncEmptyKeystoreOccurred();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().startsWith(QStringLiteral("You don't have any keys for synchronization.")));
        QCOMPARE(settings.count(), 1);
        QCOMPARE(settings.first().first().toInt(), 5);
    }

    void uploadedKeyOffersSynchronisation()
    {
        QSharedPointer<KeyManager> manager = loadedManager(true);
        KeystoreObserver::instance()->setKeyManager(3, manager);
        QStringList informative;
        // Replaces the common responder with one that also logs the informative text and answers
        // No. It captures a local by reference, so it must not stay installed after this function
        // returns.
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            m_boxes.append(request.text);
            informative.append(request.informativeText);
            return QMessageBox::No;
        });
        emit manager->publicKeyUploaded();
        // Put back before the comparisons, because a failing one leaves the function at once.
        installResponders();
        QCOMPARE(
            m_boxes, QStringList { QStringLiteral("Newly generated key is not synced. Do you want to sync it now?") });
        QCOMPARE(informative,
            QStringList { QStringLiteral("If keys are not synced you can lose your last generated keys.") });
        // After a No the synchronisation must not start, so no file dialog may have been
        // requested.
        QVERIFY(m_fileDialogs.isEmpty());
    }

    // An empty "written" column means that the target directory must end up with no files. "full"
    // puts a file size limit in place during the write.
    void localFileSynchronisation_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("full");
        QTest::newRow("extension added") << "backup"
                                         << "backup.kst" << false;
        QTest::newRow("extension kept") << "backup.kst"
                                        << "backup.kst" << false;
        QTest::newRow("cancelled") << ""
                                   << "" << false;
        QTest::newRow("full disk: nothing written, the user told") << "backup.kst"
                                                                   << "" << true;
    }
    void localFileSynchronisation()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(bool, full);
        QTemporaryDir target;
        // With nothing chosen the name stays null, as from a cancelled file dialog. Passing an
        // empty name to filePath() would give a path in the directory instead.
        m_fileName = chosen.isEmpty() ? QString() : target.filePath(chosen);
        QSharedPointer<KeyManager> manager = loadedManager(true);
        // The location dialog is accepted in each row with its preselected choice, so the
        // "cancelled" row is cancelled one step later, in the file dialog.
        onModal([](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Location Dialog"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        {
            // The limit covers only the synchronisation. The manager's own keystore was saved
            // before it, and the checks run after it is gone.
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(256) : nullptr);
            KeystoreObserver::instance()->syncKeystore(manager.data());
        }
        QCOMPARE(m_fileDialogs, QStringList { QStringLiteral("Select Key Store File|Key Store Files (*.kst)") });
        // Hidden files are listed too, so a leftover partial or temporary file would make the
        // comparison fail.
        const QStringList files = QDir(target.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList { written });
        // Looks only at boxes with this phrase, so other messages do not disturb the check. The
        // message must name the full path the user chose.
        QCOMPARE(m_boxes.filter(QStringLiteral("could not be written")),
            full ? QStringList { QStringLiteral("The key store could not be written to %1.").arg(m_fileName) }
                 : QStringList());
    }

private:
    FakeRegistry m_registry;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<FakeAdminEndpoint> m_admin;
    QStringList m_boxes;
    QStringList m_inputs;
    QStringList m_fileDialogs;
    QMessageBox::StandardButton m_boxAnswer = QMessageBox::Ok;
    bool m_inputAccepted = true;
    QString m_inputText;
    QString m_fileName;
};

QTEST_MAIN(TestKeystoreObserver)
#include "tst_keystoreobserver.moc"
