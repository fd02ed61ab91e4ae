/*
 * Checks the import by giving it a folder tree and then reading the database with SQL. The tree
 * comes either from a real export of one account or from small message files written by hand.
 * runImport() attaches to the worker's folder signals before it starts and keeps them as text
 * events beside the errors and progress, so a test can check what was stored as well as what was
 * announced. Several tests import twice, since a repeated import must add just what is not there
 * yet. The last one steers the worker's timing with a database lock held by the test itself.
 */
#include "exportfixture.h"
#include "trywait.h"
#include "workerrun.h"

#include "database/writequeue.h"
#include "engine/accountremovals.h"
#include "importexport/exporterworker.h"
#include "importexport/importerworker.h"
#include "database/storedfilepath.h"

#include <QtTest>

using namespace DbTest;
using namespace ImportExportTest;
using namespace ImportExportUtils;

namespace {
const QByteArray kApplicationPassword = "application password";

// A message file as another program might leave it in a mailbox folder.
QByteArray handMade(const QString& subject, const QByteArray& extraHeaders = QByteArray())
{
    // The date equals kSent, though no test here compares it.
    return "From: Someone <someone@example.net>\r\nTo: me@example.org\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Thu, 04 Mar 2021 10:11:12 +0000\r\n" + extraHeaders + "\r\nbody\r\n";
}
} // namespace

class TestImporterWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase() { removeDatabase(); }

    void roundTripIntoAnotherAccount();
    void contactsGoToTheOwnBook_data();
    void contactsGoToTheOwnBook();
    void folderDecidesTrashSpamAndCustom();
    void failuresAreCounted_data();
    void failuresAreCounted();
    void missingTreeFails_data();
    void missingTreeFails();
    void removalStopsTheImport();

private:
    WorkerRun runExport();
    WorkerRun runImport(int profileId, const QStringList& boxes, QxtCsvModel* contacts = nullptr);
    // One string per result row, with the columns joined by "|". The tests split at that sign, so
    // no selected value may contain it.
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }
    QString exportPath() const { return m_root->path() + QStringLiteral("/export"); }

    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<QTemporaryDir> m_root;
    // The account the export reads from; the imports go into m_target.
    int m_source = 0;
    int m_target = 0;
};

void TestImporterWorker::init()
{
    // Stored files and the database are encrypted under an application password.
    removeDatabase();
    // Has to come before initDb(), because the database is created under the password in force at
    // that moment.
    setPasswords(kApplicationPassword, kApplicationPassword);
    m_db = std::make_unique<TestDbManager>();
    QVERIFY(m_db->initDb());
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(exportPath()));
    m_source = addAccount(*m_db, QStringLiteral("me@example.org"));
    m_target = addAccount(*m_db, QStringLiteral("target@example.org"));
    QVERIFY(m_source > 0 && m_target > 0);
}

// The model lives on this method's stack while the worker holds a pointer to it, so the method
// depends on runInThread() not returning before the run is over.
WorkerRun TestImporterWorker::runExport()
{
    auto* worker = new ExporterWorker(nullptr);
    worker->setProfileId(m_source);
    worker->setExportPath(exportPath());
    QxtCsvModel model;
    fillContactsModel(&model, m_db->contactsList(2));
    worker->setContactsTableModel(&model);
    worker->setNeedToExportContacts(true);
    worker->setBoxesList(chosenBoxes());
    return runInThread(worker, &ExporterWorker::exportFinished, &ExporterWorker::progressChanged);
}

WorkerRun TestImporterWorker::runImport(int profileId, const QStringList& boxes, QxtCsvModel* contacts)
{
    auto* worker = new ImporterWorker(nullptr);
    worker->setProfileId(profileId);
    worker->setImportPath(exportPath());
    worker->setContactsTableModel(contacts);
    // Passing a model is what switches the contacts import on; with none, mailboxes alone are
    // imported.
    worker->setNeedToImportContacts(contacts != nullptr);
    worker->setBoxesList(boxes);
    return runInThread<ImporterWorker>(worker, &ImporterWorker::importFinished, &ImporterWorker::progressChanged,
        [](ImporterWorker* w, QObject* context, WorkerRun* run) {
            // The context object makes the slot run in that object's thread, so the event list is
            // not written from the worker's thread. The events read "created <profile> <id>" and
            // "imported <profile> <id> <1 or 0>", the last figure being 1 for a standard folder.
            QObject::connect(w, &ImporterWorker::customFolderCreated, context,
                [run](int profile, int id) { run->events << QStringLiteral("created %1 %2").arg(profile).arg(id); });
            QObject::connect(w, &ImporterWorker::folderImported, context, [run](int profile, int id, bool standard) {
                run->events << QStringLiteral("imported %1 %2 %3").arg(profile).arg(id).arg(standard);
            });
        });
}

// Account A exported and imported into account B: the same messages in the same places,
// with their flags, types, recipients (Bcc too) and attachment bytes, stored encrypted;
// the contacts come back; a second import adds nothing.
void TestImporterWorker::roundTripIntoAnotherAccount()
{
    const QMap<QString, int> ids = addMessages(*m_db, m_source);
    QVERIFY(!ids.isEmpty());
    const QList<int> contactIds = addContacts(*m_db, 3);
    QVERIFY(contactIds.size() == 3);
    const WorkerRun exported = runExport();
    QVERIFY(exported.success);
    // Otherwise the contacts would still be in the book, and the import could not be seen to bring
    // them back. The messages can stay, since they go to another account.
    QVERIFY(m_db->removeContactsByIds(contactIds));

    // These are directory names as they stand on disk, such as "%2E." and "a%2Fb", and the import
    // has to decode them. Hidden entries are not asked for, which works because a leading dot is
    // encoded.
    QStringList boxes = QDir(exportPath() + QStringLiteral("/Messages")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(boxes.size(), 8);
    QxtCsvModel contacts;
    contacts.insertColumns(0, ContactsTableColumnCount);
    contacts.setSource(exportPath() + QStringLiteral("/Contacts/contacts.csv"), true, QLatin1Char(','), nullptr);
    QCOMPARE(contacts.rowCount(), 3);
    // Leaves rows 0 and 2, which are the contacts expected at the end.
    contacts.setRowCheckState(1, Qt::Unchecked);

    const WorkerRun imported = runImport(m_target, boxes, &contacts);
    QVERIFY(imported.finished);
    QVERIFY(imported.success);
    QCOMPARE(imported.errors, QStringList());
    QCOMPARE(imported.progress.first(), QStringLiteral("Starting..."));
    QVERIFY(imported.progress.contains(QStringLiteral("Contacts are imported.")));

    // What A holds, read back from B in the same shape.
    const QString shape = QStringLiteral(
        "SELECT e.subject, e.type, e.is_deleted, e.is_spam, e.is_marked, IFNULL(f.name, ''), e.importance, "
        "e.from_address, e.email_text, e.hdr_message_id, e.sending_date, e.received_date, "
        "(SELECT group_concat(a.type || ':' || a.address, ',') FROM address a WHERE a.email_id = e.id) "
        "FROM email e LEFT JOIN custom_folder f ON f.id = e.custom_folder_id "
        "WHERE e.profile_id = %1 AND e.is_completely_removed = 0 AND e.subject NOT IN ('outbox', 'unchosen') "
        "ORDER BY e.subject");
    // "outbox" and "unchosen" are left out by the query because the export did not write them. The
    // indexes used below follow its columns: 2 is deleted, 3 is spam, 5 is the custom folder name.
    QStringList source = rows(shape.arg(m_source));
    QStringList target = rows(shape.arg(m_target));
    // Turns what A holds into what B should hold. "deleted spam in folder" goes from deleted 1,
    // spam 1, Work to deleted 1, spam 0, no folder. "spam in folder" keeps its spam flag and loses
    // Work. The loop variable is a reference, so each change lands in the list.
    for (QString& row : source) {
        QStringList f = row.split(QLatin1Char('|'));
        // Trash and Spam are folders of their own: the folder decides, so a deleted message
        // comes back deleted only and a spam one spam only, out of their custom folder.
        if (f.at(2) == QLatin1String("1")) {
            f[3] = QStringLiteral("0");
        }
        if (f.at(2) == QLatin1String("1") || f.at(3) == QLatin1String("1")) {
            f[5] = QString();
        }
        row = f.join(QLatin1Char('|'));
        // The export writes a To alias into the file; the import keeps the text as the address.
        row.replace(QStringLiteral("0:to@example.org"), QStringLiteral("0:To Person <to@example.org>"));
    }
    QCOMPARE(target, source);
    // DISTINCT folds the whole account into one line, so a single message with other flags would
    // add a second line and fail.
    QCOMPARE(rows(QStringLiteral("SELECT DISTINCT is_read, is_remote_content_blocked FROM email WHERE profile_id = %1")
                      .arg(m_target)),
        QStringList { QStringLiteral("0|0") });

    // Attachments: same names, types and bytes, in new stored files encrypted at rest.
    const QStringList files = rows(QStringLiteral("SELECT e.subject, a.name, a.type, a.relative_file_path FROM "
                                                  "attachment a JOIN email e ON e.id = a.email_id WHERE e.profile_id "
                                                  "= %1 ORDER BY e.subject, a.type")
                                       .arg(m_target));
    // Three messages have parts ("inbox", "sent" and "work"), with two attachments each.
    QCOMPARE(files.size(), 6);
    for (const QString& row : files) {
        const QStringList f = row.split(QLatin1Char('|'));
        const QByteArray expected = f.at(2) == QLatin1String("0") ? kImageBytes : kFileBytes;
        QCOMPARE(f.at(1), f.at(2) == QLatin1String("0") ? QStringLiteral("logo.png") : QStringLiteral("report.pdf"));
        const QString path = filesDirPath() + generateRelative(f.at(3)); // rows keep the bare name
        bool ok = false;
        // Compares the decrypted content; the check of the raw file below then shows that the
        // plain start of the attachment is not readable on disk.
        QCOMPARE(MimeTest::readStored(path, &ok), expected);
        QVERIFY(ok);
        QVERIFY(!readFile(path).contains(expected.left(8)));
    }

    // Custom folders made once each and reported; every folder reported as imported.
    QCOMPARE(rows(QStringLiteral("SELECT name FROM custom_folder WHERE profile_id = %1 ORDER BY name").arg(m_target)),
        QStringList({ "..", "Work", "a/b" }));
    // Three custom folders are new to the account. The eight import events also cover the five
    // standard mailboxes.
    QCOMPARE(imported.events.filter(QStringLiteral("created")).size(), 3);
    QCOMPARE(imported.events.filter(QStringLiteral("imported")).size(), 8);
    // 6 is the standard id of Trash and the final 1 marks a standard folder, so such folders are
    // reported under these fixed ids, not under a record id.
    QVERIFY(imported.events.contains(QStringLiteral("imported %1 6 1").arg(m_target)));

    // The ticked contacts, into the personal book, with every field.
    const QList<Contact> back = m_db->contactsList(2);
    QCOMPARE(back.size(), 2);
    QCOMPARE(contactFields(back.at(0)), contactRow(0));
    QCOMPARE(contactFields(back.at(1)), contactRow(2));

    // Again: nothing new, no folder created, every folder still reported.
    const int messages = rows(QStringLiteral("SELECT id FROM email")).size();
    // A skipped message must not leave its attachments behind: files written before the duplicate
    // was recognised would raise this number.
    const int attachmentFiles = filesBelow(filesDirPath()).size();
    const WorkerRun again = runImport(m_target, boxes, &contacts);
    QVERIFY(again.success);
    QCOMPARE(rows(QStringLiteral("SELECT id FROM email")).size(), messages);
    QCOMPARE(filesBelow(filesDirPath()).size(), attachmentFiles);
    // The contacts model still has the same two rows ticked, so they are offered again and must be
    // recognised as present.
    QCOMPARE(m_db->contactsList(2).size(), 2);
    QCOMPARE(again.events.filter(QStringLiteral("created")).size(), 0);
    QCOMPARE(again.events.filter(QStringLiteral("imported")).size(), 8);
}

// The rename row makes sure the book is not found by its name, and the remove row that contacts do
// not fall back into the collected book.
void TestImporterWorker::contactsGoToTheOwnBook_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("book"); // "" : the import fails
    QTest::newRow("personal book") << "" << "Personal Address Book";
    QTest::newRow("personal book renamed") << "rename" << "Mine";
    QTest::newRow("only the collected book") << "remove" << "";
}

void TestImporterWorker::contactsGoToTheOwnBook()
{
    QFETCH(QString, change);
    QFETCH(QString, book);
    if (change == "rename") {
        QVERIFY(m_db->exec(QStringLiteral("UPDATE address_book SET name = 'Mine' WHERE id = 2")));
        // A second own book, added after the renamed one, gives the import a wrong choice to make:
        // the contacts must still go into "Mine".
        AddressBook later(QStringLiteral("Later"), false);
        QVERIFY(m_db->addAddressBook(&later));
    } else if (change == "remove") {
        QVERIFY(m_db->removeAddressBook(2));
    }
    // A contact already in the collected book is not added again.
    Contact collected;
    // Book 1 is the collected one. The address is that of contactRow(1), so the second table row
    // is already known, though in another book.
    collected.setAddressBookId(1);
    collected.setEmailHome(QStringLiteral("c1@example.org"));
    QVERIFY(m_db->addContact(&collected));
    QxtCsvModel model;
    // With an empty list this makes just the columns and the header; the rows follow by hand
    // because these contacts are not in the database.
    fillContactsModel(&model, {});
    for (int i = 0; i < 3; ++i) {
        model.insertRow(i);
        model.setRowCheckState(i, Qt::Checked);
        const QStringList fields = contactRow(i);
        for (int col = 1; col < ContactsTableColumnCount; ++col) {
            model.setData(model.index(i, col), fields.at(col - 1));
        }
    }
    model.setData(model.index(2, ColumnEmailHome), QString()); // no address: skipped

    // No Messages directory exists here. With an empty mailbox list that is no error, whereas
    // missingTreeFails() expects one as soon as a mailbox is asked for.
    const WorkerRun run = runImport(m_target, {}, &model);
    QCOMPARE(run.success, !book.isEmpty());
    if (book.isEmpty()) {
        QCOMPARE(run.errors, QStringList { QStringLiteral("Failed to import contacts") });
        // Failing is not enough: no contact may have been stored outside the collected book
        // either.
        QCOMPARE(rows(QStringLiteral("SELECT email_home FROM contact WHERE address_book_id <> 1")), QStringList());
        return;
    }
    QCOMPARE(rows(QStringLiteral("SELECT b.name, c.email_home FROM contact c JOIN address_book b ON b.id = "
                                 "c.address_book_id WHERE b.is_collected = 0")),
        QStringList { book + QStringLiteral("|c0@example.org") });
}

// The folder, not the file, decides Trash, Spam and the custom folder; the file decides
// the type; any file in a mailbox folder is a message.
void TestImporterWorker::folderDecidesTrashSpamAndCustom()
{
    const QString messages = exportPath() + QStringLiteral("/Messages/");
    QVERIFY(QDir().mkpath(messages + "Inbox") && QDir().mkpath(messages + "Spam") && QDir().mkpath(messages + "Trash")
        && QDir().mkpath(messages + "Work") && QDir().mkpath(messages + "Skipped"));
    // The header overrides what the folder would suggest: the message lands in Inbox but keeps
    // type 2.
    QVERIFY(writeFile(messages + "Inbox/1", handMade("sent type", "X-Brevant-Email-Type: 2\r\n")));
    // The name is not a number, unlike those the export writes, which shows that the import does
    // not depend on file names.
    QVERIFY(writeFile(messages + "Spam/notes.txt", handMade("plain spam")));
    QVERIFY(writeFile(messages + "Trash/7", handMade("trashed")));
    QVERIFY(writeFile(messages + "Work/8", handMade("work")));
    // This mailbox is left out of the import list below, so the message must not appear in the
    // result.
    QVERIFY(writeFile(messages + "Skipped/9", handMade("skipped")));
    // Exists before the import, so the folder has to be found by name and used again, with no
    // "created" event.
    CustomFolder work(m_target, QStringLiteral("Work"));
    QVERIFY(m_db->addCustomFolder(&work));

    const WorkerRun run = runImport(m_target, { "Inbox", "Spam", "Trash", "Work" });
    QVERIFY(run.success);
    // The query is not limited to an account because nothing else was stored. Files without a type
    // header come in as type 0, and the custom folder is 0 for all but "work".
    QCOMPARE(rows(QStringLiteral("SELECT subject, type, is_spam, is_deleted, IFNULL(custom_folder_id, 0) FROM email "
                                 "ORDER BY subject")),
        QStringList({ QStringLiteral("plain spam|0|1|0|0"), QStringLiteral("sent type|2|0|0|0"),
            QStringLiteral("trashed|0|0|1|0"), QStringLiteral("work|0|0|0|%1").arg(work.id()) }));
    QCOMPARE(run.events.filter(QStringLiteral("created")), QStringList());
    // A custom folder is reported by its record id, with 0 as the last figure.
    QVERIFY(run.events.contains(QStringLiteral("imported %1 %2 0").arg(m_target).arg(work.id())));
}

// What the database refuses is counted and told at the end, which is no success; the rest is
// imported, and a second import brings in what was refused.
void TestImporterWorker::failuresAreCounted_data()
{
    // The first column is the tail of a trigger clause, completed with "BEFORE " in the test. The
    // second lists the subjects stored despite it, in alphabetical order to match the query.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("storedFirst");
    // Exactly one message is lost in both rows, which is why a single error text serves them both.
    // Here it is "two"; in the other row it is "three", the one message in Work.
    QTest::newRow("one message") << "INSERT ON email WHEN NEW.subject = 'two'" << QStringList({ "one", "three" });
    // A custom folder that cannot be made takes none of its messages.
    QTest::newRow("a custom folder") << "INSERT ON custom_folder" << QStringList({ "one", "two" });
}

void TestImporterWorker::failuresAreCounted()
{
    QFETCH(QString, refused);
    QFETCH(QStringList, storedFirst);
    const QString messages = exportPath() + QStringLiteral("/Messages/");
    QVERIFY(QDir().mkpath(messages + "Inbox") && QDir().mkpath(messages + "Work"));
    // With server ids: a second import skips what the first one stored.
    QVERIFY(writeFile(messages + "Inbox/1", handMade("one", "X-Brevant-Uuid: u1\r\n")));
    QVERIFY(writeFile(messages + "Inbox/2", handMade("two", "X-Brevant-Uuid: u2\r\n")));
    QVERIFY(writeFile(messages + "Work/3", handMade("three", "X-Brevant-Uuid: u3\r\n")));
    const QString subjects = QStringLiteral("SELECT subject FROM email ORDER BY subject");
    {
        // The inner block bounds the life of the refusal: it must be gone before the second
        // import, which is expected to succeed.
        Refusal refusal(QStringLiteral("BEFORE ") + refused);
        QVERIFY(refusal.armed());
        const WorkerRun run = runImport(m_target, { "Inbox", "Work" });
        QVERIFY(run.finished);
        // The run goes through to its end and keeps what it could store, yet a single refused
        // message is enough to deny success.
        QVERIFY(!run.success);
        QCOMPARE(run.errors,
            QStringList { "1 message could not be imported:\n- The local database refused it: refused. (1 message)\n"
                          "Nothing of them was stored. Run the import again to bring them in; if it keeps failing, "
                          "check that the disk has free space." });
        QCOMPARE(rows(subjects), storedFirst);
    }
    const WorkerRun again = runImport(m_target, { "Inbox", "Work" });
    QVERIFY(again.success);
    QCOMPARE(again.errors, QStringList());
    // Three subjects, none of them twice: the refused message came in and the two stored earlier
    // were skipped by their server ids.
    QCOMPARE(rows(subjects), QStringList({ "one", "three", "two" }));
}

// An empty path stands for the export folder, which init() creates without a Messages directory in
// it. The two rows thus separate a missing import folder from one with the wrong content.
void TestImporterWorker::missingTreeFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("no folder") << "/nonexistent" << "Directory does not exists";
    QTest::newRow("no Messages") << "" << "Messages dir does not exists in {path}";
}

void TestImporterWorker::missingTreeFails()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    auto* worker = new ImporterWorker(nullptr);
    worker->setProfileId(m_target);
    worker->setImportPath(path.isEmpty() ? exportPath() : path);
    worker->setBoxesList({ QStringLiteral("Inbox") });
    const WorkerRun run = runInThread(worker, &ImporterWorker::importFinished, &ImporterWorker::progressChanged);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    // replace() edits the fetched text and returns it. The first row has no placeholder and stays
    // as it is.
    QCOMPARE(run.errors, QStringList { error.replace(QStringLiteral("{path}"), exportPath()) });
}

// The account's removal, asked while the import stores a message into it, stops the import after
// that message: it says plainly that the account was removed, with no failure counted, and the
// removal goes on only once the import has let the account go.
void TestImporterWorker::removalStopsTheImport()
{
    const QString inbox = exportPath() + QStringLiteral("/Messages/Inbox/");
    QVERIFY(QDir().mkpath(inbox));
    // Five files, so four are still waiting when the removal is asked for, and an import that did
    // not stop would store more than one.
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(writeFile(inbox + QString::number(i), handMade(QStringLiteral("m%1").arg(i))));
    }
    auto* worker = new ImporterWorker(nullptr);
    worker->setProfileId(m_target);
    worker->setImportPath(exportPath());
    worker->setBoxesList({ QStringLiteral("Inbox") });
    // The first message's store waits for the file, which this connection holds.
    QVERIFY(m_db->exec(QStringLiteral("BEGIN IMMEDIATE")));
    // Points at the result while it is still being filled, so the second callback can watch the
    // progress of the running import.
    WorkerRun* live = nullptr;
    bool told = false;
    // Declared out here because the thread is started inside the callback but waited for after the
    // run has ended.
    QScopedPointer<QThread> removal;
    const WorkerRun run = runInThread<ImporterWorker>(
        worker, &ImporterWorker::importFinished, &ImporterWorker::progressChanged,
        [&live, &told](ImporterWorker* w, QObject* context, WorkerRun* result) {
            live = result;
            QObject::connect(w, &ImporterWorker::accountRemoved, context, [&told] { told = true; });
        },
        [&](ImporterWorker*) {
            // Two conditions, because the progress text comes before the store: the queue being
            // taken shows that the worker has gone on to write. The macro keeps the event loop
            // turning meanwhile, so the progress signals can arrive.
            QTRY_VERIFY(live->progress.contains(QStringLiteral("Processing message: 1 of 5 from \"Inbox\" folder"))
                && WriteQueue::taken());
            const int account = m_target;
            removal.reset(QThread::create([account] { AccountRemovals::begin(account); }));
            // The order matters. The mark is set while the first store is still blocked, so the
            // import meets it right after that message. If COMMIT came first, the worker could go
            // on to the second message before the mark was there.
            AccountRemovals::mark(m_target);
            removal->start();
            QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
        });
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY(told);
    // A single text, without the "could not be imported" count, shows that the messages left over
    // are not treated as refused.
    QCOMPARE(run.errors,
        QStringList { "The account the data was being imported into was removed, so the import of its messages "
                      "stopped. None of them was kept." });
    // The wait is bounded, so a removal that is not let go fails the test after 20 seconds instead
    // of hanging it.
    QVERIFY(removal && removal->wait(20000));
    // The message whose store was under way did go in. Its row is still there because the test
    // begins the removal but deletes nothing.
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email WHERE profile_id = %1").arg(m_target)),
        QStringList { QStringLiteral("1") });
    // Two calls, against the mark and the begin made above for the same account.
    AccountRemovals::end(m_target);
    AccountRemovals::end(m_target);
}

QTEST_GUILESS_MAIN(TestImporterWorker)
#include "tst_importerworker.moc"

