/*
 * Checks how the Manager facade stores, de-duplicates and removes mail accounts and copies files
 * into the stored-file tree, using a fake registry and, in one test, a fake POP3 server. init()
 * resets the registry, redirects message boxes into m_boxes, makes a fresh database and then
 * starts the facade. Tests seed and inspect rows through m_db, a second connection beside the
 * facade's own, so they see what was really stored. Account removal runs on another thread; its
 * tests wait for accountRemoved before they look at rows, files and folders.
 */
#include "accounttestutils.h"
#include "accounttypeutils.h"
#include "engine/brevantaccount.h"
#include "engine/manager.h"
#include "eventrecorder.h"
#include "facadetestsupport.h"
#include "fakepop3server.h"
#include "progress.h"
#include "secure/cryptfiledevice.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/serviceconstants.h"
#include "share/tools/controls/dialogseam.h"
#include "testfiles.h"
#include "trywait.h"
#include "utils.h"

#include "fakeregistrysetup.h"
#include "homebridgedescription.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace DbTest;

namespace {
// Taken from the product constant, so the service-domain cases follow it if it changes.
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);
// Must match the facade's own text exactly: the default signature is recognised by its HTML, so a
// change on one side alone breaks the signature tests.
const QString kDefaultSignature
    = QStringLiteral("Sent by BrevantMail. Privacy is an essential element of human liberty. Remind someone.");

// The registry request for one address, used as the key under which setReply() files its answer.
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// An answer that makes checkAccountType() report AccountPro. It names a home-bridge host with
// local port 995 for incoming and 465 for outgoing mail.
QString proReply()
{
    return homeBridgeFindReply(homeBridgeJson({ { "Host", "mail.corp.example" } },
                                   { { "Incoming", QVariantMap { { "LocalPort", 995 } } },
                                       { "Outgoing", QVariantMap { { "LocalPort", 465 } } } }),
        "DEVICE_TYPE=pro, ");
}

// "direction protocol security host:port user password" of each server row, incoming first.
QStringList serverRows(Manager* manager, int profileId)
{
    QStringList result;
    for (const ConnectionSettings& row : manager->connectionSettingsList(profileId)) {
        // The user name and password go into one arg() call, which fills both places in a single
        // pass. With separate calls, a user name containing something like "%7" would be taken for
        // a placeholder.
        result << QStringLiteral("%1 %2 %3 %4:%5 %6 %7")
                      .arg(row.direction())
                      .arg(row.protocol())
                      .arg(row.type())
                      .arg(row.host())
                      .arg(row.port())
                      .arg(row.username(), row.password());
    }
    // Each text starts with the direction number, 0 for incoming and 1 for outgoing, so sorting
    // puts the incoming server first whatever order the rows came in.
    result.sort();
    return result;
}

// A new stored file with the content, written with the current file key.
QString storedFile(const QByteArray& content)
{
    const QString path = newAttachmentPath();
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    // A failed open or a short write gives an empty path instead of the name of a half-written
    // file.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? path : QString();
}

QByteArray readStored(const QString& path)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    // The marker keeps a file that cannot be opened apart from one that is empty, so a comparison
    // with expected content fails visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

Q_DECLARE_METATYPE(QList<QMessageBox::StandardButton>)

class TestManagerAccounts : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<TestDbManager> m_db;
    Manager* m_manager = nullptr;
    // Message boxes requested during the current test, each kept as "title|text".
    QStringList m_boxes;

    int rowCount(const QString& table, int profileId)
    {
        // SQL cannot bind a table name as a value, so it is put into the text; callers pass fixed
        // names.
        return scalar(m_db->db(), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE profile_id = %2").arg(table).arg(profileId))
            .toInt();
    }

private slots:
    void initTestCase() { QVERIFY(useFakeRegistry(m_registry)); }

    void init()
    {
        // An address without a reply of its own gets a server error. The request log is cleared
        // too, because saveBrevantProfile() checks that it stays empty.
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        m_registry.clearRecords();
        m_boxes.clear();
        // Answers each box with Ok at once. A real modal box would stop the test until somebody
        // closed it. Set before the facade starts, so early boxes are caught as well.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_boxes << request.title + QLatin1Char('|') + request.text;
            return QMessageBox::Ok;
        });
        freshDatabase(m_db);
        m_manager = startedManager();
        QVERIFY(m_manager);
    }

    void cleanup()
    {
        // The responder captures this test object, so it is taken out before the rest is torn
        // down.
        DialogSeam::setMessageBoxResponder({});
        delete m_manager;
        m_manager = nullptr;
        m_db.reset();
    }

    void cleanupTestCase() { removeDatabase(); }

    // An address that differs from a stored one only by dots, where dots do not count, is refused.
    void duplicateAddresses_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("refused");
        // At the service domain and at the public web mail host, "john.smith" and "johnsmith"
        // count as one mailbox. At corp.example "a.b" and "ab" stay two accounts, and only the
        // identical address is refused.
        QTest::newRow("service domain, dots") << "john.smith@" + kDomain << "johnsmith@" + kDomain << true;
        QTest::newRow("public web mail, dots") << "a.b.c@gmail.com"
                                               << "abc@gmail.com" << true;
        QTest::newRow("other domain, dots count") << "a.b@corp.example"
                                                  << "ab@corp.example" << false;
        QTest::newRow("same address") << "ab@corp.example"
                                      << "ab@corp.example" << true;
    }
    void duplicateAddresses()
    {
        QFETCH(QString, stored);
        QFETCH(QString, added);
        QFETCH(bool, refused);
        Profile first(stored, QString(), QString(), stored, false, true, 0, 0, 2);
        QVERIFY(m_manager->addProfile(&first));
        // addProfile() writes the new id back into the object, which is why first.id() can name
        // the data folder that must now exist.
        QVERIFY(QDir(getProfileDataDirPath(first.id())).exists());
        QVERIFY(m_boxes.isEmpty());

        Profile second(added, QString(), QString(), added, false, true, 0, 0, 2);
        // A refusal must leave one account and show one box with exactly this text; an accepted
        // address gives two accounts and no box.
        QCOMPARE(m_manager->addProfile(&second), !refused);
        QCOMPARE(m_manager->profilesList().size(), refused ? 1 : 2);
        const QStringList boxes { QStringLiteral("Already exists|Account with this email address already exists in "
                                                 "your accounts list. You can't add this account.") };
        QCOMPARE(m_boxes, refused ? boxes : QStringList());
    }

    // The type the caller got from the registry decides whether a signed-in account is stored;
    // the registry is not asked here (the windows ask it off their thread, with Retry).
    void saveBrevantProfile_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("stored");
        QTest::newRow("mobile") << "phone@" + kDomain << int(AccountMobile) << true;
        QTest::newRow("pro") << "boss@corp.example" << int(AccountPro) << true;
        QTest::newRow("hipaa") << "care@corp.example" << int(AccountHipaa) << true;
        QTest::newRow("outside address") << "someone@corp.example" << int(AccountExternal) << true;
        // The last two types are look-up outcomes and not kinds of account, so nothing may be
        // stored for them. An outside address, by contrast, is a valid kind and is stored.
        QTest::newRow("look-up failed") << "failed@corp.example" << int(AccountLookupFailed) << false;
        QTest::newRow("unregistered service address")
            << "nobody@" + kDomain << int(AccountUnregisteredService) << false;
    }
    void saveBrevantProfile()
    {
        QFETCH(QString, address);
        QFETCH(int, type);
        QFETCH(bool, stored);
        BrevantAccount account(address, QStringLiteral("pass word"));
        account.setFirstName(QStringLiteral("Ann"));
        account.setLastName(QStringLiteral("Lee"));
        account.setPop3Address(QStringLiteral("127.0.0.1"));
        account.setPop3Port(20110);
        account.setSmtpAddress(QStringLiteral("127.0.0.1"));
        account.setSmtpPort(20025);
        QSignalSpy updated(m_manager, &Manager::updateProfile);

        QCOMPARE(m_manager->saveBrevantProfile(&account, AccountType(type)), stored);
        // Stored or refused, the call shows no box and sends no registry request, so telling the
        // user about a refusal is left to the caller.
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(m_registry.requests().isEmpty());
        // An address that is not stored yields an invalid Profile, so isValid() doubles as the
        // check for a refused account.
        const Profile profile = m_manager->profileByEmail(address);
        QCOMPARE(profile.isValid(), stored);
        // A newly stored account must not be announced through updateProfile.
        QCOMPARE(updated.count(), 0);
        if (!stored) {
            QVERIFY(m_manager->profilesList().isEmpty());
            return;
        }
        QCOMPARE(profile.type(), type);
        QCOMPARE(profile.name(), address);
        QCOMPARE(profile.firstName() + ' ' + profile.lastName(), QStringLiteral("Ann Lee"));
        QVERIFY(profile.isBrevantMail());
        QVERIFY(profile.isActiveProfile());
        // The leading numbers are direction, protocol and security: "0 1 1" is the incoming POP3
        // row and "1 0 1" the outgoing SMTP row. The space inside "pass word" shows that the
        // password is stored unaltered.
        QCOMPARE(serverRows(m_manager, profile.id()),
            QStringList({ QStringLiteral("0 1 1 127.0.0.1:20110 %1 pass word").arg(address),
                QStringLiteral("1 0 1 127.0.0.1:20025 %1 pass word").arg(address) }));
        // Storing the first account also creates the default signature and assigns it both to new
        // messages and to replies and forwards.
        const QList<Signature> signatures = m_manager->signaturesList();
        QCOMPARE(signatures.size(), 1);
        QCOMPARE(signatures.first().name(), QStringLiteral("Default Signature"));
        QCOMPARE(signatures.first().html(), kDefaultSignature);
        QCOMPARE(profile.signatureIdNewMessages(), signatures.first().id());
        QCOMPARE(profile.signatureIdRepliesForwards(), signatures.first().id());
    }

    // The outgoing server cannot be stored: neither the account nor its incoming server stays.
    void halfStoredAccountRolledBack()
    {
        // The trigger is part of the database schema, so it also acts on the facade's connection.
        // It aborts the insert of a server row with direction 1, the outgoing one, and lets the
        // incoming row through.
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER refuse_outgoing BEFORE INSERT ON connection_settings "
                                          "WHEN NEW.direction = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
        BrevantAccount account(QStringLiteral("half@corp.example"), QStringLiteral("pass word"));
        account.setPop3Address(QStringLiteral("127.0.0.1"));
        account.setPop3Port(20110);
        account.setSmtpAddress(QStringLiteral("127.0.0.1"));
        account.setSmtpPort(20025);

        // Success is reported only for a complete account: the call returns false, and neither a
        // profile nor a server row may remain.
        QVERIFY(!m_manager->saveBrevantProfile(&account, AccountPro));
        QVERIFY(m_manager->profilesList().isEmpty());
        QCOMPARE(scalar(m_db->db(), QStringLiteral("SELECT count(*) FROM connection_settings")).toInt(), 0);
    }

    // The default signature is found by its text and shared; a second one is never made.
    void defaultSignatureIsShared()
    {
        Signature mine(QStringLiteral("Mine"), QStringLiteral("<b>me</b>"));
        // It has the default text under another name, so a search by name would miss it and add a
        // third signature.
        Signature existing(QStringLiteral("Renamed"), kDefaultSignature);
        QVERIFY(m_manager->addSignature(&mine) && m_manager->addSignature(&existing));
        for (const QString& address : { QStringLiteral("one@corp.example"), QStringLiteral("two@corp.example") }) {
            BrevantAccount account(address, QStringLiteral("pw"));
            account.setPop3Address(QStringLiteral("127.0.0.1"));
            account.setSmtpAddress(QStringLiteral("127.0.0.1"));
            QVERIFY(m_manager->saveBrevantProfile(&account, AccountExternal));
            QCOMPARE(m_manager->profileByEmail(address).signatureIdNewMessages(), existing.id());
        }
        // Still the two signatures added above, after two accounts have been stored.
        QCOMPARE(m_manager->signaturesList().size(), 2);
    }

    // The greeting goes from the account to itself and is handed to the sender.
    void greetingMessage()
    {
        const QString address = QStringLiteral("greet@corp.example");
        const int account = addAccount(*m_db, address);
        EventRecorder tap({ &MessageSentEvent::staticMetaObject });
        m_manager->sendGreetingMessage(account);
        // No account has this id, so the call must publish nothing; the single recorded event
        // belongs to the first call.
        m_manager->sendGreetingMessage(account + 1);
        QVERIFY(tap.flush());
        QCOMPARE(tap.events().size(), 1);
        // The message id is cut out of the event text: "MessageSentEvent p=1 e=5" gives 5. The
        // next line rebuilds the whole text with it, so an unreadable id would not pass unnoticed.
        const int emailId = tap.events().first().section(QStringLiteral("e="), 1).toInt();
        QCOMPARE(tap.events().first(), QStringLiteral("MessageSentEvent p=%1 e=%2").arg(account).arg(emailId));
        const Email greeting = m_manager->email(emailId);
        QCOMPARE(greeting.fromAddress(), address);
        QCOMPARE(greeting.subject(), QStringLiteral("Greeting Email"));
        QCOMPARE(greeting.emailText(), QStringLiteral("Hi from Brevant Mail Client!"));
        // The message id ends in the service domain although the sender's address is at
        // corp.example.
        QVERIFY(greeting.messageId().endsWith('@' + kDomain));
        const QList<Address> to = m_manager->addressesList(emailId);
        QCOMPARE(to.size(), 1);
        QCOMPARE(to.first().address(), address);
        QCOMPARE(to.first().type(), Address::To);

        // The sent event was published for a message that is already stored, so a public key can
        // be attached to it by its id.
        QVERIFY(m_manager->addPublicKey("-----BEGIN PUBLIC KEY-----", emailId));
        QCOMPARE(m_db->publicKeyList(emailId).size(), 1);
    }

    // The engine's removal, on its own thread, stops the account's work, removes its rows, files and
    // folder, its record included, drops its home-bridge access and its cached type; other accounts
    // keep theirs; a missing file is no failure. An account that is gone is not removed again.
    void removeProfile()
    {
        const QString address = QStringLiteral("gone@corp.example");
        m_registry.setReply(findLine(address), proReply());
        // Besides checking the reply, this call puts the type into the cache, which the end of the
        // test needs in order to see the entry dropped.
        QCOMPARE(checkAccountType(address), AccountPro);
        const int account = addAccount(*m_db, address, true, true, int(AccountPro));
        const int kept = addAccount(*m_db, QStringLiteral("kept@corp.example"));
        QSignalSpy connected(m_manager, &Manager::hbConnected);
        QSignalSpy states(m_manager, &Manager::hbStateChanged);
        m_manager->requestHbConnection(address);
        QVERIFY(states.wait(kTryWaitMs));
        // The access object is a child of the facade. A QPointer turns null when its object is
        // deleted, so the removal can be observed without touching freed memory.
        QPointer<HBAccessManager> access = m_manager->findChild<HBAccessManager*>();
        QVERIFY(access);

        const int outbox = insertEmail(*m_db, account, Outbox);
        const int inbox = insertEmail(*m_db, account, Inbox);
        const int keptMessage = insertEmail(*m_db, kept, Inbox);
        const QString present = storedFile("attached");
        const QString missing = storedFile("gone already");
        const QString keptFile = storedFile("kept");
        // The attachment row for this file is still added below, so the removal meets a row whose
        // file is already gone and must still succeed.
        QVERIFY(QFile::remove(missing));
        Attachment first(outbox, storedFileRelativePath(present), QStringLiteral("a.txt"), Attachment::Regular, true);
        Attachment second(inbox, storedFileRelativePath(missing), QStringLiteral("b.txt"), Attachment::Regular, true);
        Attachment third(
            keptMessage, storedFileRelativePath(keptFile), QStringLiteral("c.txt"), Attachment::Regular, true);
        QVERIFY(m_db->addAttachment(&first) && m_db->addAttachment(&second) && m_db->addAttachment(&third));
        createProfileDirPath(account);
        // A raw message file in the account's own folder, named by the uuid row below. It is not
        // in the attachment tree, so it tests the removal of the folder's content.
        const QString mimeFile = getProfileDataDirPath(account) + QStringLiteral("in_kept");
        QVERIFY(writeFile(mimeFile, "undecryptable"));
        Uuid failed(account, 0, QStringLiteral("u1"), true, QStringLiteral("in_kept"));
        QVERIFY(m_db->addUuid(&failed));
        CustomFolder folder(account, QStringLiteral("Projects"));
        OtherSettings settings(account, true, 14, true);
        ConnectionSettings server(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming, QStringLiteral("h"),
            1, address, QStringLiteral("p"), ConnectionSettings::SslTls);
        QVERIFY(m_db->addCustomFolder(&folder) && m_db->addOtherSettings(&settings)
            && m_db->addConnectionSettings(&server));
        // Read after the type look-up and the home-bridge request, so that the last look-up can be
        // counted as exactly one more.
        const int requestsBefore = m_registry.requests().size();

        EventRecorder tap({ &StopMessageReceivedEvent::staticMetaObject, &StopMessageSentEvent::staticMetaObject,
            &StopMessageDecryptedEvent::staticMetaObject });
        QSignalSpy removed(m_manager, &Manager::accountRemoved);
        m_manager->removeAccount(account);
        QVERIFY(removed.wait(kTryWaitMs));
        QCOMPARE(removed.takeFirst(), QVariantList({ account, true }));

        // The access object may be deleted a little after accountRemoved arrives, hence the wait.
        // Dropping it must not emit another state change, so the count stays at one.
        QTRY_VERIFY(access.isNull());
        QCOMPARE(states.count(), 1);
        QVERIFY(tap.flush());
        // Order and repeats both count here: the stops for receiving and decrypting come twice,
        // and the stop for sending once. Its ids hold the Outbox message and not the Inbox one.
        QCOMPARE(tap.events(),
            QStringList({ QStringLiteral("StopMessageReceivedEvent p=%1").arg(account),
                QStringLiteral("StopMessageDecryptedEvent p=%1").arg(account),
                QStringLiteral("StopMessageReceivedEvent p=%1").arg(account),
                QStringLiteral("StopMessageSentEvent p=%1 ids=%2").arg(account).arg(outbox),
                QStringLiteral("StopMessageDecryptedEvent p=%1").arg(account) }));
        // profile_removal holds the record of the removal itself, which must also be gone once the
        // removal has ended.
        for (const char* table :
            { "email", "uuid", "custom_folder", "other_settings", "connection_settings", "profile_removal" }) {
            QCOMPARE(rowCount(QLatin1String(table), account), 0);
        }
        QVERIFY(!m_manager->profile(account).isValid());
        QVERIFY(!QFile::exists(present));
        QVERIFY(!QDir(getProfileDataDirPath(account)).exists());
        QCOMPARE(rowCount(QStringLiteral("email"), kept), 1);
        QVERIFY(QFile::exists(keptFile));
        // The type is asked again: its cache entry went with the account.
        QCOMPARE(checkAccountType(address), AccountPro);
        QCOMPARE(m_registry.requests().size(), requestsBefore + 1);

        // A second request for the same id still gets its signal, now with false, so a waiting
        // caller is not left hanging. takeFirst() emptied the spy earlier, so this entry is the
        // new one.
        m_manager->removeAccount(account);
        QVERIFY(removed.wait(kTryWaitMs));
        QCOMPARE(removed.takeFirst(), QVariantList({ account, false }));
        QCOMPARE(connected.count(), 0);
    }

    // Removed while its fetch has messages waiting for the store: the removal waits for them
    // (stored or dropped) before it lists the account's files, so afterwards nothing of the
    // account is left, neither in the database file nor in the data folder.
    void removalWaitsForHandedOverMessages()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        const int account = addAccount(*m_db, QStringLiteral("racing@corp.example"));
        ConnectionSettings incoming(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("joe"), QStringLiteral("pw"),
            ConnectionSettings::Plain);
        QVERIFY(m_db->addConnectionSettings(&incoming));
        // Each message has a body, an attachment and "race" in several fields, so that leftovers
        // in any of these places can be found by one search of the dump.
        for (int i = 1; i <= 3; ++i) {
            server.addMessage("race-" + QByteArray::number(i),
                "From: Racer <racer@sender.example>\r\nTo: racing@corp.example\r\nSubject: Racemarker "
                    + QByteArray::number(i)
                    + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nRacebody\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Disposition: attachment; filename=race.bin\r\n\r\nRacefile\r\n--b--\r\n");
        }
        // Files left by earlier tests would spoil the counts below, which expect three files and
        // later none.
        QDir(filesDirPath()).removeRecursively();
        const auto storedFiles = [] {
            QStringList files;
            QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                files << it.next();
            }
            return files;
        };

        // Every store waits while this thread holds the database; the fetch hands all three over.
        QSignalSpy started(m_manager->profileProgress(account), &Progress::incomingStarted);
        // The progress record is requested and watched before the fetch is ordered, so the started
        // signal cannot slip by. The transaction is opened after that signal, once the fetch is
        // under way.
        m_manager->updateMailbox(account);
        QVERIFY(started.wait(kTryWaitMs));
        QVERIFY(m_db->beginTransaction());
        // QUIT shows that the mail session is over, and three attachment files show that each
        // message has been taken apart, while the open transaction still holds back their rows.
        QTRY_VERIFY(server.received().contains("QUIT"));
        QTRY_COMPARE(storedFiles().size(), 3);
        QSignalSpy removed(m_manager, &Manager::accountRemoved);
        // The order is the point of the test: the removal is requested while the stores are still
        // blocked, and the rollback then lets both go on. Rolling back first could let the stores
        // finish before the removal begins.
        m_manager->removeAccount(account);
        m_db->rollbackTransaction();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 20000);
        QCOMPARE(removed.first(), QVariantList({ account, true }));

        // The only account of the file: its tables are empty.
        for (const char* table : { "email", "address", "attachment", "uuid", "connection_settings", "profile" }) {
            QCOMPARE(
                scalar(m_db->db(), QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        }
        // A removal that listed the files too early would leave here the attachments of messages
        // stored after that listing.
        QCOMPARE(storedFiles(), QStringList());
        QVERIFY(!QDir(getProfileDataDirPath(account)).exists());
        // The whole file, through the shell: no text of the messages (the search index's kept
        // texts included). The collected addresses outlive the account.
        const QStringList dump = runCli(databasePath(), QString(), QStringLiteral(".dump"));
        // A failed or empty dump would pass the search below without testing anything, so a
        // minimum number of lines is required.
        QVERIFY(dump.size() > 10);
        // Matches insert lines for the contact table with or without quotes round its name; those
        // lines may keep the sender's address.
        const QRegularExpression elsewhere(QStringLiteral("^INSERT INTO \"?contact\"? "));
        for (const QString& line : dump) {
            // Ignoring case, "race" finds Racemarker, Racebody, Racefile, race.bin and the
            // sender's address. The offending line is printed when the check fails.
            QVERIFY2(!line.contains(QLatin1String("race"), Qt::CaseInsensitive) || elsewhere.match(line).hasMatch(),
                qPrintable(line));
        }
    }

    // A plain file is encrypted into the stored-file tree; a stored file is copied as it is.
    void copyFiles_data()
    {
        QTest::addColumn<QByteArray>("fileKey");
        QTest::addColumn<bool>("sourceStored");
        QTest::newRow("plain file, key set: encrypted") << QByteArray("file key") << false;
        QTest::newRow("stored file, key set: unchanged") << QByteArray("file key") << true;
        QTest::newRow("no key: plain copy") << QByteArray() << false;
    }
    void copyFiles()
    {
        QFETCH(QByteArray, fileKey);
        QFETCH(bool, sourceStored);
        // Stored files under their own key, as in the run after a password change; the database
        // keeps its open connection.
        PasswordKeeper* keeper = PasswordKeeper::instance();
        // The file key is set as the previous password and the current one is left empty;
        // usePreviousKey() then selects the former when there is a key. storedFile() and
        // readStored() ask the keeper on each call, so they follow this switch.
        keeper->setPrevPassword(fileKey);
        keeper->setUserPassword(QByteArray());
        keeper->usePreviousKey(!fileKey.isEmpty());
        // 22 bytes repeated 60000 times make 1,320,000 bytes, so the copy is tried on more than a
        // small file.
        const QByteArray content = QByteArray("line of an attachment\n").repeated(60000);
        QString source = QDir::current().filePath(QStringLiteral("picked.txt"));
        if (sourceStored) {
            // Written after the key switch above, so the source is encrypted with the same key
            // that readStored() uses later.
            source = storedFile(content);
        } else {
            QVERIFY(writeFile(source, content));
        }

        bool ok = false;
        const QString copy = m_manager->copyFiles(source, &ok);
        QVERIFY(ok);
        QVERIFY(isStoredFileRelativePath(storedFileRelativePath(copy)));
        QCOMPARE(readStored(copy), content);
        const bool encrypted = !fileKey.isEmpty();
        // readFile() returns the raw bytes, which equal the content only when there is no key,
        // whereas readStored() returns the content in each case.
        QCOMPARE(readFile(copy) == content, !encrypted);
        if (sourceStored) {
            // The raw bytes are compared, so a stored source has to arrive exactly as it was and
            // not as a new encryption of the same text.
            QCOMPARE(readFile(copy), readFile(source));
        }
        // Readable and writable by the owner alone, with or without encryption.
        QCOMPARE(unixMode(copy), 0600);

        // ok is still true from the first copy, so the failing call has to set it to false itself.
        m_manager->copyFiles(QDir::current().filePath(QStringLiteral("no such file")), &ok);
        QVERIFY(!ok);
    }
};

QTEST_MAIN(TestManagerAccounts)
#include "tst_manager_accounts.moc"
