#include "dovecotserver.h"
#include "e2echild.h"
#include "fakepop3server.h"
#include "receivedmessages.h"

#include "database/storedfilepath.h"
#include "protocols/receivedfiles.h"
#include "utils.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace EngineTest;
using namespace ReceivedMessages;

namespace {

// About 20 MB: a text part and a 15 MB attachment.
QByteArray bigMessage(const QByteArray& attachment)
{
    return crlf("From: Ann Lee <ann@example.com>\n"
                "To: pat@example.org\n"
                "Subject: Survey data\n"
                "Date: Sat, 12 Dec 2026 10:00:00 +0000\n"
                "Message-ID: <big@example.com>\n"
                "MIME-Version: 1.0\n"
                "Content-Type: multipart/mixed; boundary=\"b1\"\n"
                "\n"
                "--b1\n"
                "Content-Type: text/plain; charset=utf-8\n"
                "\n"
                "The data.\n"
                "--b1\n"
                "Content-Type: application/octet-stream; name=\"survey.bin\"\n"
                "Content-Disposition: attachment; filename=\"survey.bin\"\n"
                "Content-Transfer-Encoding: base64\n"
                "\n")
        + wrappedBase64(attachment) + "--b1--\r\n";
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray data(size - size % 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return data;
}

QByteArray smallAttachment(int index)
{
    return noise(16 * 1024, quint32(index) + 1);
}

// About 24 KB: a text part and a 16 KB attachment, subject "Message NN".
QByteArray smallMessage(int index)
{
    const QByteArray number = QByteArray::number(index).rightJustified(2, '0');
    return crlf("From: Ann Lee <ann@example.com>\n"
                "To: pat@example.org, Sam <sam"
               + number
               + "@example.org>\n"
                 "Subject: Message "
               + number
               + "\n"
                 "Date: Sat, 12 Dec 2026 10:00:00 +0000\n"
                 "Message-ID: <many-"
               + number
               + "@example.com>\n"
                 "MIME-Version: 1.0\n"
                 "Content-Type: multipart/mixed; boundary=\"b1\"\n"
                 "\n"
                 "--b1\n"
                 "Content-Type: text/plain; charset=utf-8\n"
                 "\n"
                 "Part "
               + number
               + ".\n"
                 "--b1\n"
                 "Content-Type: application/octet-stream; name=\"part.bin\"\n"
                 "Content-Disposition: attachment; filename=\"part.bin\"\n"
                 "Content-Transfer-Encoding: base64\n"
                 "\n")
        + wrappedBase64(smallAttachment(index)) + "--b1--\r\n";
}

// The messages smallMessage(0 .. count - 1) on the server, under the ids `prefix`0, `prefix`1, ...
void addSmallMessages(FakePop3Server* server, const QByteArray& prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        server->addMessage(prefix + QByteArray::number(i), smallMessage(i));
    }
}

// A service account whose server is reached through the proxy, added while no engine runs; 0 on failure.
int accountBehind(const PausingProxy& proxy, const char* name)
{
    DbTest::TestDbManager db;
    return db.initDb() ? addServiceAccount(db, serviceAddress(name), proxy.serverPort(), "joe", "pw", 1) : 0;
}

} // namespace

class TestE2eCrashFetch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<E2eFixture> m_fixture;

    // The account holds the messages smallMessage(0 .. count - 1), each once with its server id,
    // its attachment whole.
    void eachMessageOnceAndWhole(int account, int count)
    {
        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        const QString accountFilter = QStringLiteral(" WHERE e.profile_id = %1").arg(account);
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            expected << QStringLiteral("Message %1|1|1").arg(i, 2, 10, QLatin1Char('0'));
        }
        QCOMPARE(DbTest::rows(db,
                     "SELECT e.subject, count(DISTINCT e.id), count(u.id) FROM email e JOIN uuid u ON u.email_id = e.id"
                         + accountFilter + " GROUP BY e.subject ORDER BY e.subject"),
            expected);
        QCOMPARE(
            DbTest::rows(db, "SELECT count(*) FROM email e" + accountFilter), QStringList { QString::number(count) });
        const QStringList files = DbTest::rows(db,
            "SELECT e.subject, a.relative_file_path FROM attachment a JOIN email e ON e.id = a.email_id" + accountFilter
                + " ORDER BY e.subject");
        QCOMPARE(files.size(), count);
        for (int i = 0; i < count; ++i) {
            bool ok = false;
            QCOMPARE(
                readStored(filesDirPath() + generateRelative(files.at(i).section('|', 1)), &ok), smallAttachment(i));
            QVERIFY(ok);
        }
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<E2eFixture>();
        QString error;
        QVERIFY2(m_fixture->start(&error), qPrintable(error));
        m_fixture->stop();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // Killed in the middle of a 20 MB message, the next start fetches it once: the service's
    // server resumes where the received file ends, Dovecot sends it again from the start. No
    // received or decrypted file stays behind.
    void fetchKilledMidway_data()
    {
        QTest::addColumn<bool>("dovecot");
        QTest::newRow("service server, resumed") << false;
        QTest::newRow("Dovecot, from the start") << true;
    }
    void fetchKilledMidway()
    {
        QFETCH(bool, dovecot);
        const QByteArray attachment = noise(15 * 1024 * 1024, 29);
        const QByteArray message = bigMessage(attachment);
        FakePop3Server service;
        service.setResumable(true);
        DovecotServer dovecotServer;
        quint16 serverPort = 0;
        QString user = QStringLiteral("joe");
        QString password = QStringLiteral("pw");
        if (dovecot) {
            QString error;
            QVERIFY2(dovecotServer.start(&error), qPrintable(error));
            QVERIFY(dovecotServer.addMessage(message));
            serverPort = dovecotServer.pop3Port();
            user = QString::fromLatin1(DovecotServer::kUser);
            password = QString::fromLatin1(DovecotServer::kPassword);
        } else {
            QVERIFY(service.start());
            service.addMessage("big-1", message);
            serverPort = service.serverPort();
        }
        PausingProxy proxy(serverPort);
        QVERIFY(proxy.start());
        int account = 0;
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            account = addServiceAccount(
                db, serviceAddress(dovecot ? "dovecot" : "resumed"), proxy.serverPort(), user, password, 1);
            QVERIFY(account);
        }
        const QString accountFilter = QStringLiteral(" WHERE profile_id = %1").arg(account);

        proxy.pauseAfter(PausingProxy::ToClient, 5 * 1024 * 1024);
        const ChildRun killed = runEngine({ "fetch", QString::number(account) }, &proxy);
        QVERIFY2(killed.killed, qPrintable(killed.out.join('\n')));
        proxy.pauseAfter(PausingProxy::ToClient, -1);
        const ChildRun again = runEngine({ "fetch", QString::number(account) });
        QVERIFY2(!again.killed, qPrintable(again.out.join('\n')));

        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        const QStringList stored = DbTest::rows(db, "SELECT id, subject, type, is_locked FROM email" + accountFilter);
        QCOMPARE(stored.size(), 1);
        const QString email = stored.first().section('|', 0, 0);
        QCOMPARE(stored.first().section('|', 1), QStringLiteral("Survey data|0|0"));
        QCOMPARE(again.out.filter(QStringLiteral("in ")), QStringList({ "in finished " + email, "in finished 0" }));
        QCOMPARE(DbTest::rows(db, "SELECT email_id, decrypt_failed FROM uuid" + accountFilter),
            QStringList { email + "|0" });
        const QStringList files
            = DbTest::rows(db, "SELECT name, relative_file_path FROM attachment WHERE email_id = " + email);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().section('|', 0, 0), QStringLiteral("survey.bin"));
        bool ok = false;
        QCOMPARE(sha256(readStored(filesDirPath() + generateRelative(files.first().section('|', 1)), &ok)),
            sha256(attachment));
        QVERIFY(ok);
        QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
        if (!dovecot) {
            const QByteArray commands = service.received();
            QVERIFY2(QRegularExpression(QStringLiteral("RETR 1 [1-9][0-9]+\r\n")).match(commands).hasMatch(),
                commands.right(200).constData());
        }
    }

    // Killed again and again at random points of a fetch of many messages (some during a store),
    // each start goes on where the last one ended: at the end every message is stored exactly
    // once, with its attachment whole.
    void fetchKilledAtRandomPoints()
    {
        const int count = 20;
        FakePop3Server service;
        QVERIFY(service.start());
        qint64 total = 0;
        for (int i = 0; i < count; ++i) {
            const QByteArray message = smallMessage(i);
            total += message.size();
            service.addMessage("m-" + QByteArray::number(i), message);
        }
        PausingProxy proxy(service.serverPort());
        QVERIFY(proxy.start());
        const int account = accountBehind(proxy, "many");
        QVERIFY(account);
        const QString accountFilter = QStringLiteral(" WHERE profile_id = %1").arg(account);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo() << "kill points drawn with seed" << seed;

        for (int kill = 0; kill < 3; ++kill) {
            int stored = 0;
            {
                DbTest::TestDbManager db;
                QVERIFY(db.initDb());
                stored = DbTest::rows(db, "SELECT count(*) FROM uuid" + accountFilter).value(0).toInt();
            }
            // Somewhere in what is still to come, so that the run is killed before it ends.
            const qint64 left = total * (count - stored) / count;
            if (left < 4096) {
                break;
            }
            proxy.pauseAfter(PausingProxy::ToClient, 1024 + qint64(random.bounded(quint32(left / 2))));
            const ChildRun killed = runEngine({ "fetch", QString::number(account) }, &proxy);
            QVERIFY2(killed.killed, qPrintable(killed.out.join('\n')));
        }
        proxy.pauseAfter(PausingProxy::ToClient, -1);
        const ChildRun last = runEngine({ "fetch", QString::number(account) });
        QVERIFY2(!last.killed, qPrintable(last.out.join('\n')));

        eachMessageOnceAndWhole(account, count);
    }

    // Killed right after a message's store committed, before its received file (the whole
    // message as downloaded) was removed: its server id is recorded, so no fetch touches that
    // file again; the next start removes it and fetches the rest. Nothing of the messages stays
    // in the account's folder.
    void killedBetweenCommitAndFileRemoval()
    {
        const int count = 3;
        FakePop3Server service;
        QVERIFY(service.start());
        addSmallMessages(&service, "c-", count);
        PausingProxy proxy(service.serverPort());
        QVERIFY(proxy.start());
        const int account = accountBehind(proxy, "committed");
        QVERIFY(account);
        const QString accountFilter = QStringLiteral(" WHERE profile_id = %1").arg(account);

        QProcessEnvironment killAtCommit;
        killAtCommit.insert(QStringLiteral("BREVANT_KILL_AFTER_COMMIT"), QStringLiteral("1"));
        const ChildRun killed = runEngine({ "fetch", QString::number(account) }, nullptr, killAtCommit);
        QVERIFY2(killed.killed, qPrintable(killed.out.join('\n')));
        QString left;
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            const QStringList recorded = DbTest::rows(db, "SELECT uuid FROM uuid" + accountFilter);
            QCOMPARE(recorded.size(), 1);
            left = getProfileDataDirPath(account) + ReceivedFiles::name(account, recorded.first());
        }
        QVERIFY(QFile::exists(left));

        const ChildRun again = runEngine({ "fetch", QString::number(account) });
        QVERIFY2(!again.killed, qPrintable(again.out.join('\n')));
        eachMessageOnceAndWhole(account, count);
        QVERIFY(!QFile::exists(left));
        QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
    }

    // Killed while messages it has retrieved and split wait for their store (another process
    // holds the database's write lock): their attachment files are on the disk without a row.
    // The next start removes them and its fetch brings those messages again: every message is
    // stored once and whole, and every stored file is one that a row names.
    void killedWithMessagesWaiting()
    {
        const int count = 6;
        FakePop3Server service;
        QVERIFY(service.start());
        addSmallMessages(&service, "w-", count);
        PausingProxy proxy(service.serverPort());
        QVERIFY(proxy.start());
        const int account = accountBehind(proxy, "waiting");
        QVERIFY(account);
        const QString accountFilter = QStringLiteral(" WHERE profile_id = %1").arg(account);

        const int filesBefore = storedFiles(filesDirPath()).size();
        // The fetch's first command comes after the engine's own start-up writes.
        proxy.pauseAfter(PausingProxy::ToServer, 1);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(BREVANT_E2E_RUNNER),
            { QString::fromLatin1(E2eFixture::kAppPassword), QStringLiteral("fetch"), QString::number(account) });
        QSignalSpy paused(&proxy, &PausingProxy::paused);
        QVERIFY(paused.wait(240000));
        {
            DbTest::TestDbManager holder;
            QVERIFY(holder.initDb());
            QSqlQuery hold(holder.db());
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            proxy.resume();
            QTRY_VERIFY_WITH_TIMEOUT(storedFiles(filesDirPath()).size() >= filesBefore + 3, 60000);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(60000));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            QCOMPARE(DbTest::rows(holder, "SELECT count(*) FROM email" + accountFilter), QStringList { "0" });
        }
        proxy.pauseAfter(PausingProxy::ToServer, -1);
        const ChildRun again = runEngine({ "fetch", QString::number(account) });
        QVERIFY2(!again.killed, qPrintable(again.out.join('\n')));

        eachMessageOnceAndWhole(account, count);
        if (QTest::currentTestFailed()) {
            return;
        }
        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        // The earlier cases' files are their messages'.
        QStringList named;
        for (const QString& name : DbTest::rows(db, QStringLiteral("SELECT relative_file_path FROM attachment"))) {
            named << filesDirPath() + generateRelative(name);
        }
        QStringList onDisk = storedFiles(filesDirPath());
        onDisk.sort();
        named.sort();
        QCOMPARE(onDisk, named);
        QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
    }

    // Killed while a messages import runs beside the account's own fetch (both mailboxes number
    // their messages alike, both servers resume, both first messages are large), with a part of
    // the import's first message received: after the restart, the account's fetch and then the
    // import again bring in every message of both mailboxes exactly once, whole, under its own id.
    void importKilledBesideFetch()
    {
        const int count = 4;
        const int otherOffset = 50;
        FakePop3Server own;
        FakePop3Server other;
        QVERIFY(own.start() && other.start());
        for (FakePop3Server* server : { &own, &other }) {
            server->setResumable(true);
        }
        const QString imported = QStringLiteral("import joe@127.0.0.1:%1 ");
        QMap<QString, QByteArray> attachments; // by server id, the imported ones with "%1" for the port
        for (int i = 0; i < count; ++i) {
            const QByteArray uid = QByteArray::number(i + 1);
            // Large enough to be on the disk in part when the import is killed.
            const QByteArray ownFile = i == 0 ? noise(1024 * 1024, 37) : smallAttachment(i);
            const QByteArray otherFile = i == 0 ? noise(1024 * 1024, 31) : smallAttachment(otherOffset + i);
            own.addMessage(uid, i == 0 ? bigMessage(ownFile) : smallMessage(i));
            other.addMessage(uid, i == 0 ? bigMessage(otherFile) : smallMessage(otherOffset + i));
            attachments.insert(QString::fromLatin1(uid), ownFile);
            attachments.insert(imported + QString::fromLatin1(uid), otherFile);
        }
        PausingProxy ownProxy(own.serverPort());
        PausingProxy otherProxy(other.serverPort());
        QVERIFY(ownProxy.start() && otherProxy.start());
        const int account = accountBehind(ownProxy, "beside");
        QVERIFY(account);
        const QStringList arguments { "fetch+import", QString::number(account),
            QString::number(otherProxy.serverPort()) };

        // The account's fetch holds in its listing; the import is killed in its first message.
        ownProxy.pauseAfter(PausingProxy::ToClient, 60);
        otherProxy.pauseAfter(PausingProxy::ToClient, 512 * 1024);
        const ChildRun killed = runEngine(arguments, &otherProxy);
        QVERIFY2(killed.killed, qPrintable(killed.out.join('\n')));
        ownProxy.pauseAfter(PausingProxy::ToClient, -1);
        otherProxy.pauseAfter(PausingProxy::ToClient, -1);
        const ChildRun fetched = runEngine({ "fetch", QString::number(account) });
        QVERIFY2(!fetched.killed, qPrintable(fetched.out.join('\n')));
        const ChildRun again = runEngine(arguments);
        QVERIFY2(!again.killed, qPrintable(again.out.join('\n')));
        QVERIFY2(again.out.contains("import finished 1"), qPrintable(again.out.join('\n')));

        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        QStringList expected;
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it) {
            expected << QString(it.key()).arg(otherProxy.serverPort()) + QStringLiteral("|1");
        }
        expected.sort();
        const QString byServerId
            = QStringLiteral(" FROM email e JOIN uuid u ON u.email_id = e.id WHERE e.profile_id = %1").arg(account);
        QCOMPARE(
            DbTest::rows(db, "SELECT u.uuid, count(*)" + byServerId + " GROUP BY u.uuid ORDER BY u.uuid"), expected);
        QCOMPARE(DbTest::rows(db, QStringLiteral("SELECT count(*) FROM email WHERE profile_id = %1").arg(account)),
            QStringList { QString::number(2 * count) });
        const QStringList files = DbTest::rows(db,
            "SELECT u.uuid, a.relative_file_path"
                + QString(byServerId).replace("email e", "email e JOIN attachment a ON a.email_id = e.id"));
        QCOMPARE(files.size(), 2 * count);
        for (const QString& file : files) {
            const QString uid = file.section('|', 0, 0);
            bool ok = false;
            QCOMPARE(sha256(readStored(filesDirPath() + generateRelative(file.section('|', 1)), &ok)),
                sha256(attachments.value(uid.startsWith("import ") ? imported + uid.section(' ', 2) : uid)));
            QVERIFY(ok);
        }
    }
};

QTEST_MAIN(TestE2eCrashFetch)
#include "tst_e2e_crash_fetch.moc"
