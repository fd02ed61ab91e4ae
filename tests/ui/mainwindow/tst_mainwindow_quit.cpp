#include "bulkemails.h"
#include "emailfixture.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "mainwindowstart.h"
#include "pausingproxy.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/inisettings.h"
#include "testfiles.h"
#include "testshard.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/mainwindow/mainwindow.h"
#include "unansweredlistener.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace DbTest;

namespace {
const QByteArray kOld = "old secret";
const QByteArray kNew = "new secret";
const QString kQuitQuestion = QStringLiteral("Are you sure you want to close BrevantMail Client?");
const QString kDraftQuestion = QStringLiteral("The message hasn't been sent. Do you want to save it as a draft?");
const QString kStaysOpen = QStringLiteral("The message could not be saved as a draft, so the window stays open.");
const QString kImportQuestion
    = QStringLiteral("Importing is not completed yet. Are you sure to stop and close this wizard?");
// The first line of the removal's question: the runner's lines end at a line break.
const QString kRemovalQuestion = QStringLiteral("Are you sure you want to delete selected account permanently?");
// Large enough that each step of the start's migration takes seconds in the sanitizer build:
// building the conversation lists, updating a store of the previous release (its search index
// too), re-keying.
const int kLargeStore = 5000;
const int kUpdatedStore = 1500;
const int kRekeyedStore = 2500;
// Waits only a failing run takes in full: a sanitizer build over a large store on a loaded machine.
const int kStartMs = 180000;
// How long the end may take, from the signal or the quit to the process gone.
const int kEndMs = 30000;
// A registry look-up that held the end would hold it until its connect gives up, 30 s after it
// began (Qt's own limit for a connect); the end itself takes well under 2 s.
const int kEndBesideLookUpMs = 15000;

// The client in a process of its own (quitrunner), and what it said so far, line by line.
class ClientProcess
{
public:
    ~ClientProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start(int account, const QStringList& options = QStringList())
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(BREVANT_QUIT_RUNNER), QStringList { QString::number(account) } + options);
    }
    pid_t pid() const { return pid_t(m_process.processId()); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QStringList said()
    {
        // Whole lines only: a read may end inside one, whose rest comes with the next read.
        m_partial += m_process.readAllStandardOutput();
        const int end = m_partial.lastIndexOf('\n') + 1;
        const QStringList lines
            = QString::fromUtf8(m_partial.left(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_partial.remove(0, end);
        // Not the log configuration's own words.
        for (const QString& line : lines) {
            if (!line.startsWith(QLatin1String("LOG - "))) {
                m_said << line;
            }
        }
        return m_said;
    }
    // False at once when the process ends without the line.
    bool waitFor(const QByteArray& line, int msec)
    {
        const QString wanted = QString::fromUtf8(line);
        return TryWait::until(
                   [&] { return said().contains(wanted) || m_process.state() == QProcess::NotRunning; }, msec)
            && said().contains(wanted);
    }
    void send(const QByteArray& command) { m_process.write(command + '\n'); }
    // Sends a command and waits for its answer.
    bool command(const QByteArray& command, const QByteArray& answer)
    {
        send(command);
        return waitFor(answer, kEndMs);
    }
    bool waitForEnd(int msec)
    {
        const bool ended = TryWait::until([&] { return m_process.state() == QProcess::NotRunning; }, msec);
        said();
        return ended;
    }
    // Ended by itself within the bound, normally and with code 0, after the window and the engine.
    bool endedByItself()
    {
        if (!waitForEnd(kEndMs)) {
            qWarning() << "still running:" << said();
            return false;
        }
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0 || !m_said.contains("quitting")
            || !m_said.contains("ended")) {
            qWarning() << "ended" << m_process.exitStatus() << m_process.exitCode() << m_said;
            return false;
        }
        return true;
    }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Asks the window what it shows ("show") until it shows `expected`.
    bool showsAtLast(const QString& expected)
    {
        const QString prefix = QStringLiteral("shown ");
        const auto answers = [&] { return said().filter(QRegularExpression(QLatin1Char('^') + prefix)); };
        QString last;
        const bool came = TryWait::until(
            [&] {
                const int asked = answers().size();
                send("show");
                if (!TryWait::until([&] { return answers().size() > asked; }, kEndMs)) {
                    return false;
                }
                last = answers().last().mid(prefix.size());
                return last == expected;
            },
            kEndMs);
        if (!came) {
            qWarning() << "shown:" << last;
        }
        return came;
    }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_said;
};

// A letter a compose row writes, and what is stored of it: its address rows (address, alias,
// kind) in the order typed.
struct Letter
{
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString text;
    // The attached file, in the test's folder; deleted after it was attached, before the end.
    QString file;
    bool deleted;
    QStringList rows;
    // The To line a reopened draft shows, when it is not `to` as typed.
    QString reopenedTo = QString();
    // How its window opens, when not for the account (see quitrunner's compose).
    QString opener = QString();
};

// One letter whole; one with recipients the client cannot send to yet (a name still waiting for
// its address, an address half typed, one with letters the client cannot send to) and no subject,
// begun from the address book; one whose attached file is deleted before the end, without text;
// one to display names that look like addresses or hold a comma, kept with the addresses in their
// angle brackets (and shown with a name holding "@" in quotes), begun from a mail link. Windows
// opened for no account in particular have the first account as their sender.
const QList<Letter> kLetters {
    { "Ann <ann@example.org>", "", "", "Before the end", "Written when the session ended", "minutes.txt", false,
        { "ann@example.org|Ann|0" } },
    { "Ann <ann@example.org>, bob", "jörg@bücher.example", "bob@exa", "", "Still typing", "", false,
        { "ann@example.org|Ann|0", "|bob|0", "|jörg@bücher.example|1", "|bob@exa|2" }, QString(), "book" },
    { "Carl <carl@example.org>, Bob Smith", "", "", "Deleted file", "", "notes.txt", true,
        { "carl@example.org|Carl|0", "|Bob Smith|0" } },
    { "bob@x.example <carol@example.org>, \"ann@old.example\" <ann@new.example>", "\"Smith, Ann\" <ann@example.org>",
        "", "Names like addresses", "Addressed by name", "", false,
        { "carol@example.org|bob@x.example|0", "ann@new.example|ann@old.example|0", "ann@example.org|Smith, Ann|1" },
        "\"bob@x.example\" <carol@example.org>, \"ann@old.example\" <ann@new.example>", "link" },
};

QByteArray fileContent(const Letter& letter)
{
    return "Attached to " + letter.subject.toUtf8() + "\n";
}

// The letters' files written anew, the compose commands that attach them.
QList<QByteArray> composeCommands()
{
    QList<QByteArray> commands;
    for (const Letter& letter : kLetters) {
        const QString file = letter.file.isEmpty() ? QString() : QDir::current().filePath(letter.file);
        if (!file.isEmpty() && !writeFile(file, fileContent(letter))) {
            return {};
        }
        commands << "compose "
                + QStringList { letter.to, letter.cc, letter.bcc, letter.subject, letter.text, file, letter.opener }
                      .join(QLatin1Char('\t'))
                      .toUtf8();
    }
    return commands;
}

// The password flags of settings.ini: none asked or saved, or the saved one after a change.
void writePasswordFlags(bool saved)
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    settings.setValue(QStringLiteral("ask_password"), false);
    settings.setValue(QStringLiteral("save_password"), saved);
    settings.setValue(QStringLiteral("password_changed"), saved);
    settings.setValue(QStringLiteral("first_start"), false);
    settings.sync();
}

// No data, no keys, no checker, no flags: each start of a row begins from nothing.
void clearData()
{
    QDir(brevantDataDirPath()).removeRecursively();
    QDir(keyStoreDirPath()).removeRecursively();
    QFile::remove(PasswordKeeper::checkerFilePath());
    QFile::remove(configFilePath(QStringLiteral("settings.ini")));
}

// A copy of a folder's tree, with each file's and folder's permissions (the data folders are the
// owner's only).
bool copyTree(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    if (!QDir().mkpath(to) || !QFile::setPermissions(to, source.permissions())) {
        return false;
    }
    const QDir dir(from);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

// What clearData() removes, kept under `folder` (save) or put back from there (restore): a store
// costs seconds to fill in the sanitizer build, and each row of a kind starts from the same one.
bool copyData(const QString& folder, bool save)
{
    const QString checker = PasswordKeeper::checkerFilePath();
    const QString settings = configFilePath(QStringLiteral("settings.ini"));
    const QList<QPair<QString, QString>> parts { { brevantDataDirPath(), QStringLiteral("data") },
        { keyStoreDirPath(), QStringLiteral("keys") }, { checker, QStringLiteral("checker") },
        { settings, QStringLiteral("settings.ini") } };
    for (const auto& part : parts) {
        const QString kept = QDir(folder).filePath(part.second);
        const QString from = save ? part.first : kept;
        const QString to = save ? kept : part.first;
        const QFileInfo info(from);
        if (info.isDir()) {
            QDir(to).removeRecursively();
            if (!copyTree(from, to)) {
                return false;
            }
        } else if (info.exists()) {
            QFile::remove(to);
            if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to)) {
                return false;
            }
        }
    }
    return true;
}

// An account to remove, with many messages, some of them with files in the stored-file tree,
// and received files in its data folder; another account keeps its own.
struct Removal
{
    int account = 0;
    int kept = 0;
    QStringList files;
    QString keptKeys;
};

// A file written into a folder made for it.
bool writeNewFile(const QString& path, const QByteArray& content)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, content);
}

bool fillRemoval(Removal* removal)
{
    std::unique_ptr<TestDbManager> db = freshDatabase();
    removal->kept = addAccount(*db, QStringLiteral("kept@example.org"));
    removal->account = addAccount(*db, QStringLiteral("removed@example.org"));
    Email kept = EmailFixture::message(Inbox, QStringLiteral("kept"), 0, removal->kept);
    if (removal->kept <= 0 || removal->account <= 0 || !db->addEmail(&kept)
        || !fillEmails(*db, 1000, removal->account)) {
        return false;
    }
    const QList<int> ids = db->emailIds(removal->account);
    for (int i = 0; i < 100; ++i) {
        const QString path = newAttachmentPath();
        Attachment attachment(
            ids.at(i * 10), storedFileRelativePath(path), QStringLiteral("a.bin"), Attachment::Regular, true);
        if (!writeNewFile(path, "attached " + QByteArray::number(i)) || !db->addAttachment(&attachment)) {
            return false;
        }
        removal->files << path;
    }
    for (const char* name : { "in_1", "in_1_dec", "content_1" }) {
        removal->files << getProfileDataDirPath(removal->account) + QLatin1String(name);
        if (!writeNewFile(removal->files.last(), "received")) {
            return false;
        }
    }
    // The keys of each account, and a copy kept of the removed one's file when it was damaged.
    const QString keys = QDir(keyStoreDirPath()).filePath(QStringLiteral("removed_at_example_org.kst"));
    removal->files << keys << keys + QStringLiteral(".damaged");
    removal->keptKeys = QDir(keyStoreDirPath()).filePath(QStringLiteral("kept_at_example_org.kst"));
    for (const QString& file : { keys, keys + QStringLiteral(".damaged"), removal->keptKeys }) {
        if (!writeNewFile(file, "<keystore/>")) {
            return false;
        }
    }
    ConnectionSettings incoming(removal->account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QStringLiteral("127.0.0.1"), 1, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
    OtherSettings settings(removal->account, false, 14, true);
    CustomFolder folder(removal->account, QStringLiteral("Projects"));
    // As a store the client has used: its conversation lists and search index are complete.
    return db->addConnectionSettings(&incoming) && db->addOtherSettings(&settings) && db->addCustomFolder(&folder)
        && db->followConversations() && completeSearchIndex(*db, 1000);
}

// Empty when nothing of the removed account is left and the other one keeps its message;
// else what is left.
QStringList leftOf(const Removal& removal)
{
    TestDbManager db;
    QStringList left;
    for (const char* table :
        { "email", "uuid", "custom_folder", "other_settings", "connection_settings", "profile_removal" }) {
        const QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE profile_id = %2");
        const QString count = rows(db, sql.arg(QLatin1String(table)).arg(removal.account)).value(0);
        if (count != QLatin1String("0")) {
            left << QStringLiteral("%1: %2 rows").arg(QLatin1String(table), count);
        }
    }
    if (db.profile(removal.account).isValid()) {
        left << QStringLiteral("the account's row");
    }
    // The other account's message has neither.
    for (const char* table : { "attachment", "address" }) {
        if (rows(db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).value(0)
            != QLatin1String("0")) {
            left << QStringLiteral("%1 rows").arg(QLatin1String(table));
        }
    }
    if (QDir(getProfileDataDirPath(removal.account)).exists()) {
        left << QStringLiteral("the account's folder");
    }
    for (const QString& file : removal.files) {
        if (QFile::exists(file)) {
            left << file;
        }
    }
    if (rows(db, QStringLiteral("SELECT subject FROM email WHERE profile_id = %1").arg(removal.kept))
        != QStringList { QStringLiteral("kept") }) {
        left << QStringLiteral("the other account lost its message");
    }
    if (!QFile::exists(removal.keptKeys)) {
        left << QStringLiteral("the other account lost its keys");
    }
    return left;
}
} // namespace

// A quit skips no step the user asked for: the folder changes still queued are made before the
// window goes, and what an emptied Trash leaves to do (the server's copies, the rows and files)
// the next start finishes. Every way out ends the client's process at any moment: its Quit, its
// close button, and SIGTERM (a logout, a shutdown), SIGHUP and SIGINT, which end it as Quit does,
// without a question. An account's removal cut off by any end (a kill too) is finished by the
// next start.
class TestMainWindowQuit : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    // The stores made so far, by kind, each in a folder of its own.
    QTemporaryDir m_stores;
    QHash<QString, int> m_madeStores;
    Removal m_madeRemoval;

    // Puts back the store of `kind` made earlier, else makes it with `make` (which returns the
    // account's id) and keeps a copy; the account's id.
    template<typename Make>
    int reusedStore(const QString& kind, Make make)
    {
        const QString folder = m_stores.filePath(QString::number(qHash(kind)));
        if (m_madeStores.contains(kind)) {
            clearData();
            return copyData(folder, false) ? m_madeStores.value(kind) : 0;
        }
        const int account = make();
        if (account <= 0 || !copyData(folder, true)) {
            return 0;
        }
        m_madeStores.insert(kind, account);
        return account;
    }

    bool trigger(int account, int folder, const QString& text)
    {
        return triggerFolderEntry(m_window.data(), m_window->profileItem(account)->child(folder - 1), text);
    }

    // The registry the child process asks, started once (the window's tests may have started it).
    bool useRegistry()
    {
        return (m_registry.port() != 0 || m_registry.start())
            && m_registry.writeConfig(QDir::current().filePath(QStringLiteral("config.cfg")));
    }

    // One account with two read messages in its Inbox, no password; the account's id.
    int smallStore()
    {
        clearData();
        std::unique_ptr<TestDbManager> db = freshDatabase();
        const int account = addAccount(*db, QStringLiteral("signal@example.org"));
        for (const char* subject : { "m1", "m2" }) {
            Email email = EmailFixture::message(Inbox, QLatin1String(subject), 0, account);
            email.setRead(true);
            if (!db->addEmail(&email)) {
                return 0;
            }
        }
        writePasswordFlags(false);
        return useRegistry() ? account : 0;
    }

    // The accounts of a removal, no password; the id of the account kept.
    int removalStore(Removal* removal)
    {
        const int kept = reusedStore(QStringLiteral("removal"), [this] {
            clearData();
            if (!fillRemoval(&m_madeRemoval)) {
                return 0;
            }
            writePasswordFlags(false);
            return m_madeRemoval.kept;
        });
        *removal = m_madeRemoval;
        return kept > 0 && useRegistry() ? kept : 0;
    }

    // One account whose type the registry could not tell, which the start asks again, and a
    // registry whose host never answers a connect (it drops every packet); the account's id.
    int lookUpStore(UnansweredListener* unanswered)
    {
        clearData();
        std::unique_ptr<TestDbManager> db = freshDatabase();
        const int account = addAccount(*db, QStringLiteral("looked-up@example.org"), false, true, AccountLookupFailed);
        writePasswordFlags(false);
        if (!useRegistry() || !unanswered->start()) {
            return 0;
        }
        QSettings config(QDir::current().filePath(QStringLiteral("config.cfg")), QSettings::IniFormat);
        config.setValue(QStringLiteral("Main/registry_port"), unanswered->port());
        config.sync();
        return config.status() == QSettings::NoError ? account : 0;
    }

    // A store of `count` messages written by another program (the stock shell, an older release),
    // whose conversation lists the start builds: `previous` makes it a store of the previous
    // release, which the start also updates; a non-empty `password` keys it, and the start re-keys
    // it under kNew, saved as after a change of the application password.
    int largeStore(int count, bool previous, const QByteArray& password)
    {
        const QString kind = QStringLiteral("large %1 %2 %3").arg(count).arg(previous).arg(QString::fromUtf8(password));
        const int account = reusedStore(kind, [&] { return makeLargeStore(count, previous, password); });
        return account > 0 && useRegistry() ? account : 0;
    }

    int makeLargeStore(int count, bool previous, const QByteArray& password)
    {
        clearData();
        int account = 0;
        setPasswords(QByteArray(), password);
        {
            TestDbManager db;
            account = db.initDb() ? addAccount(db, QStringLiteral("one@example.org")) : 0;
            // The rows name no stored file: their files have no part here.
            if (account == 0 || !fillEmailsBySql(db, count, account)
                || !db.exec(QStringLiteral("DELETE FROM attachment"))) {
                return 0;
            }
        }
        setPasswords(QByteArray(), QByteArray());
        if (previous && !makePreviousRelease(Connection(databasePath(), QString::fromUtf8(password))).isEmpty()) {
            return 0;
        }
        if (!password.isEmpty()) {
            // As the password dialog leaves a change: the new password with the previous one.
            PasswordKeeper keeper;
            keeper.setUserPassword(password);
            keeper.makePrev();
            keeper.setUserPassword(kNew);
            if (!keeper.savePassword()) {
                return 0;
            }
        }
        writePasswordFlags(!password.isEmpty());
        return account;
    }

    // Each letter the compose windows held is a draft of the account, whole: recipients as typed,
    // subject, text and attached file, also the one deleted since it was attached.
    void checkDrafts(int account)
    {
        TestDbManager db;
        const QStringList drafts = rows(db,
            QStringLiteral("SELECT id, ifnull(subject, ''), email_text FROM email WHERE type = 3 AND profile_id = %1")
                .arg(account));
        QCOMPARE(drafts.size(), kLetters.size());
        for (const Letter& letter : kLetters) {
            const QStringList matching = drafts.filter(QRegularExpression(
                QStringLiteral("^\\d+\\|%1\\|").arg(QRegularExpression::escape(letter.subject))));
            QCOMPARE(matching.size(), 1);
            const int id = matching.first().section(QLatin1Char('|'), 0, 0).toInt();
            QVERIFY(matching.first().section(QLatin1Char('|'), 2).contains(letter.text));
            QCOMPARE(rows(db,
                         QStringLiteral("SELECT address, alias, type FROM address WHERE email_id = %1 ORDER BY type, id")
                             .arg(id)),
                letter.rows);
            const QList<Attachment> files = db.attachmentsList(id, Attachment::Regular);
            QCOMPARE(files.size(), letter.file.isEmpty() ? 0 : 1);
            if (!files.isEmpty()) {
                QCOMPARE(files.first().name(), letter.file);
                CryptFileDevice stored(
                    getAttachmentAbsolutePath(files.first().relativeFilePath()), QByteArray(), QByteArray());
                QVERIFY(stored.open(QIODevice::ReadOnly));
                QCOMPARE(stored.readAll(), fileContent(letter));
            }
        }
    }

    // Every draft reopened by the client shows its letter as it was typed.
    static void checkReopened(ClientProcess& client)
    {
        client.send("drafts");
        const auto shown = [&] { return client.said().filter(QRegularExpression(QStringLiteral("^draft "))); };
        QVERIFY(TryWait::until([&] { return shown().size() >= kLetters.size(); }, kEndMs));
        QStringList expected;
        for (const Letter& letter : kLetters) {
            const QString to = letter.reopenedTo.isEmpty() ? letter.to : letter.reopenedTo;
            expected << QStringLiteral("draft ")
                    + QStringList { to, letter.cc, letter.bcc, letter.subject, letter.text, letter.file }.join(
                        QLatin1Char('|'));
        }
        expected.sort();
        QStringList seen = shown();
        seen.sort();
        QCOMPARE(seen, expected);
    }

    // The client, in a process of its own, is ended at the row's moment of its start or its work
    // by the row's way out. The process ends by itself, with code 0, within the bound; a signal
    // asks no question and answers none; what was cut off is left whole, and the next start
    // finishes it and finds the data under the right password, the letter in Drafts with its
    // recipient, text and attachment, and the change queued before the end stored; of an account
    // whose removal was cut off (a kill too), nothing is left.
    void endAtMoment()
    {
        QFETCH(QString, moment);
        QFETCH(QString, way);
        const bool composing = moment == QLatin1String("compose");
        const bool removing = moment == QLatin1String("removal");
        const bool importing = moment == QLatin1String("import");
        const bool migrating = !composing && !removing && !importing;
        Removal removal;
        int account = 0;
        QStringList arguments;
        if (moment == QLatin1String("conversations")) {
            account = largeStore(kLargeStore, false, QByteArray());
        } else if (moment == QLatin1String("update")) {
            account = largeStore(kUpdatedStore, true, QByteArray());
        } else if (moment == QLatin1String("rekey")) {
            account = largeStore(kRekeyedStore, false, kOld);
        } else if (removing) {
            account = removalStore(&removal);
        } else {
            account = smallStore();
        }
        QVERIFY(account > 0);
        const int stored = moment == QLatin1String("update") ? kUpdatedStore
            : moment == QLatin1String("rekey")               ? kRekeyedStore
                                                             : kLargeStore;
        if (migrating) {
            arguments << QStringLiteral("--hold=") + moment;
        }
        if (way.contains(QLatin1String("held quit question"))) {
            arguments << QStringLiteral("--hold-box=") + kQuitQuestion;
        } else if (way.contains(QLatin1String("held draft question"))) {
            arguments << QStringLiteral("--hold-box=") + kDraftQuestion;
        }
        // The server a messages import reads, behind a relay that holds the fourth message.
        FakePop3Server server;
        std::unique_ptr<PausingProxy> proxy;
        if (importing) {
            const QByteArray body = QByteArray(4000, 'x') + "\r\n";
            for (int i = 1; i <= 8; ++i) {
                server.addMessage("imp-" + QByteArray::number(i), "Subject: imp\r\n\r\n" + body);
            }
            QVERIFY(server.start());
            proxy.reset(new PausingProxy(server.serverPort()));
            QVERIFY(proxy->start());
            proxy->pauseAfter(PausingProxy::ToClient, 3 * body.size() + 1200);
        }

        ClientProcess client;
        client.start(account, arguments);
        // The questions the client asks (answered Yes) or holds open until the end.
        QStringList questions;
        if (migrating) {
            QVERIFY(client.waitFor("migrating " + moment.toUtf8(), kStartMs));
        } else if (removing) {
            // Held between the account's files and its rows.
            QVERIFY(client.waitFor("started", kStartMs));
            QVERIFY(client.command("remove " + QByteArray::number(removal.account), "removing"));
            questions << QStringLiteral("box ") + kRemovalQuestion;
            QVERIFY(!QDir(getProfileDataDirPath(removal.account)).exists());
            QVERIFY(!QFile::exists(removal.files.first()));
        } else if (importing) {
            QVERIFY(client.waitFor("started", kStartMs));
            QSignalSpy paused(proxy.get(), &PausingProxy::paused);
            QVERIFY(client.command("import " + QByteArray::number(proxy->serverPort()), "importing"));
            QVERIFY(!paused.isEmpty() || paused.wait(kEndMs));
        } else {
            QVERIFY(client.waitFor("started", kStartMs));
            QVERIFY(client.command("queue", "queued"));
            const QList<QByteArray> letters = composeCommands();
            QCOMPARE(letters.size(), kLetters.size());
            for (const QByteArray& letter : letters) {
                client.send(letter);
            }
            QVERIFY(TryWait::until([&] { return client.said().count(QStringLiteral("composed")) == letters.size(); },
                kEndMs));
            QVERIFY(!client.said().contains(QStringLiteral("not composed")));
            for (const Letter& letter : kLetters) {
                QVERIFY(!letter.deleted || QFile::remove(QDir::current().filePath(letter.file)));
            }
        }
        // The draft questions the end asks: one for each letter still unsaved.
        int drafts = composing ? kLetters.size() : 0;
        // The first way of a row that goes through Quit twice: the letters cannot be kept, so the
        // windows stay open and the client keeps running.
        if (way.startsWith(QLatin1String("quit, refused"))) {
            {
                Refusal refusal(QStringLiteral("BEFORE INSERT ON email"));
                QVERIFY(refusal.armed());
                client.send("quit");
                // Each window asks, then says it stays once the store writer was refused its letter.
                questions << QStringLiteral("box ") + kQuitQuestion;
                for (int i = 0; i < drafts; ++i) {
                    questions << QStringLiteral("box ") + kDraftQuestion;
                }
                for (int i = 0; i < drafts; ++i) {
                    questions << QStringLiteral("box ") + kStaysOpen;
                }
                const auto asked = [&] { return client.said().filter(QRegularExpression(QStringLiteral("^(box|held) "))); };
                QVERIFY2(TryWait::until([&] { return asked().size() >= questions.size(); }, kEndMs),
                    qPrintable(client.said().join(QLatin1Char(','))));
                QVERIFY(client.command("windows", "windows " + QByteArray::number(drafts)));
                QVERIFY(!client.said().contains(QStringLiteral("quitting")));
                QCOMPARE(client.said().filter(QRegularExpression(QStringLiteral("^(box|held) "))), questions);
            }
            way = way.section(QLatin1String(", "), 2);
        }
        if (way == QLatin1String("save")) {
            QVERIFY(client.command("save", "saved"));
            QVERIFY(client.command("windows", "windows 0"));
            drafts = 0;
            way = QStringLiteral("quit");
        }
        const bool bySignal = way.contains(QLatin1String("SIGTERM"));
        const bool killed = way == QLatin1String("SIGKILL");
        if (way.startsWith(QLatin1String("quit,"))) {
            client.send("quit");
            if (way.contains(QLatin1String("draft"))) {
                questions << QStringLiteral("box ") + kQuitQuestion << QStringLiteral("held ") + kDraftQuestion;
            } else {
                questions << QStringLiteral("held ") + kQuitQuestion;
            }
            QVERIFY(client.waitFor(questions.last().toUtf8(), kEndMs));
        } else if (killed) {
            QCOMPARE(::kill(client.pid(), SIGKILL), 0);
        } else if (!bySignal) {
            client.send(way.toUtf8());
            questions << QStringLiteral("box ") + kQuitQuestion;
            for (int i = 0; i < drafts; ++i) {
                questions << QStringLiteral("box ") + kDraftQuestion;
            }
            if (importing) {
                questions << QStringLiteral("box ") + kImportQuestion;
            }
        }
        if (bySignal) {
            QCOMPARE(::kill(client.pid(), SIGTERM), 0);
        }
        if (way.endsWith(QLatin1String("SIGHUP"))) {
            // The second signal of a logout, once the first has ended the event loop.
            QVERIFY(client.waitFor("quitting", kEndMs));
            if (client.isRunning()) {
                QCOMPARE(::kill(client.pid(), SIGHUP), 0);
            }
        }
        if (killed) {
            QVERIFY(client.waitForEnd(kEndMs));
            QCOMPARE(client.exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY(client.endedByItself());
        }
        QCOMPARE(client.said().filter(QRegularExpression(QStringLiteral("^(box|held) "))), questions);
        if (importing) {
            // The import's worker was stopped and joined before the engine went.
            const QStringList said = client.said();
            QVERIFY2(said.contains(QStringLiteral("engine gone"))
                    && said.indexOf(QStringLiteral("import gone")) >= 0
                    && said.indexOf(QStringLiteral("import gone")) < said.indexOf(QStringLiteral("engine gone")),
                qPrintable(said.join(QLatin1Char(','))));
        }
        if (removing) {
            // Cut off between its files and its rows: recorded, the account still there.
            TestDbManager db;
            QCOMPARE(db.profileRemovals(), QList<int> { removal.account });
            QVERIFY(db.profile(removal.account).isValid());
        }
        if (migrating) {
            // Cut off inside its step, the work is left whole: the old file under the previous
            // password, the lists still to build, or the previous release's schema.
            const QString password = moment == QLatin1String("rekey") ? QString::fromUtf8(kOld) : QString();
            Connection store(databasePath(), password);
            QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email")).toInt(), stored);
            QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
            if (moment == QLatin1String("update")) {
                QCOMPARE(store.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kCreatedVersion);
            } else {
                QVERIFY(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt() > 1000);
            }
        }

        // The next start finishes what was cut off and shows everything.
        ClientProcess next;
        next.start(account);
        QVERIFY(next.waitFor("started", kStartMs));
        if (removing) {
            // Once the start's sweep of what earlier runs left is done.
            next.send("sweep");
            QVERIFY(next.waitFor("swept", kStartMs));
        }
        if (composing) {
            checkReopened(next);
        }
        next.send("quit");
        QVERIFY(next.endedByItself());
        if (removing) {
            QCOMPARE(leftOf(removal), QStringList());
            return;
        }
        if (importing) {
            return;
        }
        if (composing) {
            checkDrafts(account);
            TestDbManager db;
            QCOMPARE(
                rows(db, QStringLiteral("SELECT DISTINCT is_read FROM email WHERE type = 0")), QStringList({ "0" }));
            return;
        }
        const QString password = moment == QLatin1String("rekey") ? QString::fromUtf8(kNew) : QString();
        Connection store(databasePath(), password);
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email")).toInt(), stored);
        QCOMPARE(store.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt(), 0);
        // A conversation per message, but every fifth message from the sixth on answers the one before.
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_list WHERE list_type = -1")).toInt(),
            stored - (stored - 1) / 5);
        if (moment == QLatin1String("rekey")) {
            Connection old(databasePath(), QString::fromUtf8(kOld));
            QVERIFY(!old.opened() || !old.scalar(QStringLiteral("SELECT count(*) FROM email")).isValid());
        }
    }

    // Each moment ended by SIGTERM, by SIGTERM and then SIGHUP, and by Quit.
    static void moments(const QStringList& names)
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("way");
        for (const QString& moment : names) {
            const QByteArray prefix = names.size() > 1 ? moment.toUtf8() + ": " : QByteArray();
            QTest::newRow((prefix + "SIGTERM").constData()) << moment << "SIGTERM";
            QTest::newRow((prefix + "SIGTERM, then SIGHUP").constData()) << moment << "SIGTERM SIGHUP";
            QTest::newRow((prefix + "Quit").constData()) << moment << "quit";
        }
    }

private slots:
    void cleanup()
    {
        m_window.reset();
        DialogSeam::setMessageBoxResponder({});
    }

    void quitDuringEmptyTrash()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        for (const char* uid : { "t1", "t2", "in1", "in2" }) {
            server.addMessage(uid, "Subject: x\r\n\r\nx\r\n");
        }
        int account = 0;
        const auto fill = [&](TestDbManager& db) {
            account = addAccount(db, QStringLiteral("quit@example.org"));
            ConnectionSettings incoming(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
                QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("joe"), QStringLiteral("pw"),
                ConnectionSettings::Plain);
            OtherSettings settings(account, false, 14, true);
            QVERIFY(db.addConnectionSettings(&incoming) && db.addOtherSettings(&settings));
            // All read: showing a message writes nothing, so Empty Trash starts at once.
            for (const char* uid : { "t1", "t2", "in1", "in2" }) {
                Email email = EmailFixture::message(Inbox, QLatin1String(uid), 0, account);
                email.setDeleted(uid[0] == 't');
                email.setRead(true);
                Uuid serverId(account, 0, QLatin1String(uid), false, QString());
                QVERIFY(db.addEmail(&email));
                serverId.setEmailId(email.id());
                QVERIFY(db.addUuid(&serverId));
            }
        };
        QVERIFY(startMainWindow(m_registry, m_window, fill));
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });

        // Empty Trash runs, Mark All Unread waits behind it: the quit comes before either ends.
        QVERIFY(trigger(account, MainWindow::StandartFolderTrash, QStringLiteral("Empty Trash")));
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Unread")));
        m_window.reset();
        {
            TestDbManager db;
            QCOMPARE(rows(db, QStringLiteral("SELECT subject, is_read, is_completely_removed FROM email ORDER BY id")),
                QStringList({ "t1|1|1", "t2|1|1", "in1|0|0", "in2|0|0" }));
            QCOMPARE(db.pendingServerDeletions(account), QStringList({ "t1", "t2" }));
        }
        QCOMPARE(server.uids().size(), 4);

        // The next start deletes the server's copies and the messages' rows.
        m_window.reset(new MainWindow);
        QTRY_COMPARE_WITH_TIMEOUT(server.uids(), QList<QByteArray>({ "in1", "in2" }), 20000);
        TestDbManager db;
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(db, QStringLiteral("SELECT subject FROM email ORDER BY id")), QStringList({ "in1", "in2" }), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(db.pendingServerDeletions(account), QStringList(), 20000);
    }

    // The client, in a process of its own, gets SIGTERM (a logout, a shutdown) while a change it
    // was asked waits for the database, which this test holds: it ends as its Quit does. The
    // change is stored once the database is free, the engine stops and the database is closed,
    // and the process ends normally.
    void signalEndsTheClientAsQuitDoes()
    {
        const int account = smallStore();
        QVERIFY(account > 0);
        ClientProcess client;
        client.start(account);
        QVERIFY(client.waitFor("started", kStartMs));
        {
            TestDbManager holder;
            QSqlQuery hold(holder.db());
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(client.command("queue", "queued"));
            QCOMPARE(::kill(client.pid(), SIGTERM), 0);
            QVERIFY(client.waitFor("quitting", kEndMs));
            QCOMPARE(rows(holder, QStringLiteral("SELECT is_read FROM email ORDER BY id")), QStringList({ "1", "1" }));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(client.endedByItself());
        QCOMPARE(client.said().filter(QRegularExpression(QStringLiteral("^(?!migrating )"))),
            QStringList({ "started", "queued", "quitting", "ended" }));
        // Closed: the last connection took the write-ahead log back into the file.
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-wal")));
        TestDbManager db;
        QCOMPARE(rows(db, QStringLiteral("SELECT is_read FROM email ORDER BY id")), QStringList({ "0", "0" }));
    }

    void letterSavedJustBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("bySignal"); // SIGTERM (a logout), else the tray's Quit
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("Quit") << false;
    }

    // Save as draft is clicked while this test holds the database, and the end comes at once: the
    // letter waits for the store writer, off the window's thread, and the process ends only once it
    // is stored (a Quit closes its window once it is kept). The window layout written on the way
    // out is in its file, and with a Quit the compose window's too (an ending signal closes none).
    void letterSavedJustBeforeTheEnd()
    {
        QFETCH(bool, bySignal);
        const int account = smallStore();
        QVERIFY(account > 0);
        const QString layout = getConfigIniFilePath();
        QFile::remove(layout);
        const QList<QByteArray> letters = composeCommands();
        QVERIFY(!letters.isEmpty());
        ClientProcess client;
        client.start(account);
        QVERIFY(client.waitFor("started", kStartMs));
        QVERIFY(client.command(letters.first(), "composed"));
        const QString draft = QStringLiteral("SELECT subject FROM email WHERE type = 3 AND profile_id = %1").arg(account);
        {
            TestDbManager holder;
            QSqlQuery hold(holder.db());
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(client.command("click-save", "clicked"));
            if (bySignal) {
                QCOMPARE(::kill(client.pid(), SIGTERM), 0);
                QVERIFY(client.waitFor("quitting", kEndMs));
            } else {
                client.send("quit");
                QVERIFY(client.command("windows", "windows 1"));
                QVERIFY(!client.said().contains(QStringLiteral("quitting")));
            }
            QCOMPARE(rows(holder, draft), QStringList());
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(client.endedByItself());
        TestDbManager db;
        QCOMPARE(rows(db, draft), QStringList { kLetters.first().subject });
        const QSettings written(layout, IniSettings::format());
        QVERIFY(written.contains(QStringLiteral("MainWindowGeometry")));
        QCOMPARE(written.contains(QStringLiteral("ComposeGeometry")), !bySignal);
    }

    // The start's migration, inside the step named: the conversation lists of a large store another
    // program wrote, and the update steps of a store the previous release left (the window shows
    // meanwhile).
    void endsDuringTheStartsUpdate_data()
    {
        moments({ QStringLiteral("conversations"), QStringLiteral("update") });
        QTest::newRow("conversations: close button") << "conversations"
                                                     << "close";
    }
    void endsDuringTheStartsUpdate() { endAtMoment(); }

    // The re-key of the database at the start after a change of the application password.
    void endsDuringARekey_data() { moments({ QStringLiteral("rekey") }); }
    void endsDuringARekey() { endAtMoment(); }

    // Compose windows with letters not saved (one whole, one with recipients the client cannot
    // send to yet and no subject, one whose attached file was deleted), and a change of the Inbox
    // queued. Saved with Save as draft before a Quit too; and a Quit while the database refuses
    // every letter leaves the client running with its windows, until a Quit that can keep them.
    void endsWhileALetterIsWritten_data()
    {
        const QString compose = QStringLiteral("compose");
        moments({ compose });
        QTest::newRow("close button") << compose << "close";
        QTest::newRow("Save as draft, Quit") << compose << "save";
        QTest::newRow("Quit while the letters cannot be kept, then Quit") << compose << "quit, refused, quit";
        QTest::newRow("SIGTERM while Quit asks") << compose << "quit, held quit question, SIGTERM";
        QTest::newRow("SIGTERM while Quit's draft question waits") << compose << "quit, held draft question, SIGTERM";
    }
    void endsWhileALetterIsWritten() { endAtMoment(); }

    // An account with many messages being removed, its files gone and its rows not yet; also
    // killed there.
    void endsDuringAnAccountsRemoval_data()
    {
        const QString removal = QStringLiteral("removal");
        moments({ removal });
        QTest::newRow("close button") << removal << "close";
        QTest::newRow("SIGKILL") << removal << "SIGKILL";
    }
    void endsDuringAnAccountsRemoval() { endAtMoment(); }

    // A messages import from another server, held inside a message.
    void endsDuringAnImport_data() { moments({ QStringLiteral("import") }); }
    void endsDuringAnImport() { endAtMoment(); }

    // A start that finishes an account's removal an earlier run cut off is a start like any
    // other: Update Mailbox reaches the server at once, so does Send, and the window shows what
    // arrived and what left (the list, the folder counts, the Outbox) without another folder
    // chosen. The mailbox and outbox timers are an hour here: only the window's commands move mail.
    void startThatFinishesARemovalMovesMail()
    {
        FakePop3Server pop3;
        FakeSmtpServer smtp;
        smtp.setExtensions({ "AUTH PLAIN LOGIN" });
        QVERIFY(pop3.start() && smtp.start());
        Removal removal;
        const int account = removalStore(&removal);
        QVERIFY(account > 0);
        {
            TestDbManager db;
            const QString local = QStringLiteral("127.0.0.1");
            ConnectionSettings incoming(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming, local,
                pop3.serverPort(), QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
            ConnectionSettings outgoing(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, local,
                smtp.serverPort(), QString::fromLatin1(FakeSmtpServer::kUser),
                QString::fromLatin1(FakeSmtpServer::kPassword), ConnectionSettings::Plain);
            QVERIFY(db.addConnectionSettings(&incoming) && db.addConnectionSettings(&outgoing));
            QVERIFY(db.editApplicationSettings(ApplicationSettings(3600, 3600, false)));
            QVERIFY(db.addProfileRemoval(removal.account));
        }
        ClientProcess client;
        client.start(account);
        QVERIFY(client.waitFor("started", kStartMs));
        client.send("watch");
        // The fetch the start asks for the account has ended, at the server and on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(pop3.closedCount() == 1, kEndMs);
        const QString folders = QStringLiteral("Outbox, Drafts, Sent, Spam, Trash, Favorite, Important");
        QVERIFY(client.showsAtLast(QStringLiteral("Showing messages 1-1 of 1|idle|Inbox (1), ") + folders));

        for (const char* n : { "1", "2" }) {
            pop3.addMessage(QByteArray("new-") + n,
                QByteArray("From: bob@example.org\r\nTo: kept@example.org\r\nSubject: arrived ") + n
                    + "\r\nMessage-ID: <arrived" + n + "@example.org>\r\nDate: Fri, 1 Mar 2024 09:3" + n
                    + ":00 +0000\r\n\r\nHello.\r\n");
        }
        QVERIFY(client.command("update", "updating"));
        QTRY_VERIFY_WITH_TIMEOUT(pop3.received().contains("RETR 2"), kEndMs);
        QVERIFY(client.waitFor("status Incoming message received.", kEndMs));
        QVERIFY(client.showsAtLast(QStringLiteral("Showing messages 1-3 of 3|idle|Inbox (3), ") + folders));

        QVERIFY(client.command("send", "sending"));
        QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 1, kEndMs);
        QVERIFY(smtp.messages().first().data.contains("Subject: After the start"));
        QVERIFY(client.waitFor("status Outgoing message received.", kEndMs));
        QVERIFY(client.showsAtLast(QStringLiteral("Showing messages 1-3 of 3|idle|Inbox (3), ") + folders));

        client.send("quit");
        QVERIFY(client.endedByItself());
        TestDbManager db;
        QCOMPARE(db.profileRemovals(), QList<int>());
        QVERIFY(!db.profile(removal.account).isValid());
    }

    // The type of an account that the registry could not tell is asked again after the start;
    // here the registry's host never answers the connect. At the end the look-up is abandoned:
    // the process ends by itself at once, with code 0 (SIGHUP's grace is not needed), its connect
    // attempt gone, the account unchanged.
    void endsWhileALookUpWaitsForItsConnect_data() { moments({ QStringLiteral("look-up") }); }
    void endsWhileALookUpWaitsForItsConnect()
    {
        QFETCH(QString, way);
        UnansweredListener unanswered;
        const int account = lookUpStore(&unanswered);
        QVERIFY(account > 0);
        ClientProcess client;
        client.start(account);
        QVERIFY(client.waitFor("started", kStartMs));
        QTRY_VERIFY_WITH_TIMEOUT(unanswered.connecting() >= 1, kEndMs);

        if (way == QLatin1String("quit")) {
            client.send("quit");
        } else {
            QCOMPARE(::kill(client.pid(), SIGTERM), 0);
        }
        QVERIFY(client.waitFor("quitting", kEndMs));
        QElapsedTimer sinceLoop;
        sinceLoop.start();
        if (way.endsWith(QLatin1String("SIGHUP")) && client.isRunning()) {
            QCOMPARE(::kill(client.pid(), SIGHUP), 0);
        }
        QVERIFY(client.endedByItself());
        const qint64 ended = sinceLoop.elapsed();
        qInfo("Ended %lld ms after its event loop was seen to end", ended);
        QVERIFY(ended < kEndBesideLookUpMs);
        QCOMPARE(unanswered.connecting(), 0);
        const QStringList questions
            = way == QLatin1String("quit") ? QStringList { QStringLiteral("box ") + kQuitQuestion } : QStringList();
        QCOMPARE(client.said().filter(QRegularExpression(QStringLiteral("^(box|held) "))), questions);
        TestDbManager db;
        QCOMPARE(db.profile(account).type(), int(AccountLookupFailed));
    }

    // A start made while the client ends (its loop has ended, its window and engine not yet gone,
    // here held there) does not hand over to it, which would show nothing: it waits for the end
    // behind a busy dialog, then opens its own window. One whose wait runs out says so and ends
    // with 1.
    void startWhileTheClientEnds()
    {
        const int account = smallStore();
        QVERIFY(account > 0);
        ClientProcess client;
        client.start(account);
        QVERIFY(client.waitFor("started", kStartMs));
        QVERIFY(client.command("hold-end", "holding end"));
        client.send("quit");
        QVERIFY(client.waitFor("held end", kEndMs));
        const QString waiting = QStringLiteral("busy Waiting for the previous BrevantMail Client to close...");

        ClientProcess impatient;
        impatient.start(account, { QStringLiteral("--ending-wait=2000") });
        QVERIFY(impatient.waitForEnd(kStartMs));
        QCOMPARE(impatient.exitStatus(), QProcess::NormalExit);
        QCOMPARE(impatient.exitCode(), 1);
        QCOMPARE(impatient.said(),
            QStringList({ waiting,
                QStringLiteral("box BrevantMail Client is already running but does not answer. Close it, or wait "
                               "until it has ended, and start it again."),
                QStringLiteral("ended") }));

        ClientProcess later;
        later.start(account);
        QVERIFY(later.waitFor(waiting.toUtf8(), kStartMs));
        client.send("end");
        QVERIFY(client.endedByItself());
        QVERIFY(later.waitFor("started", kStartMs));
        later.send("quit");
        QVERIFY(later.endedByItself());
        QCOMPARE(later.said().filter(QRegularExpression(QStringLiteral("^(busy|box) "))),
            QStringList({ waiting, QStringLiteral("box ") + kQuitQuestion }));
    }

    // A process that does not end after its event loop (here: it stops for good there) is still
    // ended by a signal: the orderly end has its grace, then the signal's default action ends it.
    void signalAfterTheLoopEnded()
    {
        const int account = smallStore();
        QVERIFY(account > 0);
        ClientProcess client;
        client.start(account, { QStringLiteral("--grace=1") });
        QVERIFY(client.waitFor("started", kStartMs));
        client.send("stall");
        client.send("quit");
        QVERIFY(client.waitFor("stalled", kEndMs));
        QCOMPARE(::kill(client.pid(), SIGTERM), 0);
        QVERIFY2(client.waitForEnd(kEndMs), "the process did not end");
        QCOMPARE(client.exitStatus(), QProcess::CrashExit);
        QVERIFY(!client.said().contains(QStringLiteral("ended")));
    }
};

BREVANT_TEST_SHARDED_MAIN(TestMainWindowQuit)
#include "tst_mainwindow_quit.moc"
