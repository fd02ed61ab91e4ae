/*
 * Runs KeyManager against a fake registry, which answers key checks, and a fake HTTPS endpoint,
 * which receives public keys and keystore copies. A test prepares the replies and a keystore,
 * creates its signal spies, starts an operation and lets the QTRY macros run the event loop until
 * a signal arrives. It then compares the sequence of states, the requests received and the content
 * of the keystore. The directory, endpoint, manager and status spy are rebuilt for each test,
 * while the registry and the static settings of KeyStore and KeyManager live on and are set again
 * in init().
 */
#include "share/keystore/keymanager.h"
#include "share/keystore/keystorecopy.h"
#include "trywait.h"

#include "fakeadminendpoint.h"
#include "fakeregistrysetup.h"
#include "keystoretestsupport.h"
#include "logcapture.h"
#include "share/registry/registryreply.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
const char kUser[] = "alice@mail.example.com";
const char kPassword[] = "login-secret";
// The exact request the manager sends for this account. Replies are registered under this text, so
// it has to match kUser character for character.
const char kCheckLine[] = "GET_DOMAIN_USER_INFO: EMAIL=alice@mail.example.com";

// Packs the PEM text as Base64 with "_" in place of the "=" padding, as the manager expects to
// read it. The reply itself already uses "=" between name and value.
QString keyReply(const QSslKey& key)
{
    return QStringLiteral("OK: KEY=%1").arg(QString::fromLatin1(key.toPem().toBase64().replace('=', '_')));
}

// Picks the second signal argument, which carries the state, so a test can compare the whole
// history and notice a skipped or repeated step, not just the final state.
QList<KeyManager::KeySyncStatus> statuses(const QSignalSpy& spy)
{
    QList<KeyManager::KeySyncStatus> list;
    for (const QList<QVariant>& arguments : spy) {
        list.append(arguments.at(1).value<KeyManager::KeySyncStatus>());
    }
    return list;
}
} // namespace

class TestKeyManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        // Small keys keep generation fast. The setting is static and so holds for each manager
        // that init() creates later.
        KeyManager::setKeyBits(1024);
    }

    void init()
    {
        // Cache and directory are static, so both are renewed before a test loads a keystore;
        // otherwise keys from the previous test could turn up again.
        KeyStore::clearCache();
        m_dir.reset(new QTemporaryDir);
        KeyStore::setKeysDir(m_dir->path());
        m_registry.clearRecords();
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        // The registry object outlives the tests, so a reply set by an earlier one is overwritten
        // here. A test that sets none sees its checks fail.
        m_registry.setReply(QString::fromLatin1(kCheckLine), QStringLiteral("FAILED_SERVER_ERROR"));
        m_admin.reset(new FakeAdminEndpoint(kUser, kPassword));
        QVERIFY(m_admin->start());
        // Needs the certificate of this endpoint, so it comes after the endpoint is created and
        // before the manager opens a connection.
        KeyManager::setTrustedRootsForTesting({ m_admin->caCertificate() });
        m_manager.reset(new KeyManager);
        m_manager->setMicroAdminHost(QStringLiteral("127.0.0.1"));
        m_manager->setMicroAdminPort(m_admin->port());
        // A short pause lets several retries finish within the default waiting time of the QTRY
        // macros.
        m_manager->setRetryInterval(30);
        m_status.reset(new QSignalSpy(m_manager.data(), &KeyManager::syncStatusChanged));
    }

    void cleanup()
    {
        // Taken down in reverse order of creation: the spy watches the manager, and the manager
        // may still have a retry planned that would address the endpoint.
        m_status.reset();
        m_manager.reset();
        m_admin.reset();
    }

    void olderMatchingKeyIsSynced()
    {
        KeyStore store = storeWithKeys(2);
        // Pair 1 is dated a day before pair 0, so the registry holds the older of the two keys.
        // Any key pair in the keystore may match, not just the newest.
        m_registry.setReply(QString::fromLatin1(kCheckLine), keyReply(testPairs().at(1).publicKey));
        QSignalSpy finished(m_manager.data(), &KeyManager::importFinished);
        m_manager->setKeyStore(store, true);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(m_manager->syncStatus(), KeyManager::Synced);
        QCOMPARE(statuses(*m_status), (QList<KeyManager::KeySyncStatus> { KeyManager::Verifying, KeyManager::Synced }));
        QCOMPARE(m_registry.requests(), QStringList { QString::fromLatin1(kCheckLine) });
    }

    void foreignKeyIsAMismatch()
    {
        KeyStore store = storeWithKeys(1);
        // The keystore holds pair 0 only, so the published key of pair 3 has no private
        // counterpart here.
        m_registry.setReply(QString::fromLatin1(kCheckLine), keyReply(testPairs().at(3).publicKey));
        QSignalSpy action(m_manager.data(), &KeyManager::requestKeyAction);
        QSignalSpy failure(m_manager.data(), &KeyManager::importFailure);
        m_manager->setKeyStore(store, true);
        QTRY_COMPARE(action.count(), 1);
        QCOMPARE(m_manager->syncStatus(), KeyManager::KeysMismatch);
        QCOMPARE(failure.first().at(0).value<KeyManager::ImportError>(), KeyManager::KeyMismatchError);
    }

    void fourFailedChecksGiveUp()
    {
        KeyStore store = storeWithKeys(1);
        QSignalSpy failure(m_manager.data(), &KeyManager::importFailure);
        // The registry still gives the failure reply from init(), so the first check and three
        // repeats fail before the manager gives up.
        m_manager->setKeyStore(store, true);
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(failure.first().at(0).value<KeyManager::ImportError>(), KeyManager::VerifyRetriesExhausted);
        QCOMPARE(m_manager->syncStatus(), KeyManager::VerifyFailed);
        // Lets events that are already queued run, so that a fifth request among them would be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_registry.requests().size(), 4);
    }

    void missingKeyIsGeneratedAndPublished_data()
    {
        QTest::addColumn<QString>("registryReply");
        QTest::addColumn<KeyManager::KeySyncStatus>("checkEnd");
        // The two rows differ in the state between check and upload. An unknown user is reported
        // as UserNotExist, while a user without a key goes straight from Verifying to Uploading,
        // which is why checkEnd repeats Verifying there.
        QTest::newRow("user not exists") << QStringLiteral("FAILED_NOT_EXISTS") << KeyManager::UserNotExist;
        QTest::newRow("no key") << QStringLiteral("OK: ") << KeyManager::Verifying;
    }
    void missingKeyIsGeneratedAndPublished()
    {
        QFETCH(QString, registryReply);
        QFETCH(KeyManager::KeySyncStatus, checkEnd);
        KeyStore store = storeWithKeys(0);
        m_registry.setReply(QString::fromLatin1(kCheckLine), registryReply);
        QSignalSpy uploaded(m_manager.data(), &KeyManager::publicKeyUploaded);
        QSignalSpy finished(m_manager.data(), &KeyManager::uploadFinished);
        m_manager->setKeyStore(store, true);
        // The longer limit leaves room for generating an RSA key before the upload starts.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(uploaded.count(), 1);
        QList<KeyManager::KeySyncStatus> expected { KeyManager::Verifying };
        if (checkEnd != KeyManager::Verifying) {
            expected << checkEnd;
        }
        expected << KeyManager::Uploading << KeyManager::Synced;
        QCOMPARE(statuses(*m_status), expected);

        QCOMPARE(m_admin->publishedKeys().size(), 1);
        // The manager added the key, yet the local store shows it: KeyStore copies refer to the
        // same data. The file is read as well, to prove that the key was also saved.
        QCOMPARE(store.privateKeys().size(), 1);
        QCOMPARE(store.publicKey().toPem(), m_admin->publishedKeys().first());
        QVERIFY(readFile(store.getFileName()).contains(store.privateKeys().first().toPem()));
        const FakeHttpServer::Request& request = m_admin->server().requests().first();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.headers.value("authorization"),
            "Basic " + QByteArray("alice@mail.example.com:login-secret").toBase64());
    }

    void failedPublicationKeepsKeystoreAndRetries()
    {
        KeyStore store = storeWithKeys(0);
        const QByteArray before = readFile(store.getFileName());
        // Queued replies are used up one by one. The first two attempts fail, and the third gets
        // the endpoint's normal answer.
        m_admin->queueReply(FakeAdminEndpoint::kPublicKeyPath, 500, "server error");
        m_admin->queueReply(FakeAdminEndpoint::kPublicKeyPath, 200, "stored"); // 2xx without "200" and "OK"
        m_manager->setKeyStore(store, false);
        QSignalSpy failure(m_manager.data(), &KeyManager::uploadFailure);
        QSignalSpy report(m_manager.data(), &KeyManager::requestSendReportAction);
        QSignalSpy finished(m_manager.data(), &KeyManager::uploadFinished);
        // What the keystore holds at each failure, taken when it is reported.
        QList<QByteArray> filesAtFailure;
        // The manager lives until cleanup(): the connection goes with this function.
        QObject context;
        // Reads the file while the signal is being delivered, since a look after the wait would
        // show only the final content. A failed QCOMPARE leaves just this lambda, but the test is
        // still marked as failed.
        connect(m_manager.data(), &KeyManager::uploadFailure, &context, [&] {
            filesAtFailure.append(readFile(store.getFileName()));
            QCOMPARE(m_manager->syncStatus(), KeyManager::UploadFailed);
        });
        m_manager->generateKeyPair();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(failure.count(), 2);
        QCOMPARE(filesAtFailure, (QList<QByteArray> { before, before }));
        QCOMPARE(statuses(*m_status),
            (QList<KeyManager::KeySyncStatus> { KeyManager::Uploading, KeyManager::UploadFailed, KeyManager::Uploading,
                KeyManager::UploadFailed, KeyManager::Uploading, KeyManager::Synced }));
        QCOMPARE(report.count(), 1); // one question per failure streak
        QCOMPARE(report.first().at(0).toString(),
            QStringLiteral("https://127.0.0.1:%1/microadmin/update-public-key").arg(m_admin->port()));
        QCOMPARE(m_admin->requestCount(FakeAdminEndpoint::kPublicKeyPath), 3);
        // The same pending key went out every time, and it is stored only now.
        const QList<FakeHttpServer::Request> requests = m_admin->server().requests();
        QCOMPARE(FakeAdminEndpoint::formPart(requests.at(0).body, "key"),
            FakeAdminEndpoint::formPart(requests.at(2).body, "key"));
        QCOMPARE(store.publicKey().toPem(), m_admin->publishedKeys().last());
        QCOMPARE(m_manager->syncStatus(), KeyManager::Synced);
    }

    void keystoreCopyRoundTrip_data()
    {
        QTest::addColumn<QString>("downloadPassword");
        QTest::addColumn<bool>("opens");
        QTest::newRow("same password") << QStringLiteral("sync pass \u00e9") << true;
        QTest::newRow("wrong password") << QStringLiteral("other") << false;
        QTest::newRow("empty password") << QString() << false;
    }
    void keystoreCopyRoundTrip()
    {
        QFETCH(QString, downloadPassword);
        QFETCH(bool, opens);
        // Every line is written, so none may carry the copy or a reply body.
        LogCapture log;
        // The accented letter shows that the password enters the encryption as UTF-8: below, the
        // copy is opened with toUtf8() of the same text.
        const QString uploadPassword = QStringLiteral("sync pass \u00e9");
        KeyStore store = storeWithKeys(2);
        m_registry.setReply(QString::fromLatin1(kCheckLine), keyReply(testPairs().at(0).publicKey));
        m_admin->queueReply(FakeAdminEndpoint::kUploadKeystorePath, 502, "bad gateway");
        m_manager->setKeyStore(store, false);
        QSignalSpy checked(m_manager.data(), &KeyManager::importFinished);
        // No check was asked for in setKeyStore(), but a successful upload starts one by itself.
        // The registry already knows pair 0, so it ends in Synced without the public key being
        // sent.
        m_manager->uploadKeystoreToServer(uploadPassword);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10000);
        // The retry repeated the keystore upload; only its success led to the check.
        QCOMPARE(m_admin->requestCount(FakeAdminEndpoint::kUploadKeystorePath), 2);
        QCOMPARE(m_admin->requestCount(FakeAdminEndpoint::kPublicKeyPath), 0);
        QCOMPARE(statuses(*m_status),
            (QList<KeyManager::KeySyncStatus> { KeyManager::Uploading, KeyManager::UploadFailed, KeyManager::Uploading,
                KeyManager::Synced, KeyManager::Verifying, KeyManager::Synced }));
        bool ok = false;
        QCOMPARE(KeystoreCopy::open(QString::fromLatin1(m_admin->storedKeystore()), uploadPassword.toUtf8(), &ok),
            store.toString().toLatin1());
        QVERIFY(ok);
        // Neither the copy nor the endpoint's answers ("bad gateway", then a JSON body).
        QCOMPARE(log.linesWithAny({ QString::fromLatin1(m_admin->storedKeystore()), QStringLiteral("bad gateway"),
                                      QStringLiteral(" : 200, ") }),
            QStringList());

        // A fresh keystore of the same account gets the keys back from the copy,
        // merged in memory: no temporary folder is needed.
        const QByteArray tmpDir = qgetenv("TMPDIR");
        const QString notAFolder = m_dir->filePath(QStringLiteral("not-a-folder"));
        QVERIFY(writeFile(notAFolder, "x"));
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const KeyStore before = store;
        // Removes the keys from the local keystore, so whatever fresh holds at the end must come
        // from the server copy.
        QVERIFY(store.deleteKeys());
        KeyStore fresh;
        QVERIFY(fresh.load(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)));
        m_manager->setKeyStore(fresh, false);
        QSignalSpy merged(m_manager.data(), &KeyManager::getKeystoreFinished);
        QSignalSpy done(m_manager.data(), &KeyManager::getKeystoreFromServerFinished);
        QSignalSpy failure(m_manager.data(), &KeyManager::getKeystoreFailure);
        m_manager->getKeystoreFromServer(downloadPassword);
        // Either outcome ends the wait, so a wrong result fails at once in the checks below
        // instead of running into the timeout.
        QTRY_COMPARE(merged.count() + failure.count(), 1);
        qputenv("TMPDIR", tmpDir);
        if (opens) {
            QCOMPARE(failure.count(), 0);
            QCOMPARE(done.first().at(0).toString(), downloadPassword);
            // Keys are listed newest first, so pair 0 comes before the pair dated one day earlier.
            QCOMPARE(
                fresh.privateKeys(), (QList<QSslKey> { testPairs().at(0).privateKey, testPairs().at(1).privateKey }));
            // Merging does not announce Synced: the state stays at Downloading when the keys have
            // arrived.
            QCOMPARE(m_manager->syncStatus(), KeyManager::Downloading);
        } else {
            QCOMPARE(failure.first().at(0).value<KeyManager::ImportError>(), KeyManager::KeystoreDigestMismatch);
            QCOMPARE(m_manager->syncStatus(), KeyManager::WrongPassword);
            // A copy that cannot be opened must leave the keystore as it was, here without keys.
            QVERIFY(fresh.privateKeys().isEmpty());
            QCOMPARE(done.count(), 0);
        }
    }

    void noCopyOnServer()
    {
        KeyStore store = storeWithKeys(1);
        m_manager->setKeyStore(store, false);
        QSignalSpy checked(m_manager.data(), &KeyManager::keystoreExistsOnServerChecked);
        m_manager->checkKeystoreExistsOnServer();
        QTRY_COMPARE(checked.count(), 1);
        QVERIFY(!m_manager->hasPrivateKeysOnServer());

        QSignalSpy failure(m_manager.data(), &KeyManager::getKeystoreFailure);
        QSignalSpy newPassword(m_manager.data(), &KeyManager::requestNewPassword);
        // The second argument is true here, and the manager is expected to ask for a new password
        // when it finds no copy.
        m_manager->getKeystoreFromServer(QStringLiteral("pw"), true);
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(failure.first().at(0).value<KeyManager::ImportError>(), KeyManager::NoKeystoreOnServer);
        QCOMPARE(m_manager->syncStatus(), KeyManager::EmptyKeystore);
        QCOMPARE(newPassword.count(), 1);
        // EmptyKeystore describes the server side in this case; the local key must survive the
        // failed download.
        QCOMPARE(store.privateKeys().size(), 1);
    }

    void nothingToUpload()
    {
        KeyStore store = storeWithKeys(0);
        m_manager->setKeyStore(store, false);
        QSignalSpy failure(m_manager.data(), &KeyManager::uploadFailure);
        QSignalSpy empty(m_manager.data(), &KeyManager::syncEmptyKeystoreOccurred);
        m_manager->uploadKeystoreToServer(QStringLiteral("pw"));
        // Checked without waiting, because an empty keystore is noticed inside the call, before
        // any request is made.
        QCOMPARE(empty.count(), 1);
        QCOMPARE(m_manager->syncStatus(), KeyManager::EmptyKeystore);
        m_manager->uploadKey();
        // Counts both refusals, the one for the keystore copy and the one for the single key.
        QCOMPARE(failure.count(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(m_admin->server().requests().size(), 0);
    }

    void untrustedEndpointIsRefused()
    {
        m_admin->useForeignCertificate();
        // No retry may start between the failure and the status check, however slow the machine.
        m_manager->setRetryInterval(600000);
        KeyStore store = storeWithKeys(1);
        m_manager->setKeyStore(store, false);
        QSignalSpy uploadFailure(m_manager.data(), &KeyManager::uploadFailure);
        m_manager->uploadKey();
        QTRY_COMPARE(uploadFailure.count(), 1);
        QCOMPARE(m_manager->syncStatus(), KeyManager::UploadFailed);
        // The planned retry would otherwise remain pending and could mix its states into the
        // download checked next. The same keystore is then bound again.
        m_manager->closeKeyStore(); // stops the retry
        m_manager->setKeyStore(store, false);

        QSignalSpy downloadFailure(m_manager.data(), &KeyManager::getKeystoreFailure);
        m_manager->getKeystoreFromServer(QStringLiteral("pw"));
        QTRY_COMPARE(downloadFailure.count(), 1);
        QCOMPARE(downloadFailure.first().at(0).value<KeyManager::ImportError>(), KeyManager::DownloadNetworkError);
        QCOMPARE(m_manager->syncStatus(), KeyManager::DownloadFailed);

        QSignalSpy checked(m_manager.data(), &KeyManager::keystoreExistsOnServerChecked);
        m_manager->checkKeystoreExistsOnServer();
        QTRY_COMPARE(checked.count(), 1);
        // The manager assumes a copy exists until a server says otherwise. A failed connection is
        // no answer, so the value stays true, unlike in noCopyOnServer().
        QVERIFY(m_manager->hasPrivateKeysOnServer()); // unchanged
        // No request, so no credentials, ever reached the impostor.
        QCOMPARE(m_admin->server().requests().size(), 0);
        QCOMPARE(store.privateKeys().size(), 1);
    }

    void workerThreadBindsAndCheckRunsHere()
    {
        KeyStore store = storeWithKeys(1);
        m_registry.setReply(QString::fromLatin1(kCheckLine), keyReply(testPairs().at(0).publicKey));
        KeyManager* manager = m_manager.data();
        // The store is captured by value, so the worker has its own handle. The manager still
        // belongs to the main thread, where the check runs once the event loop turns.
        QThread* worker = QThread::create([manager, store] {
            manager->setKeyStore(store, true);
            // Bound when the call returns, as the receiving worker needs.
            if (manager->keyStore().isNull()) {
                qFatal("keystore not bound");
            }
        });
        worker->start();
        // The main thread blocks here and handles no events. If setKeyStore() had to wait for that
        // thread, the two would block each other until the limit ran out.
        QVERIFY(worker->wait(10000));
        delete worker;
        QTRY_COMPARE(m_manager->syncStatus(), KeyManager::Synced);
    }

private:
    // Pair 0 is the newest and each further one is a day older: 2 February, 1 February and so on.
    // The count must not exceed the 4 pairs in testPairs(). Even with 0 keys the keystore is
    // saved, so tests can compare the file before and after.
    KeyStore storeWithKeys(int count)
    {
        KeyStore store;
        store.load(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        const QDateTime base(QDate(2022, 2, 2), QTime(2, 2), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            store.addKey(testKey(i, base.addDays(-i)));
        }
        store.save();
        return store;
    }

    // Shared by all tests of the class and cleaned in init(). The pointers below are declared in
    // order of dependence, so they would also be destroyed in the right order without cleanup().
    FakeRegistry m_registry;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<FakeAdminEndpoint> m_admin;
    QScopedPointer<KeyManager> m_manager;
    QScopedPointer<QSignalSpy> m_status;
};

QTEST_MAIN(TestKeyManager)
#include "tst_keymanager.moc"
