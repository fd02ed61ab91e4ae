/*
 * Runs one operation of the main window per data row and compares the store, the engine requests
 * and the block list with what the row expects. operations() empties the block list, has fill()
 * store a fresh account, selects rows in the table and takes a snapshot of the messages' states
 * before the operation. The expected result is that snapshot with the row's changes laid over it,
 * so a message the row does not name must keep its state. The window and the store live on from
 * row to row, while m_account and m_ids are renewed by fill(), which must run before a helper
 * looks up a message.
 */
#include "eventrecorder.h"
#include "mainwindowopsfixture.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
enum class Operation { Read, Favorite, Spam, Trash, DeletePermanently };

// Message name, then its stored flags: R read, D deleted (Trash), S spam, F favourite,
// X completely removed or gone, A its attachment file still on disk.
using States = QMap<QString, QString>;
} // namespace

// Lets QVariant carry the enum, which addColumn and QFETCH need; Qt handles the QMap behind States
// by itself.
Q_DECLARE_METATYPE(Operation)

// The state operations of the selection over a real store: what each writes to the messages
// and their conversations, the block list and the engine requests it sends.
class TestMainWindowStateOps : public QObject
{
    Q_OBJECT

private:
    // One window and one store for the whole run: what a row leaves in the store is still there
    // for the next.
    MainWindowOpsFixture f;
    // The account of the current row. It is part of the Message-IDs and attachment paths, which
    // keeps those of different rows apart.
    int m_account = 0;
    // Message name to its id in the store, for the current account alone.
    QMap<QString, int> m_ids;

    // Reads the flags from the database itself, so the result does not depend on what the window
    // shows.
    QString stateOf(const QString& name)
    {
        const int id = m_ids.value(name);
        QSqlQuery query(f.db->db());
        query.exec(QStringLiteral("SELECT is_read, is_deleted, is_spam, is_marked, is_completely_removed FROM email "
                                  "WHERE id = %1")
                       .arg(id));
        QString state;
        // A row that is gone and one marked completely removed both give X, without further flags.
        // A file left behind would still show, as "XA".
        if (!query.next() || query.value(4).toBool()) {
            state = QStringLiteral("X");
        } else {
            // In the order of the first four columns selected. The letters therefore come out in
            // this order too, with A last: deleted spam with a file is "DSA", and expected states
            // must be written the same way.
            const char* letters = "RDSF";
            for (int column = 0; column < 4; ++column) {
                if (query.value(column).toBool()) {
                    state += QLatin1Char(letters[column]);
                }
            }
        }
        if (QFileInfo::exists(filePathOf(name))) {
            state += QLatin1Char('A');
        }
        return state;
    }

    QString filePathOf(const QString& name) const { return getAttachmentAbsolutePath(relativePathOf(name)); }
    // The stored-file form: the name's first two characters are its folders.
    QString relativePathOf(const QString& name) const
    {
        // For account 7 and message d this gives "s/t/st-7-d".
        return QStringLiteral("s/t/st-%1-%2").arg(m_account).arg(name);
    }

    // References are given as message names and turned into Message-IDs of the form set here, so
    // that t2 naming t1 refers to the very id t1 was stored with.
    void addMessage(const QString& name, EmailType type, int flags, const QString& from,
        const QStringList& references = QStringList())
    {
        // The size before the insertion below numbers the messages in the order they are added: t1
        // gets 0, t2 gets 1.
        Email email = MainWindowOpsFixture::message(m_account, type, name, flags, m_ids.size());
        email.setFromAddress(from);
        email.setMessageId(QStringLiteral("<%1.%2@t>").arg(name).arg(m_account));
        QStringList refs;
        for (const QString& reference : references) {
            refs << QStringLiteral("<%1.%2@t>").arg(reference).arg(m_account);
        }
        email.setReferences(refs);
        m_ids.insert(name, f.add(email));
    }

    // The message must have been added before, as its id is looked up by name. The record holds
    // the relative path, while the file is written at the absolute one.
    void addAttachmentFile(const QString& name)
    {
        const QString path = filePathOf(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        Attachment attachment(
            m_ids.value(name), relativePathOf(name), name + QStringLiteral(".txt"), Attachment::Regular, false);
        QVERIFY(Manager::instance()->addAttachment(&attachment));
    }

    // A fresh account: an Inbox conversation t1-t2 and a single message b, all from Ann; spam
    // from Carl, deleted spam from Dan, a message in Trash from Eve, a message being sent, and a
    // message q whose sender's name is another address than its own.
    void fill()
    {
        m_account = f.storeAccount();
        // Drops the names of the row before, so that its messages are not compared and the
        // numbering starts at 0 again.
        m_ids.clear();
        const QString ann = QStringLiteral("Ann Lee <ann@x.org>");
        addMessage(QStringLiteral("t1"), Inbox, MainWindowOpsFixture::Read, ann);
        addMessage(QStringLiteral("t2"), Inbox, MainWindowOpsFixture::Unread, ann, { QStringLiteral("t1") });
        addMessage(QStringLiteral("b"), Inbox, MainWindowOpsFixture::Read, QStringLiteral("ann@x.org"));
        addMessage(QStringLiteral("s"), Inbox, MainWindowOpsFixture::Spam, QStringLiteral("carl@x.org"));
        addMessage(QStringLiteral("sd"), Inbox, MainWindowOpsFixture::Spam | MainWindowOpsFixture::Deleted,
            QStringLiteral("Dan <dan@x.org>"));
        addMessage(QStringLiteral("d"), Inbox, MainWindowOpsFixture::Deleted, QStringLiteral("eve@x.org"));
        addMessage(QStringLiteral("o"), Outbox, MainWindowOpsFixture::Locked, QStringLiteral("user@example.org"));
        addMessage(QStringLiteral("q"), Inbox, MainWindowOpsFixture::Read,
            QStringLiteral("\"boss@company.example\" <spammer@x.example>"));
        // Only the two messages in Trash get files, so their states start as "DSA" for sd and "DA"
        // for d.
        addAttachmentFile(QStringLiteral("sd"));
        addAttachmentFile(QStringLiteral("d"));
        OtherSettings cleanup(m_account, false, 14, true);
        QVERIFY(Manager::instance()->addOtherSettings(&cleanup));
        // The senders of s and sd, and one address no message comes from: zed has to stay in the
        // list whatever the operation.
        QVERIFY(Manager::instance()->addToBlackList(
            { QStringLiteral("carl@x.org"), QStringLiteral("dan@x.org"), QStringLiteral("zed@x.org") }));
        // Comes last, when the messages, settings and block list are already stored.
        f.showAccount(m_account);
    }

    // The thread's row shows one of its messages: "T" stands for it.
    int idOf(const QString& name)
    {
        // Which of the two has the row is asked of the table, so the answer holds for the folder
        // shown at the time of the call.
        if (name != QLatin1String("T")) {
            return m_ids.value(name);
        }
        const int first = m_ids.value(QStringLiteral("t1"));
        return f.tableRowOf(first) >= 0 ? first : m_ids.value(QStringLiteral("t2"));
    }

    // An id not among the row's messages comes back as its number, so an unexpected one stays
    // visible in a failed comparison.
    QString nameOf(int id) const { return m_ids.key(id, QString::number(id)); }

    // Requests as "<event> ids=<names>" for this account.
    QStringList requests(EventRecorder& tap)
    {
        QStringList texts;
        // For account 7, "DeleteFromServerEvent p=7 ids=41,42" splits into the event, the account
        // and the id list, and becomes "DeleteFromServerEvent ids=d,sd" if those ids are d and sd.
        // The ids keep the event's order, so the comparison checks it too.
        static const QRegularExpression fields(QStringLiteral("^(\\w+) p=(\\d+) ids=(.*)$"));
        for (const QString& event : tap.take()) {
            const QRegularExpressionMatch match = fields.match(event);
            if (!match.hasMatch() || match.captured(2).toInt() != m_account) {
                continue;
            }
            QStringList names;
            for (const QString& id : match.captured(3).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                names << nameOf(id.toInt());
            }
            texts << match.captured(1) + QStringLiteral(" ids=") + names.join(QLatin1Char(','));
        }
        return texts;
    }

    // Sorted, so expected lists are written alphabetically. operations() also uses the result to
    // empty the list.
    QStringList blocked()
    {
        QStringList addresses;
        for (const SpamAddress& address : Manager::instance()->blackList()) {
            addresses << address.email();
        }
        addresses.sort();
        return addresses;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
        f.setMode(MainWindow::TableViewMode);
        // Answers Yes to message boxes, so an operation that asks for confirmation goes on without
        // a user.
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });
    }

    void cleanupTestCase() { DialogSeam::setMessageBoxResponder({}); }

    void operations_data()
    {
        QTest::addColumn<Operation>("operation");
        // The number given to selectFolder. The rows find T, b and q in 1, o in 2, s in 5, and d
        // and sd in 6.
        QTest::addColumn<int>("folder");
        QTest::addColumn<QStringList>("selected");
        // Empty when the row names no current message; 0 is then passed as its id.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("refused"); // a message whose removal the store refuses
        QTest::addColumn<States>("changed");  // the messages whose state changed, and their new state
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("blockList");

        const QStringList noRequests;
        const QStringList initialBlockList { "carl@x.org", "dan@x.org", "zed@x.org" };
        // b is read, so the operation makes messages unread: t1 and b go from "R" to "". t2 was
        // unread already and is not listed as changed.
        QTest::newRow("unread: the read current row decides, conversations follow")
            << Operation::Read << 1 << QStringList { "T", "b" } << "b" << ""
            << States { { "t1", "" }, { "b", "" } } << noRequests << initialBlockList;
        // "F" without R fits t2, the unread message of the conversation; t1 is not expected to
        // change with it.
        QTest::newRow("favourite: the selected messages only")
            << Operation::Favorite << 1 << QStringList { "T", "b" } << "b" << ""
            << States { { "T", "F" }, { "b", "RF" } } << noRequests << initialBlockList;
        QTest::newRow("spam: conversations, the shared sender blocked once")
            << Operation::Spam << 1 << QStringList { "T", "b" } << "" << ""
            << States { { "t1", "RS" }, { "t2", "S" }, { "b", "RS" } } << noRequests
            << QStringList { "ann@x.org", "carl@x.org", "dan@x.org", "zed@x.org" };
        QTest::newRow("spam: the sender's address in its brackets blocked, not its name's")
            << Operation::Spam << 1 << QStringList { "q" } << "" << "" << States { { "q", "RS" } } << noRequests
            << QStringList { "carl@x.org", "dan@x.org", "spammer@x.example", "zed@x.org" };
        QTest::newRow("not spam: the sender unblocked")
            << Operation::Spam << 5 << QStringList { "s" } << "" << "" << States { { "s", "" } } << noRequests
            << QStringList { "dan@x.org", "zed@x.org" };
        // d goes from "DA" to "SA" and sd from "DSA" to "DA". As d comes first and becomes spam,
        // eve is added, and dan stays blocked although sd is spam no more.
        QTest::newRow("mixed spam selection: each flips, the first decides the block list")
            << Operation::Spam << 6 << QStringList { "d", "sd" } << "" << ""
            << States { { "d", "SA" }, { "sd", "DA" } } << noRequests
            << QStringList { "carl@x.org", "dan@x.org", "eve@x.org", "zed@x.org" };
        QTest::newRow("to Trash: conversations")
            << Operation::Trash << 1 << QStringList { "T", "b" } << "" << ""
            << States { { "t1", "RD" }, { "t2", "D" }, { "b", "RD" } } << noRequests << initialBlockList;
        // Carl stays blocked: moving his message to Trash ends its spam state, not the block.
        QTest::newRow("spam to Trash: no longer spam")
            << Operation::Trash << 5 << QStringList { "s" } << "" << "" << States { { "s", "D" } } << noRequests
            << initialBlockList;
        QTest::newRow("restored from Trash: each to its own folder, spam to Spam")
            << Operation::Trash << 6 << QStringList { "d", "sd" } << "" << "" << States { { "d", "A" }, { "sd", "SA" } }
            << noRequests << initialBlockList;
        QTest::newRow("to Trash while being sent: the sending stops")
            << Operation::Trash << 2 << QStringList { "o" } << "" << "" << States { { "o", "D" } }
            << QStringList { "StopMessageSentEvent ids=o" } << initialBlockList;
        QTest::newRow("permanent deletion: one server request, files gone")
            << Operation::DeletePermanently << 6 << QStringList { "d", "sd" } << "" << ""
            << States { { "d", "X" }, { "sd", "X" } } << QStringList { "DeleteFromServerEvent ids=d,sd" }
            << initialBlockList;
        // sd is missing from the changes and must stay "DSA", its file included, though the
        // request still names both messages.
        QTest::newRow("permanent deletion refused by the store: message and files kept")
            << Operation::DeletePermanently << 6 << QStringList { "d", "sd" } << "" << "sd"
            << States { { "d", "X" } } << QStringList { "DeleteFromServerEvent ids=d,sd" } << initialBlockList;
    }

    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(int, folder);
        QFETCH(QStringList, selected);
        QFETCH(QString, current);
        QFETCH(QString, refused);
        QFETCH(States, changed);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, blockList);
        // Removes what the row before left, such as a newly blocked sender; fill() then adds the
        // initial three.
        QVERIFY(Manager::instance()->removeFromBlackList(blocked()));
        fill();
        // Before the names are resolved, since idOf() looks for T in the table of the folder
        // shown.
        f.selectFolder(m_account, folder);
        QList<int> ids;
        for (const QString& name : selected) {
            ids << idOf(name);
        }
        QVERIFY(f.selectTableRows(ids, current.isEmpty() ? 0 : idOf(current)));
        if (!refused.isEmpty()) {
            // Makes SQLite fail the update that would mark this one message removed. ABORT undoes
            // that statement alone, so the removal of d beside it can stand.
            QVERIFY(f.db->exec(QStringLiteral("CREATE TRIGGER refuse_removal BEFORE UPDATE OF is_completely_removed ON "
                                              "email WHEN NEW.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                   .arg(m_ids.value(refused))));
        }
        // Taken after the setup and the selection, as the base the operation's changes are
        // measured from.
        States before;
        for (const QString& name : m_ids.keys()) {
            before.insert(name, stateOf(name));
        }
        EventRecorder tap({ &StopMessageSentEvent::staticMetaObject, &DeleteFromServerEvent::staticMetaObject });

        switch (operation) {
        case Operation::Read: {
            // Stored off the window's thread: its end is awaited.
            QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
            // The spy already exists here, so the signal cannot be missed however soon the write
            // ends.
            f.window->setMessagesStatusRead();
            QVERIFY(written.wait(kTryWaitMs));
            break;
        }
        case Operation::Favorite:
            QVERIFY(f.written([&] { f.window->setMessagesStatusFavorite(); }));
            break;
        case Operation::Spam:
            QVERIFY(f.written([&] { f.window->setSelectedMessagesStatusSpam(); }));
            break;
        case Operation::Trash:
            QVERIFY(f.written([&] { f.window->setSelectedMessagesStatusDelete(); }));
            break;
        case Operation::DeletePermanently:
            QVERIFY(f.written([&] { f.window->deletePermanently(); }));
            break;
        }
        QVERIFY(tap.flush());
        if (!refused.isEmpty()) {
            // The trigger belongs to the store the rows share: left in place, it would make a
            // later CREATE TRIGGER of the same name fail.
            QVERIFY(f.db->exec(QStringLiteral("DROP TRIGGER refuse_removal")));
        }

        States expected = before;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            // T is replaced by the name of the message it stands for; kept as a key, it would be
            // an entry the states read back never have.
            expected.insert(it.key() == QLatin1String("T") ? nameOf(idOf(QStringLiteral("T"))) : it.key(), it.value());
        }
        States after;
        for (const QString& name : m_ids.keys()) {
            after.insert(name, stateOf(name));
        }
        QCOMPARE(after, expected);
        QCOMPARE(requests(tap), sent);
        QCOMPARE(blocked(), blockList);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestMainWindowStateOps)
#include "tst_mainwindow_stateops.moc"
