/*
 * Runs the export worker against a fresh database and a temporary folder, then checks both what it
 * reports and what it leaves on disk. The usual path is init(), then runExport(), which configures
 * a worker and hands it to runInThread(); the WorkerRun that comes back holds success, errors and
 * progress texts. Message files are parsed by Python's email package, so the exporter is not
 * judged by its own code, and the contacts file is read back through the CSV model. File names are
 * predicted from the record ids that init() keeps.
 */
#include "exportfixture.h"
#include "workerrun.h"

#include "importexport/exporterworker.h"
#include "filesizelimit.h"

#include <QJsonArray>
#include <QtTest>

using namespace DbTest;
using namespace ImportExportTest;
using namespace ImportExportUtils;

// Tests here rename tables, delete messages and remove the export folder. They can do so because
// init() gives each test function, and each data row of one, a new database and folder.
class TestExporterWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase() { removeDatabase(); }

    void folderNames_data();
    void folderNames();
    void exportsEveryMailbox();
    void ownSenderNamed_data();
    void ownSenderNamed();
    void exportsTickedContacts_data();
    void exportsTickedContacts();
    void failuresAreReported_data();
    void failuresAreReported();
    void stopEndsBeforeTheNextMessage();
    void messagesRemovedMeanwhileAreSkipped();

private:
    WorkerRun runExport(const QStringList& boxes, QxtCsvModel* contacts = nullptr, bool needContacts = false,
        bool stopFirst = false);
    // One level below the temporary directory, so that a file escaping through a mailbox named
    // ".." would still land inside m_root and be found.
    QString exportPath() const { return m_root->path() + QStringLiteral("/export"); }

    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<QTemporaryDir> m_root;
    int m_account = 0;
    // Subject to record id, for the messages of m_account only; the second account's ids are not
    // kept.
    QMap<QString, int> m_ids;
};

// The old manager is destroyed before the new database is made. With the assignment alone, the old
// one would still exist while freshDatabase() runs.
void TestExporterWorker::init()
{
    m_db.reset();
    m_db = freshDatabase();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(exportPath()));
    m_account = addAccount(*m_db, QStringLiteral("me@example.org"));
    const int other = addAccount(*m_db, QStringLiteral("other@example.org"));
    QVERIFY(m_account > 0 && other > 0);
    m_ids = addMessages(*m_db, m_account);
    QVERIFY(!m_ids.isEmpty());
    // The second account holds the same subjects, flags and folders. If the export ignored the
    // profile id, their files would appear under record ids that no test expects.
    QVERIFY(!addMessages(*m_db, other).isEmpty());
}

// The setters run before the worker is handed over, so nothing is changed while it works. The
// contacts model is passed as a plain pointer and must outlive the run.
WorkerRun TestExporterWorker::runExport(const QStringList& boxes, QxtCsvModel* contacts, bool needContacts,
    bool stopFirst)
{
    auto* worker = new ExporterWorker(nullptr);
    worker->setProfileId(m_account);
    worker->setExportPath(exportPath());
    worker->setContactsTableModel(contacts);
    worker->setNeedToExportContacts(needContacts);
    worker->setBoxesList(boxes);
    if (stopFirst) {
        // Asked before the run begins, so the outcome does not depend on how fast the worker gets
        // going.
        worker->requestStop();
    }
    return runInThread(worker, &ExporterWorker::exportFinished, &ExporterWorker::progressChanged);
}

// A standard id of 0 marks a custom folder, and folderNames() derives the expected
// isCustomFolder() from it.
void TestExporterWorker::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("standardId");
    QTest::newRow("Inbox") << "Inbox" << "Inbox" << 1;
    QTest::newRow("Outbox") << "Outbox" << "Outbox" << 2;
    QTest::newRow("Drafts") << "Drafts" << "Drafts" << 3;
    QTest::newRow("Sent") << "Sent" << "Sent" << 4;
    QTest::newRow("Spam") << "Spam" << "Spam" << 5;
    QTest::newRow("Trash") << "Trash" << "Trash" << 6;
    // Standard names are matched with their case, so this one counts as a custom folder.
    QTest::newRow("lower-case inbox is custom") << "inbox" << "inbox" << 0;
    QTest::newRow("Contacts") << "Contacts" << "Contacts" << 0;
    // Encoding the first dot is enough: "%2E." no longer means the parent directory, and the
    // second dot stays as it is.
    QTest::newRow("parent") << ".." << "%2E." << 0;
    QTest::newRow("current") << "." << "%2E" << 0;
    QTest::newRow("hidden") << ".cache" << "%2Ecache" << 0;
    QTest::newRow("slash") << "a/b" << "a%2Fb" << 0;
    QTest::newRow("backslash") << "a\\b" << "a%5Cb" << 0;
    // The escape sign has to be escaped too. Otherwise a mailbox really named "a%2Fb" would come
    // back as "a/b".
    QTest::newRow("percent") << "100%" << "100%25" << 0;
    // The length is given because the string holds a NUL, at which fromUtf16() would otherwise
    // stop.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\u0000b", 3) << "a%00b" << 0;
    QTest::newRow("inner dots and unicode") << QString::fromUtf8("r\xc3\xa9s.um\xc3\xa9") << QString::fromUtf8("r\xc3\xa9s.um\xc3\xa9") << 0;
}

void TestExporterWorker::folderNames()
{
    QFETCH(QString, name);
    QFETCH(QString, component);
    QFETCH(int, standardId);
    // Both directions are checked because the import has nothing but the directory name from which
    // to recover the mailbox name.
    QCOMPARE(folderNameToPathComponent(name), component);
    QCOMPARE(folderNameFromPathComponent(component), name);
    QCOMPARE(standartFolderIdByName(name), standardId);
    QCOMPARE(isCustomFolder(name), standardId == 0);
}

// Every chosen mailbox in its own folder, each file named by its record id and read by
// Python's email package with the four fields; nothing written outside the export folder.
void TestExporterWorker::exportsEveryMailbox()
{
    const WorkerRun run = runExport(chosenBoxes());
    QVERIFY(run.finished);
    QVERIFY(run.success);
    QCOMPARE(run.errors, QStringList());

    // Three lists with two orders: the first is sorted to match filesBelow(), while the other two
    // keep table order, because the parsed files are matched to their messages by index further
    // down.
    QStringList expected;
    QStringList paths;
    QList<StoredMessage> written;
    for (const StoredMessage& m : storedMessages()) {
        if (!m.folder.isEmpty()) {
            // Both values go into a single arg() call on purpose. Chained calls would search the
            // text already filled in, and the "%2" in "%2E." or "a%2Fb" would be taken for the
            // second placeholder.
            const QString path = QStringLiteral("Messages/%1/%2")
                                     .arg(folderNameToPathComponent(m.folder), QString::number(m_ids.value(m.subject)));
            expected << path;
            paths << exportPath() + QLatin1Char('/') + path;
            written << m;
        }
    }
    expected.sort();
    // Listed from the temporary root, not from the export folder, so a misplaced file shows too.
    // The pattern "^" matches the empty start of each path and so puts "export/" in front. The
    // inner copy is there because replaceInStrings() changes its list in place.
    QCOMPARE(filesBelow(m_root->path()), QStringList(QStringList(expected).replaceInStrings(QRegularExpression("^"), "export/")));
    // Catches an empty directory beside the export folder, which a list of files would miss.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("export") });

    // Nine: the eleven rows of the table less "outbox" and "unchosen". Messages of the other
    // account or the removed one would raise this total.
    const QString total = QString::number(written.size());
    QCOMPARE(run.progress.first(), QStringLiteral("Starting..."));
    QCOMPARE(run.progress.at(run.progress.size() - 2), QStringLiteral("Processing message: %1 of %1").arg(total));
    QCOMPARE(run.progress.last(), QStringLiteral("All messages are exported."));

    const QJsonArray parsed = MimeTest::parseFilesWithPython(paths);
    QCOMPARE(parsed.size(), paths.size());
    for (int i = 0; i < written.size(); ++i) {
        const StoredMessage& m = written.at(i);
        const QJsonObject file = parsed.at(i).toObject();
        QCOMPARE(MimeTest::headerValues(file, "Subject"), QStringList { m.subject });
        QCOMPARE(MimeTest::headerValues(file, "X-Brevant-Email-Type"), QStringList { QString::number(m.type) });
        QCOMPARE(MimeTest::headerValues(file, "X-Brevant-Received"),
            QStringList { QStringLiteral("Thu, 04 Mar 2021 10:12:00 +0000") });
        // A message that is not a favorite has no such header at all, rather than one saying "no".
        QCOMPARE(MimeTest::headerValues(file, "X-Brevant-Favorite"),
            m.favorite ? QStringList { QStringLiteral("yes") } : QStringList());
        const QStringList uuid = MimeTest::headerValues(file, "X-Brevant-Uuid");
        QCOMPARE(uuid.size(), 1);
        // The account's server id, an existing one or the one the export gave it.
        QCOMPARE(m_db->uuid(m_account, m_ids.value(m.subject)).uuid(), uuid.first());
        if (!m.uuid.isEmpty()) {
            QCOMPARE(uuid.first(), m.uuid);
        }
        if (m.withParts) {
            QCOMPARE(MimeTest::headerValues(file, "To"), QStringList { QStringLiteral("To Person <to@example.org>") });
            // The stored Cc has the name "Cc Person", yet the bare address is expected; the alias
            // is written for To alone.
            QCOMPARE(MimeTest::headerValues(file, "Cc"), QStringList { QStringLiteral("cc@example.org") });
            QCOMPARE(MimeTest::headerValues(file, "Bcc"), QStringList { QStringLiteral("bcc@example.org") });
            QStringList hashes;
            for (const QJsonObject& leaf : MimeTest::leaves(file.value("tree").toObject())) {
                hashes << leaf.value("sha256").toString();
            }
            // Tested with contains() because the text and HTML bodies are leaves as well. Equal
            // hashes mean the attachment bytes came through encryption at rest and mail encoding
            // unchanged.
            QVERIFY(hashes.contains(MimeTest::sha256(kFileBytes)));
            QVERIFY(hashes.contains(MimeTest::sha256(kImageBytes)));
        }
    }
}

// The cases separate the address from the name. The account's address inside the name of another
// sender must not bring in "Ann Lee", and a name already present on the own address is kept. The
// unquoted name comes out in quotes because "@" is not allowed in a bare display name.
void TestExporterWorker::ownSenderNamed_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("header"); // the From field as Python reads it
    QTest::newRow("the account's own address") << "me@example.org"
                                               << "Ann Lee <me@example.org>";
    QTest::newRow("another address named by the account's") << "me@example.org <other@x.example>"
                                                             << "\"me@example.org\" <other@x.example>";
    QTest::newRow("quoted, another address named by the account's") << "\"me@example.org\" <other@x.example>"
                                                                    << "\"me@example.org\" <other@x.example>";
    QTest::newRow("the account's own address, named already") << "Boss <me@example.org>"
                                                               << "Boss <me@example.org>";
}

// The account's names go in front of the account's own address only: the sender's address is the
// one in its angle brackets, whatever its name holds.
void TestExporterWorker::ownSenderNamed()
{
    QFETCH(QString, from);
    QFETCH(QString, header);
    Profile profile = m_db->profile(m_account);
    profile.setFirstName(QStringLiteral("Ann"));
    profile.setLastName(QStringLiteral("Lee"));
    // Saved to the database because the worker is given no more than the profile id and looks the
    // rest up.
    QVERIFY(m_db->editProfile(profile));
    const int inbox = m_ids.value(QStringLiteral("inbox"));
    // Written by SQL so that the sender text is stored exactly as the row gives it. The text goes
    // between single quotes, so a new row must not contain one.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE email SET from_address = '%1' WHERE id = %2").arg(from).arg(inbox)));
    const WorkerRun run = runExport({ QStringLiteral("Inbox") });
    QVERIFY(run.success);
    const QJsonObject file
        = MimeTest::parseFileWithPython(exportPath() + QStringLiteral("/Messages/Inbox/") + QString::number(inbox));
    QCOMPARE(MimeTest::headerValues(file, "From"), QStringList { header });
}

// Numbers are rows of the contacts table, and at the same time the arguments of contactRow() that
// made them.
void TestExporterWorker::exportsTickedContacts_data()
{
    QTest::addColumn<QList<int>>("unticked");
    QTest::newRow("all ticked") << QList<int>();
    QTest::newRow("middle unticked") << QList<int> { 1 };
    QTest::newRow("none ticked: no folder") << QList<int> { 0, 1, 2 };
}

void TestExporterWorker::exportsTickedContacts()
{
    QFETCH(QList<int>, unticked);
    QVERIFY(addContacts(*m_db, 3).size() == 3);
    QxtCsvModel model;
    // The comparison below relies on contactsList() returning the contacts in the order they were
    // added, so that table row n is contactRow(n).
    fillContactsModel(&model, m_db->contactsList(2));
    for (int row : unticked) {
        model.setRowCheckState(row, Qt::Unchecked);
    }
    const WorkerRun run = runExport({}, &model, true);
    QVERIFY(run.success);
    const QString csv = exportPath() + QStringLiteral("/Contacts/contacts.csv");
    // With nothing ticked, not even an empty Contacts directory may remain, so the directory
    // entries are checked besides the files.
    if (unticked.size() == 3) {
        QCOMPARE(filesBelow(exportPath()), QStringList());
        QCOMPARE(QDir(exportPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    QCOMPARE(filesBelow(exportPath()), QStringList { QStringLiteral("Contacts/contacts.csv") });
    QxtCsvModel read;
    read.setSource(csv, true, QLatin1Char(','), nullptr);
    QCOMPARE(read.headerData(ColumnNotes, Qt::Horizontal).toString(), QStringLiteral("Notes"));
    // Unticking row 1 leaves { 0, 2 }, so the second line of the file has to equal contactRow(2).
    // A line merely blanked instead of left out would fail the row count.
    QList<int> expected { 0, 1, 2 };
    for (int row : unticked) {
        expected.removeAll(row);
    }
    QCOMPARE(read.rowCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QStringList fields;
        // The file is addressed with the table's own column numbers, so it must have the same
        // layout, including the leading column without a contact field.
        for (int col = ColumnEmailHome; col < ContactsTableColumnCount; ++col) {
            fields << read.getValue(i, col).toString();
        }
        QCOMPARE(fields, contactRow(expected.at(i)));
    }
}

// The first column picks the damage done before the run. {path} and {id} are placeholders because
// Qt Test calls this function before init(), when neither the folder nor the record ids of the
// test exist.
void TestExporterWorker::failuresAreReported_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("no contacts table") << "no model" << "Null contacts table. No contacts to export";
    QTest::newRow("export folder gone") << "no folder" << "Failed to create directory Messages in {path}";
    QTest::newRow("message row gone") << "dangling" << "Failed to read message {id} from DB";
    QTest::newRow("message file not written") << "disk full" << "Failed to write message {id} into {path}/Messages/Inbox";
}

// A failure ends the export with its reason; a message that cannot be read is never
// written, as a file named "0" or otherwise.
void TestExporterWorker::failuresAreReported()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    const int inbox = m_ids.value(QStringLiteral("inbox"));
    QStringList boxes { QStringLiteral("Inbox") };
    if (failure == "no folder") {
        QVERIFY(QDir(exportPath()).removeRecursively());
    } else if (failure == "dangling") {
        // The row read fails for the message: its addresses cannot be read.
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE address RENAME TO address_gone")));
    }
    // The message file (with its attachments) is larger than the disk lets it grow.
    std::unique_ptr<FileSizeLimit> full(failure == "disk full" ? new FileSizeLimit(2000) : nullptr);
    const WorkerRun run = runExport(boxes, nullptr, failure == "no model");
    // Lifts the limit before the checks, so that it applies to the export run alone.
    full.reset();
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    error.replace(QStringLiteral("{path}"), exportPath()).replace(QStringLiteral("{id}"), QString::number(inbox));
    // Exactly one error is expected, so a failure reported twice, or followed by another one, does
    // not pass.
    QCOMPARE(run.errors, QStringList { error });
    QVERIFY(!QFile::exists(exportPath() + QStringLiteral("/Messages/Inbox/0")));
}

// A requested stop counts as success, not as failure. The single progress text shows that no
// message was begun. Only files are checked, so a directory made beforehand would not fail the
// test.
void TestExporterWorker::stopEndsBeforeTheNextMessage()
{
    const WorkerRun run = runExport(chosenBoxes(), nullptr, false, true);
    QVERIFY(run.success);
    QCOMPARE(run.progress, QStringList { QStringLiteral("Starting...") });
    QCOMPARE(filesBelow(exportPath()), QStringList());
}

// Messages removed for good while the export runs (the cleaner beside it) are not there to
// export: the export goes on without them and succeeds.
void TestExporterWorker::messagesRemovedMeanwhileAreSkipped()
{
    const int inbox = m_ids.value(QStringLiteral("inbox"));
    // Set up by hand instead of through runExport(), because the test has to attach its own slot
    // before the worker starts.
    auto* worker = new ExporterWorker(nullptr);
    worker->setProfileId(m_account);
    worker->setExportPath(exportPath());
    worker->setBoxesList(chosenBoxes());
    const WorkerRun run = runInThread<ExporterWorker>(worker, &ExporterWorker::exportFinished,
        &ExporterWorker::progressChanged, [this, inbox](ExporterWorker* w, QObject* context, WorkerRun*) {
            QObject::connect(
                w, &ExporterWorker::progressChanged, context,
                [this, inbox](const QString& text) {
                    // Inbox is the first chosen mailbox and holds a single message, so the first
                    // one processed is the message that the DELETE spares. The other eight are
                    // already counted in the total, but their rows are gone when their turn comes.
                    if (text.startsWith(QStringLiteral("Processing message: 1 of"))) {
                        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM email WHERE profile_id = %1 AND id <> %2")
                                               .arg(m_account)
                                               .arg(inbox)));
                    }
                },
                Qt::BlockingQueuedConnection);
        });
    QVERIFY(run.success);
    QCOMPARE(run.errors, QStringList());
    // The absence of errors alone would not be enough: this shows that the message already in
    // progress was still written and that no file was left for a deleted one.
    QCOMPARE(filesBelow(exportPath()), QStringList { QStringLiteral("Messages/Inbox/%1").arg(inbox) });
}

// A core application object is enough, so the test runs without a display. The moc output is
// included after the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestExporterWorker)
#include "tst_exporterworker.moc"
