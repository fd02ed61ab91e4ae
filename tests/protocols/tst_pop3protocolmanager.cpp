/*
 * Runs the POP3 job against a scripted server on loopback and compares three things: the exact
 * commands the server got, the job's reports in order, and the files left on disk. A test sets the
 * server's behaviour first, starts it, then gives a Pop3JobRecorder its port and lets it run.
 * Server and job share the test's thread, so the event loop must turn for either to get on. The
 * password in PasswordKeeper and the directory of profile 7 outlive a single test, so tests that
 * change the password put it back and some clear away older files.
 */
#include "fakepop3server.h"
#include "filesizelimit.h"
#include "jobthread.h"
#include "logcapture.h"
#include "loopbackpair.h"
#include "pop3jobrecorder.h"
#include "testfiles.h"
#include "threadcputime.h"
#include "unansweredlistener.h"

#include "protocols/pop3protocolmanager.h"
#include "protocols/receivedfiles.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// This is the text as it must stand in the file. POP3 doubles a leading dot on the wire, so
// "..starts" travels as "...starts" and the lone "." as "..". A job that removes one dot too many,
// or takes the lone dot for the end, gives a different file.
const QByteArray kMessageB = "Subject: b\r\n\r\n..starts with a dot\r\n.\r\nx\r\n\r\n";
const QByteArray kMessageC = "Subject: c\r\n\r\nplain body\r\n";
// Matches the login and the password that the recorder sets by default; tests with other
// credentials cannot compare with it.
const QByteArray kLogin = "USER joe\r\nPASS pw\r\n";

// A limit that makes the watchdog and every command time-out short.
constexpr int kShortTimeout = 300;
} // namespace

class TestPop3ProtocolManager : public QObject
{
    Q_OBJECT

private:
    void fillMailbox(FakePop3Server* server)
    {
        // The order gives the message numbers: a is 1, b is 2 and c is 3. The expected commands
        // rely on it, so "RETR 2" asks for b.
        server->addMessage("a", "Subject: a\r\n\r\nknown\r\n");
        server->addMessage("b", kMessageB);
        server->addMessage("c", kMessageC);
    }

private slots:
    void receivedFileHasItsOwnName()
    {
        // md5("abc" + "7"): the id's bytes followed by the account id, behind the received-file prefix.
        const QString path = Pop3ProtocolManager::receivedFilePath(7, "abc");
        QCOMPARE(path,
            getProfileDataDirPath(7) + "in_" + QCryptographicHash::hash("abc7", QCryptographicHash::Md5).toHex());
        // Asking for the path must also leave the account's directory in place, as the download
        // opens its file there.
        QVERIFY(QFileInfo(getProfileDataDirPath(7)).isDir());
    }

    void fetchesNewMessages_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("whole answers") << false;
        QTest::newRow("answers split at every byte") << true;
    }
    void fetchesNewMessages()
    {
        QFETCH(bool, split);
        FakePop3Server server;
        fillMailbox(&server);
        // With one byte per write, a CR and its LF, a doubled dot and the end mark all arrive in
        // pieces, and the job must give the same result as with whole answers.
        server.setSplitWrites(split);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        // As a is known, messages 2 and 3 are what is left to retrieve.
        run.job.setUuidsList({ "a" });
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());

        // The capabilities are asked once for the session.
        QCOMPARE(server.received(), kLogin + "UIDL \r\nCAPA \r\nRETR 2\r\nRETR 3\r\nQUIT \r\n");
        QCOMPARE(run.events,
            QStringList({ "connected", "authenticated", "received b", "received c", "finished", "disconnected" }));
        // The listing brings the progress to 10, and the two messages share the other 90: 10 + 45
        // = 55, then 100. The second 100 comes with the end of the fetch.
        QCOMPARE(run.progress, QList<int>({ 10, 55, 100, 100 }));
        QCOMPARE(run.counts, QStringList({ "1/1", "1/2", "1/2", "2/2" }));
        QCOMPARE(run.files,
            QStringList({ Pop3ProtocolManager::receivedFilePath(7, "b"), Pop3ProtocolManager::receivedFilePath(7, "c") }));
        // Un-stuffed, byte for byte, trailing blank line included.
        QCOMPARE(readFile(run.files.at(0)), kMessageB);
        QCOMPARE(readFile(run.files.at(1)), kMessageC);
        // Still true although both new messages were fetched; nothingNewEndsAfterTheListing()
        // expects false where the listing brings nothing new.
        QVERIFY(run.job.serverHasMessagesStill());
    }

    // Logs leave the machine in problem reports: commands and status lines only.
    void logsHoldNoCredentialsNorMessageText()
    {
        FakePop3Server server;
        server.addMessage("s", "Subject: confidential-subject\r\n\r\nconfidential-body\r\n");
        QVERIFY(server.start());
        // Must exist before the job runs, as it sees only what is logged from here on.
        LogCapture log;
        Pop3JobRecorder run(server.serverPort());
        // Peculiar words are used in place of the recorder's "joe" and "pw", so that a match in
        // the log can hardly come from anything else.
        run.job.setLogin("login-name-x");
        run.job.setPassword("password-y");
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        QCOMPARE(run.events.last(), QString("disconnected"));
        // Shows that the session was captured at all. Without this check an empty log would pass
        // the next one too.
        QVERIFY(!log.linesWithAny({ "RETR" }).isEmpty());
        QCOMPARE(log.linesWithAny({ "login-name-x", "password-y", "confidential" }), QStringList());
    }

    void nothingNewEndsAfterTheListing()
    {
        FakePop3Server server;
        fillMailbox(&server);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setUuidsList({ "a", "b", "c" });
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        // There is no CAPA here: the capabilities matter only for a retrieval, and none follows.
        QCOMPARE(server.received(), kLogin + "UIDL \r\nQUIT \r\n");
        QCOMPARE(run.events, QStringList({ "connected", "authenticated", "finished", "disconnected" }));
        // With no messages to share the range, the progress goes straight from the listing's 10 to
        // the end.
        QCOMPARE(run.progress, QList<int>({ 10, 100 }));
        QVERIFY(!run.job.serverHasMessagesStill());
    }

    // Both messages have a partial file; the second retrieval goes by the first one's CAPA answer.
    void resumesPartialFile_data()
    {
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("capaRefused");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("requests");
        // The second number of RETR is the count of bytes already held: 14 for b, which is
        // "Subject: b\r\n" (12) and the blank line (2), and 12 for c, whose file stops before the
        // blank line.
        QTest::newRow("capability: the rest is appended")
            << true << false << QByteArray() << QByteArray("RETR 2 14\r\nRETR 3 12\r\n");
        QTest::newRow("capability, encrypted file")
            << true << false << QByteArray("application password") << QByteArray("RETR 2 14\r\nRETR 3 12\r\n");
        // Without the capability the plain "RETR 2" brings the message from its start, so the held
        // bytes must be replaced, not added to.
        QTest::newRow("no capability: start afresh")
            << false << false << QByteArray() << QByteArray("RETR 2\r\nRETR 3\r\n");
        QTest::newRow("CAPA refused: start afresh")
            << true << true << QByteArray() << QByteArray("RETR 2\r\nRETR 3\r\n");
    }
    void resumesPartialFile()
    {
        QFETCH(bool, resumable);
        QFETCH(bool, capaRefused);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, requests);
        // Set before the partial files are written and the job starts, since both use it: the job
        // can only go on with a file that is under the password it works with itself.
        PasswordKeeper::instance()->setUserPassword(password);
        FakePop3Server server;
        fillMailbox(&server);
        server.setResumable(resumable);
        server.setCapaRefused(capaRefused);
        QVERIFY(server.start());

        // 14 bytes of b held (its "Subject: b\r\n" and the blank line), 12 of c.
        const QList<QPair<QString, QByteArray>> messages { { QStringLiteral("b"), kMessageB },
            { QStringLiteral("c"), kMessageC } };
        for (const auto& message : messages) {
            const int held = message.first == QLatin1String("b") ? 14 : 12;
            CryptFileDevice partial(Pop3ProtocolManager::receivedFilePath(7, message.first), password,
                PasswordKeeper::instance()->cipherSalt());
            // The rows use the same two paths, so the complete file of the row before must be cut
            // to nothing first.
            QVERIFY(partial.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(partial.write(message.second.left(held)), qint64(held));
        }
        Pop3JobRecorder run(server.serverPort());
        run.job.setUuidsList({ "a" });
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());

        // CAPA appears once although two messages are retrieved, whether it was granted or
        // refused.
        QCOMPARE(server.received(), kLogin + "UIDL \r\nCAPA \r\n" + requests + "QUIT \r\n");
        QCOMPARE(run.events.last(), QString("disconnected"));
        for (const auto& message : messages) {
            CryptFileDevice file(Pop3ProtocolManager::receivedFilePath(7, message.first), password,
                PasswordKeeper::instance()->cipherSalt());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The whole message is expected in each row. A resumed file that lost or repeated a
            // byte at the joint, or a fresh download added behind the old bytes, would fail here.
            QCOMPARE(file.readAll(), message.second);
            QCOMPARE(file.isEncrypted(), !password.isEmpty());
        }
        // PasswordKeeper is one instance for the whole process. With the password left in place,
        // later tests would find encrypted files where they read plain ones.
        PasswordKeeper::instance()->setUserPassword(QByteArray());
    }

    // The listing tells which files an earlier fetch of the mailbox left that no fetch will use:
    // those of a message neither on the server nor stored go, with their decrypted copy. A listed
    // message's download is resumed; a stored message's file (kept for a later decryption), the
    // other mailboxes' files and other names stay.
    void listingRemovesUnusedFiles_data()
    {
        // The qualifier goes into the file name, so one id gives different names for the account's
        // own mailbox and for an imported one. That is how a fetch tells its own leftovers from
        // those of another mailbox.
        const QString other = QStringLiteral("import joe@other.example:110 ");
        const int account = Pop3JobRecorder::kProfileId;
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("qualifier"); // of the mailbox fetched
        QTest::addColumn<bool>("kept");
        // The id "gone" is neither among the server's a, b and c nor among the known ids a and
        // "kept" that the test sets.
        QTest::newRow("neither on the server nor stored") << ReceivedFiles::name(account, "gone") << QString() << false;
        QTest::newRow("its decrypted copy") << ReceivedFiles::name(account, "gone") + "_dec" << QString() << false;
        QTest::newRow("an import's, neither there nor stored")
            << ReceivedFiles::name(account, "gone", other) << other << false;
        QTest::newRow("on the server, resumed") << ReceivedFiles::name(account, "b") << QString() << true;
        QTest::newRow("stored, kept for a later decryption") << ReceivedFiles::name(account, "kept") << QString() << true;
        QTest::newRow("on the server and stored") << ReceivedFiles::name(account, "a") << QString() << true;
        QTest::newRow("another mailbox's") << ReceivedFiles::name(account, "gone", other) << QString() << true;
        QTest::newRow("the account's own, at an import") << ReceivedFiles::name(account, "gone") << other << true;
        // This name lacks the "in_" in front that received files have, so the clearing must pass
        // it by.
        QTest::newRow("an outgoing content file") << QStringLiteral("202cb962ac59075b964b07152d234b70") << QString()
                                                  << true;
    }
    void listingRemovesUnusedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, qualifier);
        QFETCH(bool, kept);
        FakePop3Server server;
        fillMailbox(&server);
        server.setResumable(true);
        QVERIFY(server.start());
        // Files of earlier tests and rows go first, since a left-over b would be resumed or
        // counted as well. The directory is made anew because the next step writes into it.
        QVERIFY(QDir(getProfileDataDirPath(Pop3JobRecorder::kProfileId)).removeRecursively());
        createProfileDirPath(Pop3JobRecorder::kProfileId);
        const QString path = getProfileDataDirPath(Pop3JobRecorder::kProfileId) + file;
        // Also the start of b, as a cut-off download of it.
        QVERIFY(writeFile(path, kMessageB.left(12)));

        Pop3JobRecorder run(server.serverPort());
        // Here "kept" is known but not listed by the server. It stands for a message that was
        // stored and has since gone from the mailbox.
        run.job.setUuidsList({ "a", "kept" });
        run.job.setMailboxQualifier(qualifier);
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        QCOMPARE(run.events.last(), QString("disconnected"));
        QCOMPARE(QFile::exists(path), kept);
        // This holds only for the row whose file belongs to b in the mailbox fetched. There the 12
        // bytes must be used as the start of the message, hence "RETR 2 12". In the other rows b
        // and c arrive under names of their own.
        if (run.files.contains(path)) {
            QCOMPARE(readFile(path), kMessageB);
            QVERIFY(server.received().contains("RETR 2 12\r\n"));
        }
    }

    void refusedRetrievalLetsTheOthersGoOn()
    {
        FakePop3Server server;
        fillMailbox(&server);
        server.refuseRetr(2);
        QVERIFY(server.start());
        const QString partial = Pop3ProtocolManager::receivedFilePath(7, "b");
        // A start of b is already on disk, so the test also shows that a refusal does away with
        // the held part.
        QVERIFY(writeFile(partial, "Subject: b\r\n"));
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        // Not run(), which returns at the first error. A refused retrieval reports error 5 but the
        // session goes on, so the wait is for "disconnected".
        run.job.start();
        QVERIFY(run.waitFor([&run] { return run.events.contains("disconnected"); }));
        QCOMPARE(run.events,
            QStringList({ "connected", "authenticated", "received a", "error 5", "received c", "disconnected" }));
        // The refusal of message 2 must not keep message 3 from being asked for, and the session
        // still ends with QUIT.
        QVERIFY(server.received().endsWith("RETR 3\r\nQUIT \r\n"));
        QVERIFY(!QFile::exists(partial));
    }

    // A message file that could not be written whole (a full disk: the last
    // writes fail only at close) fails its retrieval and leaves no file, so the
    // message is not taken as received and is fetched whole next time.
    void fullDiskFailsTheRetrieval_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain file") << QByteArray();
        QTest::newRow("encrypted file") << QByteArray("application password");
    }
    void fullDiskFailsTheRetrieval()
    {
        QFETCH(QByteArray, password);
        PasswordKeeper::instance()->setUserPassword(password);
        FakePop3Server server;
        server.addMessage("a", "Subject: a\r\n\r\nsmall\r\n");
        // The body has 64 lines of 102 bytes, 6,528 in all, which is above the limit of 4,096 set
        // below. Message a is far smaller and fits, so one session has both a success and a
        // failure.
        server.addMessage("b", "Subject: b\r\n\r\n" + QByteArray(100, 'x').append("\r\n").repeated(64));
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        {
            // The limit belongs to this block: it must be in force while the job writes, and gone
            // again before the rest of the test.
            FileSizeLimit full(4096);
            run.job.start();
            QVERIFY(run.waitFor([&run] { return run.events.contains("disconnected"); }));
        }
        // Comes before the comparisons, because a failed one returns from the test at once and
        // would leave the password set.
        PasswordKeeper::instance()->setUserPassword(QByteArray());
        QCOMPARE(run.events, QStringList({ "connected", "authenticated", "received a", "error 5", "disconnected" }));
        QVERIFY(!QFile::exists(Pop3ProtocolManager::receivedFilePath(7, "b")));
        // A failure on the local disk leaves the connection in order, so the job still says QUIT.
        QVERIFY(server.received().endsWith("RETR 2\r\nQUIT \r\n"));
    }

    void startTls_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("message");
        // STLS must come before the login. The server notes commands from both before and after
        // the change to TLS, so the order can be seen in one string.
        QTest::newRow("accepted") << true << QByteArray("STLS \r\n" + kLogin)
                                  << QStringList({ "connected", "authenticated", "disconnected" }) << QString();
        // No USER goes out in the clear after a refused STLS, and the user learns why.
        QTest::newRow("refused") << false << QByteArray("STLS \r\n") << QStringList({ "connected", "error 3" })
                                 << ProtocolManager::startTlsUnavailableText("STLS");
    }
    void startTls()
    {
        QFETCH(bool, offered);
        QFETCH(QByteArray, received);
        QFETCH(QStringList, events);
        QFETCH(QString, message);
        FakePop3Server server;
        if (offered) {
            server.setTlsIdentity(TestPki::makeCertificate("pop3.test", { "127.0.0.1" }));
        }
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort(), ProtocolManager::StartTls);
        QVERIFY(run.run());
        QCOMPARE(server.received(), received);
        QCOMPARE(run.events, events);
        QCOMPARE(run.job.errorMessage(), message);
    }

    // Credentials that would smuggle commands end the job before it connects.
    void unsafeCredentialsAreRefusedUnsent_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        // Sent as it stands, this password would be two lines, "PASS secret" and "DELE 1", and the
        // server would carry out the second as a command.
        QTest::newRow("command after CR LF in the password") << "joe" << "secret\r\nDELE 1";
        QTest::newRow("NUL in the login") << QStringLiteral("joe") + QChar(0) + QStringLiteral("x") << "pw";
    }
    void unsafeCredentialsAreRefusedUnsent()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        FakePop3Server server;
        fillMailbox(&server);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setLogin(login);
        run.job.setPassword(password);
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        // No "connected" comes first: the check stands before the connection.
        QCOMPARE(run.events, QStringList({ "error 4", "authError 7" }));
        QCOMPARE(run.job.errorMessage(), ProtocolManager::unsafeCredentialsText());
        // Looks at the connections themselves, since the empty command list below would also fit a
        // job that connected and then said nothing.
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(server.received(), QByteArray());
    }

    void refusedPasswordIsAnAuthenticationError()
    {
        FakePop3Server server;
        server.setPasswordRefused(true);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        // After the refusal the job closes without a QUIT.
        QCOMPARE(server.received(), kLogin);
        QCOMPARE(run.events, QStringList({ "connected", "error 4", "authError 7" }));
    }

    // A refusal that ends the session, or a retrieval, is told in the server's own words (on one
    // line, capped) with advice that fits its response code; a refused login asks for other
    // credentials only when the refusal is about them.
    void refusalsAreToldInTheServersWords_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("messages");
        // The three texts are passed to one arg() call, which fills the places in a single pass. A
        // percent sign in a server's reply therefore stays as it is.
        const auto said = [](const char* what, const QString& words, const char* advice) {
            return QStringLiteral("The mail server 127.0.0.1 %1 with this reply: \"%2\". %3")
                .arg(QLatin1String(what), words, QLatin1String(advice));
        };
        // Which advice is due follows from the code in the brackets: [SYS/TEMP] is passing and
        // [SYS/PERM] lasting. A login refused with [AUTH] or without a code is put down to the
        // credentials, while a retrieval refused without a code gets the general advice.
        const char* const credentials = "Check the login name and the password in the account's server settings.";
        const char* const passing = "This is a passing problem of the server: try again later.";
        const char* const lasting = "The server reports a lasting problem: ask the mail provider.";
        const char* const later = "Try again later; if it persists, ask the mail provider.";
        const int fetch = Pop3ProtocolManager::FetchNew;
        // The two outcomes of a refused login: error 4 with authError puts the credentials in
        // question, while error 7 alone leaves them out of it, for instance when the mailbox is in
        // use.
        const QStringList loginRefused { "connected", "error 4", "authError 7" };
        const QStringList loginFailed { "connected", "error 7" };
        QTest::newRow("USER, unknown user")
            << fetch << QByteArray("USER") << QByteArray("-ERR [AUTH] Unknown user.\r\n") << false << loginRefused
            << QStringList { said("refused the login", "-ERR [AUTH] Unknown user.", credentials) };
        QTest::newRow("PASS, no code")
            << fetch << QByteArray("PASS") << QByteArray("-ERR Authentication failed.\r\n") << false << loginRefused
            << QStringList { said("refused the login", "-ERR Authentication failed.", credentials) };
        // The code decides, not the command: the same refused PASS gives error 7 here, since a
        // server that is shutting down says nothing about the password.
        QTest::newRow("PASS, shutting down")
            << fetch << QByteArray("PASS") << QByteArray("-ERR [SYS/TEMP] Server shutting down.\r\n") << true
            << loginFailed
            << QStringList { said("refused the login", "-ERR [SYS/TEMP] Server shutting down.", passing) };
        QTest::newRow("PASS, mailbox in use")
            << fetch << QByteArray("PASS") << QByteArray("-ERR [IN-USE] Mailbox is locked by another session.\r\n")
            << false << loginFailed
            << QStringList { said("refused the login", "-ERR [IN-USE] Mailbox is locked by another session.",
                   "The mailbox is open in another session, such as another mail program or device: close that, "
                   "or wait a few minutes, then try again.") };
        QTest::newRow("PASS, too soon")
            << fetch << QByteArray("PASS") << QByteArray("-ERR [LOGIN-DELAY] Wait 15 minutes.\r\n") << false
            << loginFailed
            << QStringList { said("refused the login", "-ERR [LOGIN-DELAY] Wait 15 minutes.",
                   "The server allows a login only every few minutes: wait a while, then try again.") };
        // The quoted reply is cut at 200 characters: "-ERR " takes 5 and leaves room for 195 of
        // the 300.
        QTest::newRow("PASS, long reply")
            << fetch << QByteArray("PASS") << "-ERR " + QByteArray(300, 'x') + "\r\n" << false << loginRefused
            << QStringList { said("refused the login", "-ERR " + QString(195, QLatin1Char('x')), credentials) };
        // Every word of it, a NUL no end; the login's refusal and a command's take different paths.
        const QString replacement(QChar::ReplacementCharacter);
        // The length 42 is given because the text holds a NUL, at which a plain C string would
        // end. The bytes e2 80 a8 are a line separator, shown as a space to keep the message on
        // one line; e2 80 ae turns the writing direction and is replaced like the NUL. The literal
        // is split after a8 because the "f" of "for" would be read as a further hex digit.
        QTest::newRow("PASS, NUL and controls")
            << fetch << QByteArray("PASS")
            << QByteArray("-ERR [AUTH] wrong\0 password\xe2\x80\xa8"
                          "for \xe2\x80\xaejoe\r\n",
                   42)
            << false << loginRefused
            << QStringList { said("refused the login",
                   "-ERR [AUTH] wrong" + replacement + " password for " + replacement + "joe", credentials) };
        // The 35 bytes count the NUL and the CR LF; without the length the reply would end after
        // "index".
        QTest::newRow("UIDL, NUL") << fetch << QByteArray("UIDL")
                                   << QByteArray("-ERR [SYS/PERM] index\0 is corrupt\r\n", 35) << false
                                   << QStringList { "connected", "authenticated", "error 7" }
                                   << QStringList { said("refused to list the messages",
                                          "-ERR [SYS/PERM] index" + replacement + " is corrupt", lasting) };
        // The two spaces in the reply become one in the message.
        QTest::newRow("UIDL")
            << fetch << QByteArray("UIDL") << QByteArray("-ERR [SYS/PERM] Mailbox index is  corrupt.\r\n") << false
            << QStringList { "connected", "authenticated", "error 7" }
            << QStringList { said("refused to list the messages", "-ERR [SYS/PERM] Mailbox index is corrupt.",
                   lasting) };
        // The other messages still come; the refusal is told.
        QTest::newRow("RETR, one message")
            << fetch << QByteArray("RETR 2") << QByteArray("-ERR Message 2 cannot be read.\r\n") << false
            << QStringList { "connected", "authenticated", "error 5", "received c", "disconnected" }
            << QStringList { said("refused to send a message", "-ERR Message 2 cannot be read.", later) };
        // Two reports with the same words: error 5 for the message that was refused, then error 2
        // because the connection went with it. They differ in what they say was refused or ended.
        QTest::newRow("RETR, then closed")
            << fetch << QByteArray("RETR") << QByteArray("-ERR [SYS/TEMP] Server shutting down.\r\n") << true
            << QStringList { "connected", "authenticated", "error 5", "error 2" }
            << QStringList { said("refused to send a message", "-ERR [SYS/TEMP] Server shutting down.", passing),
                   said("ended the session", "-ERR [SYS/TEMP] Server shutting down.", passing) };
        // Here the single report is about the end of the session; there is no error for the one
        // message as there is with RETR.
        QTest::newRow("DELE, then closed")
            << int(Pop3ProtocolManager::DeleteFromServer) << QByteArray("DELE")
            << QByteArray("-ERR [SYS/TEMP] Server shutting down.\r\n") << true
            << QStringList { "connected", "authenticated", "error 2" }
            << QStringList { said("ended the session", "-ERR [SYS/TEMP] Server shutting down.", passing) };
    }
    void refusalsAreToldInTheServersWords()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, refused);
        QFETCH(QByteArray, reply);
        QFETCH(bool, close);
        QFETCH(QStringList, events);
        QFETCH(QStringList, messages);
        FakePop3Server server;
        fillMailbox(&server);
        server.setRefusal(refused, reply, close);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        // Both lists are set in each row, whichever command it runs: a fetch leaves out the known
        // a, and a deletion asks for c.
        run.job.setUuidsList({ "a" });
        run.job.setDeleteUidList({ "c" });
        run.job.setCommand(Pop3ProtocolManager::Pop3ProtocolCommand(command));
        run.job.start();
        // Waiting for the first error would be too early, as error 5 does not end the session. The
        // condition is looked at after each report that can be the last one.
        QVERIFY(run.waitFor([&run] { return run.job.isSessionEnded(); }));
        QCOMPARE(run.events, events);
        // The texts were taken down at the moment of each error, so an earlier one is not lost
        // when a second follows.
        QCOMPARE(run.errorMessages, messages);
    }

    void deletesOutboxCopies()
    {
        FakePop3Server server;
        // The refusal is in the middle, so the test shows both that the deletion goes on after it
        // and that x2 stays out of the report.
        server.refuseDeleteOutbox("x2");
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::DeleteOutbox);
        run.job.setDeleteUidList({ "x1", "x2", "x3" });
        QVERIFY(run.run());
        // No UIDL is sent: this command names the copy by its id, so no message numbers are
        // needed.
        QCOMPARE(server.received(),
            kLogin + "DELETE OUTBOX x1\r\nDELETE OUTBOX x2\r\nDELETE OUTBOX x3\r\nQUIT \r\n");
        // The ids the server accepted are reported together in one removeUids, not one by one.
        QCOMPARE(run.events, QStringList({ "connected", "authenticated", "removeUids x1,x3", "disconnected" }));
        QCOMPARE(server.deletedOutbox(), QList<QByteArray>({ "x1", "x3" }));
        QCOMPARE(run.job.deletedUidsList(), QStringList({ "x1", "x3" }));
    }

    void deletesFromServer()
    {
        FakePop3Server server;
        fillMailbox(&server);
        QVERIFY(server.start());
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::DeleteFromServer);
        // The ids are asked for in another order than the server lists them, and "gone" is not
        // listed at all.
        run.job.setDeleteUidList({ "c", "gone", "a" });
        QVERIFY(run.run());
        // The job goes by the listing: the numbers rise although c was asked for before a, and
        // "gone" causes no command.
        QCOMPARE(server.received(), kLogin + "UIDL \r\nDELE 1\r\nDELE 3\r\nQUIT \r\n");
        // Reported once the server has carried the deletions out.
        QCOMPARE(run.events, QStringList({ "connected", "authenticated", "deletedFromServer a,c", "disconnected" }));
        QCOMPARE(server.uids(), QList<QByteArray>({ "b" }));
    }

    // A server that names one id for more than one message (after a restore or a migration): the
    // client keeps one message per id, which cannot stand for the others. Of a new id the first
    // message is fetched and the others stay on the server; a deletion deletes none of them; the
    // log names the id and the messages.
    void idListedForSeveralMessages_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArrayList>("listed");
        // The known ids of a fetch, the ids to delete of a deletion.
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<QStringList>("reports");
        // What the log says is listed more than once; empty: nothing is.
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QByteArrayList>("left");
        const int fetch = Pop3ProtocolManager::FetchNew;
        const int remove = Pop3ProtocolManager::DeleteFromServer;
        // Messages 2 and 4 share the id d. Number 2 is fetched as d and number 3 as b; number 4 is
        // left out because a second file for d would have the same name as the first.
        QTest::newRow("fetch, a new id listed twice")
            << fetch << QByteArrayList { "a", "d", "b", "d" } << QStringList { "a" }
            << QByteArray("UIDL \r\nCAPA \r\nRETR 2\r\nRETR 3\r\nQUIT \r\n")
            << QStringList { "received d", "received b", "finished" } << "d (messages 2, 4)"
            << QByteArrayList { "a", "d", "b", "d" };
        QTest::newRow("fetch, a new id listed three times")
            << fetch << QByteArrayList { "d", "a", "d", "d" } << QStringList { "a" }
            << QByteArray("UIDL \r\nCAPA \r\nRETR 1\r\nQUIT \r\n") << QStringList { "received d", "finished" }
            << "d (messages 1, 3, 4)" << QByteArrayList { "d", "a", "d", "d" };
        // A known id brings no retrieval and so no CAPA, but the doubling is still logged.
        QTest::newRow("fetch, a known id listed twice")
            << fetch << QByteArrayList { "a", "d", "d" } << QStringList { "a", "d" } << QByteArray("UIDL \r\nQUIT \r\n")
            << QStringList { "finished" } << "d (messages 2, 3)" << QByteArrayList { "a", "d", "d" };
        // The ids asked for are d, c and a, but d stands for messages 2 and 4, and it cannot be
        // told which of them is meant. So only 1 and 3 are deleted and both d remain.
        QTest::newRow("delete, an id listed twice")
            << remove << QByteArrayList { "a", "d", "c", "d" } << QStringList { "d", "c", "a" }
            << QByteArray("UIDL \r\nDELE 1\r\nDELE 3\r\nQUIT \r\n") << QStringList { "deletedFromServer a,c" }
            << "d (messages 2, 4)" << QByteArrayList { "d", "d" };
        // When the doubled id was the only one, there is no DELE at all, and the job reports
        // "finished" in place of a list of deleted ids.
        QTest::newRow("delete, only an id listed twice")
            << remove << QByteArrayList { "d", "d" } << QStringList { "d" } << QByteArray("UIDL \r\nQUIT \r\n")
            << QStringList { "finished" } << "d (messages 1, 2)" << QByteArrayList { "d", "d" };
        // Two stored messages may carry one id: the listing decides.
        QTest::newRow("delete, an id asked for twice and listed once")
            << remove << QByteArrayList { "a", "b" } << QStringList { "a", "a" }
            << QByteArray("UIDL \r\nDELE 1\r\nQUIT \r\n") << QStringList { "deletedFromServer a" } << QString()
            << QByteArrayList { "b" };
        // The doubled x is no concern of this deletion, so it is not logged either.
        QTest::newRow("delete, an id listed twice and not asked for")
            << remove << QByteArrayList { "x", "x", "a" } << QStringList { "a" }
            << QByteArray("UIDL \r\nDELE 3\r\nQUIT \r\n") << QStringList { "deletedFromServer a" } << QString()
            << QByteArrayList { "x", "x" };
    }
    void idListedForSeveralMessages()
    {
        QFETCH(int, command);
        QFETCH(QByteArrayList, listed);
        QFETCH(QStringList, ids);
        QFETCH(QByteArray, commands);
        QFETCH(QStringList, reports);
        QFETCH(QString, logged);
        QFETCH(QByteArrayList, left);
        // The subject is the message number, so that messages under one id can still be told apart
        // by their text.
        const auto content = [](int number) { return "Subject: " + QByteArray::number(number) + "\r\n\r\nbody\r\n"; };
        FakePop3Server server;
        for (int i = 0; i < listed.size(); ++i) {
            server.addMessage(listed.at(i), content(i + 1));
        }
        QVERIFY(server.start());
        LogCapture log;
        Pop3JobRecorder run(server.serverPort());
        run.job.setCommand(Pop3ProtocolManager::Pop3ProtocolCommand(command));
        if (command == Pop3ProtocolManager::FetchNew) {
            run.job.setUuidsList(ids);
        } else {
            run.job.setDeleteUidList(ids);
        }
        QVERIFY(run.run());

        QCOMPARE(server.received(), kLogin + commands);
        QCOMPARE(run.events, QStringList({ "connected", "authenticated" }) + reports + QStringList { "disconnected" });
        QCOMPARE(server.uids(), left);
        // Each message fetched is the first listed under its id.
        const QStringList received = run.events.filter(QRegularExpression(QStringLiteral("^received ")));
        // The recorder adds a "received" event and a path in the same step, so the two filtered
        // lists run side by side and index i is the same message in both.
        for (int i = 0; i < run.files.size(); ++i) {
            const QByteArray uid = received.at(i).mid(received.at(i).indexOf(QLatin1Char(' ')) + 1).toLatin1();
            // indexOf() finds the first place of the id, and numbers start at 1: for the listing
            // d, a, d, d the file of d must be the text of message 1, not of 3 or 4.
            QCOMPARE(readFile(run.files.at(i)), content(listed.indexOf(uid) + 1));
        }
        const QStringList lines = log.linesWithAny({ "more than one message" });
        QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
        // first() is reached only when a line is expected, and the count above has made sure of
        // it. value(0) gives an empty text when there is no line.
        QVERIFY2(logged.isEmpty() || lines.first().contains(logged), qPrintable(lines.value(0)));
    }

    // The listed ids are looked up by hash: a mailbox a hundred times as large costs about a hundred
    // times as much (a few times more where the tables outgrow the caches, less where the session's
    // fixed cost counts). A scan of the known ids (or of those to delete) per listed id costs ten
    // thousand times as much. The bound lies between the two, far from each: sizes only eight
    // times apart left a compiler's cache effects too close to it.
    void listingCostGrowsLinearly_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("fetch, every listed id known") << int(Pop3ProtocolManager::FetchNew);
        QTest::newRow("delete half as many, none of them listed") << int(Pop3ProtocolManager::DeleteFromServer);
    }
    void listingCostGrowsLinearly()
    {
        QFETCH(int, command);
        // The CPU time of this thread, where both the server and the job run, for one session (the
        // least of three).
        const auto sessionCost = [command](int count, bool* ok) {
            // The server and its ids are made once, outside the measured part; the three measured
            // sessions each get a new job.
            FakePop3Server server;
            QStringList listed;
            QStringList gone;
            for (int i = 1; i <= count; ++i) {
                // Ids of one length, as a server makes them: none is told apart by its length alone.
                const QByteArray uid = QByteArray::number(0x40000000 + i, 16);
                server.addMessage(uid, "x\r\n");
                listed << QString::fromLatin1(uid);
                if (i % 2 == 0) {
                    // These ids have eight hex digits like the listed ones but begin with 7 where
                    // those begin with 4, so none of them can match, even at 200,000. Taking the
                    // even numbers gives half as many.
                    gone << QString::number(0x70000000 + i, 16);
                }
            }
            *ok = server.start();
            return leastCpuNs(3, [&] {
                Pop3JobRecorder run(server.serverPort());
                run.job.setCommand(Pop3ProtocolManager::Pop3ProtocolCommand(command));
                run.job.setUuidsList(listed);
                run.job.setDeleteUidList(gone);
                *ok = *ok && run.run(600000) && run.events.endsWith("disconnected") && run.files.isEmpty();
            });
        };
        bool small = false;
        bool large = false;
        const qint64 smallCost = sessionCost(2000, &small);
        const qint64 largeCost = sessionCost(200000, &large);
        // Checked before the times are compared, because a session that broke off early would be
        // cheap and make the comparison worthless.
        QVERIFY(small && large);
        // The cost should grow about a hundredfold and a scan would make it ten thousandfold; a
        // factor of 1,000 is ten times away from both. The times are in nanoseconds and are
        // divided by a million for the message.
        QVERIFY2(largeCost < 1000 * smallCost,
            qPrintable(QStringLiteral("2,000 ids: %1 ms, 200,000 ids: %2 ms")
                           .arg(smallCost / 1000000)
                           .arg(largeCost / 1000000)));
    }

    void checkOnlyLogsInAndLeaves()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        // No command is set, so the job only tries the login. It then leaves without a listing and
        // without QUIT.
        Pop3JobRecorder run(server.serverPort());
        QVERIFY(run.run());
        QCOMPARE(run.events, QStringList({ "connected", "authenticated", "disconnected" }));
        QCOMPARE(server.received(), kLogin);
    }

    // A stop asked while the connection is still being made ends the job at once: its thread is
    // not held until the connect's time-out (30 s).
    void stopEndsTheConnectWait()
    {
        UnansweredListener listener;
        QVERIFY(listener.start());
        JobThread thread;
        auto* job = thread.make<Pop3ProtocolManager>(7);
        // The settings are made from the test's thread, which is in order only because the job has
        // not started yet. From the first post() on, calls go through its own thread.
        job->setHost(QStringLiteral("127.0.0.1"));
        job->setPort(listener.port());
        job->setCommand(Pop3ProtocolManager::FetchNew);
        QStringList events;
        // It lives on the test's thread, so the lambdas are queued to that thread and do not touch
        // the list from the job's. Declared after the list, it is destroyed before it, which ends
        // the connections while the list still exists.
        QObject context;
        connect(job, &ProtocolManager::disconnected, &context, [&events] { events << "disconnected"; });
        connect(job, &ProtocolManager::error, &context,
            [&events](ProtocolManager::ProtocolError error) { events << QStringLiteral("error %1").arg(int(error)); });
        // In this order on the job's thread: the stop comes while the connect waits.
        thread.post([job] { job->start(); });
        thread.post([job] { job->stopParsing(); });
        // Waits with the event loop running, which the queued reports need. The 10 seconds are
        // well below the connect's own time-out, so a stop that only takes effect after that fails
        // the test.
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10000);
        // A stop that was asked for counts as a normal end, not as an error.
        QCOMPARE(events, QStringList { "disconnected" });
    }

    // Every failure ends the job with one report, and nothing follows it.
    void failureEndsTheSessionOnce_data()
    {
        // A row upsets the session at one point: the greeting, a command from which on the server
        // is silent, a drop while a message is being sent (-1 for none), or a port where nothing
        // listens.
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("silentFrom");
        QTest::addColumn<int>("dropInRetr");
        QTest::addColumn<bool>("refusedPort");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("message");
        const QByteArray ok(FakePop3Server::kGreeting);
        const QString connection = ProtocolManager::errorText(ProtocolManager::ConnectionError);
        const QString timedOut = ProtocolManager::errorText(ProtocolManager::CommandTimedOut);
        QTest::newRow("refused connection")
            << ok << QByteArray() << -1 << true << QStringList({ "error 2" }) << connection;
        QTest::newRow("no greeting") << QByteArray() << QByteArray() << -1 << false
                                     << QStringList({ "connected", "error 2" }) << connection;
        // The server was found: its own reply, not a hint at a wrong name.
        QTest::newRow("greeting refused")
            << QByteArray("-ERR [SYS/TEMP] Server shutting down\r\n") << QByteArray() << -1 << false
            << QStringList({ "connected", "error 2" })
            << "The mail server 127.0.0.1 refused the connection with this reply: \"-ERR [SYS/TEMP] Server "
               "shutting down\". This is a passing problem of the server: try again later.";
        // Silence up to the end of the login is reported as a connection error (2). Once
        // authenticated, the same silence is a command that timed out (6), as the next two rows
        // show.
        QTest::newRow("silent login") << ok << QByteArray("PASS") << -1 << false
                                      << QStringList({ "connected", "error 2" }) << connection;
        QTest::newRow("silent listing") << ok << QByteArray("UIDL") << -1 << false
                                        << QStringList({ "connected", "authenticated", "error 6" }) << timedOut;
        QTest::newRow("silent retrieval") << ok << QByteArray("RETR") << -1 << false
                                          << QStringList({ "connected", "authenticated", "error 6" }) << timedOut;
        QTest::newRow("drop in the middle of RETR")
            << ok << QByteArray() << 40 << false << QStringList({ "connected", "authenticated", "error 2" })
            << connection;
    }
    void failureEndsTheSessionOnce()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, silentFrom);
        QFETCH(int, dropInRetr);
        QFETCH(bool, refusedPort);
        QFETCH(QStringList, events);
        QFETCH(QString, message);
        FakePop3Server server;
        fillMailbox(&server);
        server.setGreeting(greeting);
        server.setSilentFrom(silentFrom);
        server.setDropInRetr(dropInRetr);
        QVERIFY(server.start());
        // In the row of the refused connection the server runs but is not used; the job gets a
        // port with no listener.
        Pop3JobRecorder run(refusedPort ? closedLocalPort() : server.serverPort());
        // Without the short limit the silent rows would last as long as the job's normal
        // time-outs, and the wait for a second report below would have to outlast those as well.
        run.job.setTimeoutLimit(kShortTimeout);
        run.job.setUuidsList({ "a" });
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run());
        // Neither the watchdog nor the closing connection adds a second report.
        QVERIFY(!run.waitFor([&run] { return run.ends > 1; }, kShortTimeout * 2));
        QCOMPARE(run.events, events);
        // Both errors and "disconnected" are counted, so a normal end reported after the error
        // would show up here too.
        QCOMPARE(run.ends, 1);
        QCOMPARE(run.job.errorMessage(), message);
        // As a is known, b is the first message retrieved and the one the drop cuts off. Its file
        // ends with the blank line after the headers; the body that follows did not come through
        // as a whole and is not in it.
        if (dropInRetr >= 0) {
            // What arrived whole stays for the next fetch to resume.
            QCOMPARE(readFile(Pop3ProtocolManager::receivedFilePath(7, "b")), QByteArray("Subject: b\r\n\r\n"));
        }
    }
};

// Provides an application object without a GUI, so that the tests have the event loop that sockets
// and timers need but no display is required.
QTEST_GUILESS_MAIN(TestPop3ProtocolManager)
#include "tst_pop3protocolmanager.moc"
