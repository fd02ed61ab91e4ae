/*
 * Two threads load the same account's keystore over and over while the main thread imports, adds
 * keys and sets the password on that account. Each reader records the smallest number of keys it
 * ever saw and counts its rounds. The main thread starts changing keys only after both readers
 * have finished a round, then raises the stop flag, joins them and checks the recorded minimums.
 */
#include "share/keystore/keystore.h"

#include "keystoretestsupport.h"

#include <QAtomicInt>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
const char kUser[] = "carol@mail.example.com";

// A mail-engine worker: loads the account's keystore and reads its keys until told to stop.
class Reader : public QThread
{
public:
    explicit Reader(const QAtomicInt& stop)
        : m_stop(stop)
    { }

    // Starts above any count reachable here, so the first real size replaces it. A failed load
    // stores -1 and keys without a public key store -2, and both fail the final check for at least
    // 2.
    int minimumSeen = 1000;
    QAtomicInt rounds;

protected:
    void run() override
    {
        // Even when told to stop early, a reader finishes 20 rounds: stopped after 6, it does 14
        // more.
        while (!m_stop.loadAcquire() || rounds.loadAcquire() < 20) {
            KeyStore store;
            if (!store.load(QString::fromLatin1(kUser), QStringLiteral("pw"))) {
                minimumSeen = -1;
                return;
            }
            const QList<QSslKey> keys = store.privateKeys();
            minimumSeen = qMin(minimumSeen, keys.size());
            if (!keys.isEmpty() && store.publicKey().isNull()) {
                minimumSeen = -2;
            }
            store.toString();
            rounds.fetchAndAddRelease(1);
        }
    }

private:
    // Held by reference, so the flag must outlive the thread.
    const QAtomicInt& m_stop;
};
} // namespace

class TestKeyStoreConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void readersWhileImporting()
    {
        QTemporaryDir dir;
        KeyStore::setKeysDir(dir.path());
        const QDateTime base(QDate(2018, 6, 1), QTime(0, 0), Qt::UTC);
        KeyStore source;
        QVERIFY(source.load(QStringLiteral("source@mail.example.com"), QString()));
        source.addKey(testKey(2, base.addDays(2)));
        source.addKey(testKey(3, base.addDays(3)));
        const QString exported = dir.filePath(QStringLiteral("import.kst"));
        QVERIFY(source.exportTo(exported));

        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QStringLiteral("pw")));
        store.addKey(testKey(0, base));
        store.addKey(testKey(1, base.addDays(1)));
        QVERIFY(store.save());

        QAtomicInt stop;
        Reader first(stop);
        Reader second(stop);
        first.start();
        second.start();
        // Without this wait the imports could be over before a reader had loaded anything.
        while (first.rounds.loadAcquire() == 0 || second.rounds.loadAcquire() == 0) {
            QThread::yieldCurrentThread();
        }
        for (int i = 0; i < 15; ++i) {
            QVERIFY(store.importFrom(exported));
            // The index cycles through 0 to 3, so i = 5 adds key 1 again with its earlier date.
            // Repeats must not add up, hence the final count of 4.
            store.addKey(testKey(i % 4, base.addDays(i % 4)));
            store.changePassword(QStringLiteral("pw"));
        }
        stop.storeRelease(1);
        QVERIFY(first.wait(60000));
        QVERIFY(second.wait(60000));
        // Readers never see the keystore half-merged or lose its own keys.
        QVERIFY(first.minimumSeen >= 2);
        QVERIFY(second.minimumSeen >= 2);
        QCOMPARE(store.privateKeys().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestKeyStoreConcurrency)
#include "tst_keystoreconcurrency.moc"
