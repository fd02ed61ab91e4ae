#include "mainwindowfixture.h"
#include "trywait.h"

#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <ctime>

namespace {
const QStringList kUids { "favorite", "importance", "attachment", "subject", "from", "to", "cc", "bcc", "text",
    "date", "sent_date" };

int columnOf(const char* uid)
{
    return kUids.indexOf(QLatin1String(uid));
}

ColumnInfo stored(const AccountsFolderInfoTable& settings, int account, const char* key, const char* uid)
{
    return columnInfoByUid(QLatin1String(uid), settings.value(account).value(QLatin1String(key)).columnInfoList());
}
} // namespace

// The message table's column layouts per account and kind of folder, and the sort of both
// views, on the real engine.
class TestMainWindowColumns : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture f;

    QHeaderView* header() { return f.table()->horizontalHeader(); }

    QStringList shownColumns()
    {
        QStringList uids;
        for (int column = 0; column < kUids.size(); ++column) {
            if (!header()->isSectionHidden(column)) {
                uids << kUids.at(column);
            }
        }
        return uids;
    }

    QAction* entry(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    QMenu* sortListMenu() { return f.child<QToolButton>("sortListButton")->menu(); }

    QStringList entryTexts(QMenu* menu, bool checkedOnly = false)
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && (!checkedOnly || action->isChecked())) {
                texts << action->text();
            }
        }
        return texts;
    }

private slots:
    void initTestCase() { QVERIFY(f.start()); }

    void init() { f.setMode(MainWindow::TableViewMode); }

    // The first display of each folder shows its default layout, sorted by the received date,
    // newest first.
    void defaults_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<QStringList>("columns");
        const QStringList incoming { "favorite", "importance", "attachment", "subject", "from", "date" };
        const QStringList outgoing { "favorite", "importance", "attachment", "subject", "to", "sent_date" };
        QTest::newRow("Inbox") << 1 << incoming;
        QTest::newRow("Outbox") << 2 << outgoing;
        QTest::newRow("Drafts") << 3 << outgoing;
        QTest::newRow("Sent") << 4 << outgoing;
        QTest::newRow("Spam") << 5 << incoming;
        QTest::newRow("Trash") << 6 << incoming;
        QTest::newRow("Favorite") << 7 << incoming;
        QTest::newRow("Important") << 8 << outgoing;
        QTest::newRow("custom") << 0 << incoming;
    }

    void defaults()
    {
        QFETCH(int, folder);
        QFETCH(QStringList, columns);
        QList<int> folders;
        const int account = f.addAccount({ QStringLiteral("Projects") }, &folders);
        // Another folder first, so the layout is really applied on the switch.
        f.selectFolder(account, folder == 4 ? 1 : 4);
        if (folder == 0) {
            f.selectFolder(account, folders.first(), false);
        } else {
            f.selectFolder(account, folder);
        }
        QCOMPARE(shownColumns(), columns);
        QCOMPARE(f.window->sortColumn(), 9);
        QCOMPARE(f.window->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(header()->sortIndicatorSection(), 9);
        QCOMPARE(header()->sectionSize(columnOf("subject")), 150);
    }

    // The header menu offers every column but Subject, names the icon columns and checks the
    // shown ones.
    void headerMenu()
    {
        const int account = f.addAccount();
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QScopedPointer<QMenu> menu(f.window->createMessagesTableHeaderMenu());
        QCOMPARE(entryTexts(menu.data()),
            QStringList({ "Favorite", "Importance", "Attachment", "From", "To", "Cc", "Bcc", "Text", "Received Date",
                "Sent Date" }));
        QCOMPARE(entryTexts(menu.data(), true),
            QStringList({ "Favorite", "Importance", "Attachment", "From", "Received Date" }));
    }

    // A change in one custom folder applies to that account's custom folders only.
    void customFoldersShareTheirLayout()
    {
        QList<int> first;
        QList<int> second;
        const int account = f.addAccount({ QStringLiteral("Alpha"), QStringLiteral("Beta") }, &first);
        const int other = f.addAccount({ QStringLiteral("Gamma") }, &second);
        f.selectFolder(account, first.at(0), false);
        QScopedPointer<QMenu> menu(f.window->createMessagesTableHeaderMenu());
        f.window->onMessagesTableHeaderMenuTriggered(entry(menu.data(), QStringLiteral("Cc")));
        QVERIFY(shownColumns().contains(QStringLiteral("cc")));

        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QVERIFY(!shownColumns().contains(QStringLiteral("cc")));
        f.selectFolder(account, first.at(1), false);
        QVERIFY(shownColumns().contains(QStringLiteral("cc")));
        f.selectFolder(other, second.at(0), false);
        QVERIFY(!shownColumns().contains(QStringLiteral("cc")));
        QVERIFY(stored(f.window->tableSettings(), account, "custom", "cc").isVisible());
        QVERIFY(!stored(f.window->tableSettings(), other, "custom", "cc").isVisible());
    }

    // Favorite and Important change the view only: their stored layouts come back on the
    // next display. Other folders keep the change, widths included.
    void storedChanges_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Favorite") << 7 << "favorite" << false;
        QTest::newRow("Important") << 8 << "important" << false;
        QTest::newRow("Spam") << 5 << "spam" << true;
    }

    void storedChanges()
    {
        QFETCH(int, folder);
        QFETCH(QString, key);
        QFETCH(bool, kept);
        const int account = f.addAccount();
        f.selectFolder(account, folder);
        const bool fromShown = !header()->isSectionHidden(columnOf("from"));
        QScopedPointer<QMenu> menu(f.window->createMessagesTableHeaderMenu());
        f.window->onMessagesTableHeaderMenuTriggered(entry(menu.data(), QStringLiteral("From")));
        QCOMPARE(header()->isSectionHidden(columnOf("from")), fromShown);
        header()->resizeSection(columnOf("subject"), 222);

        const QList<ColumnInfo> columns
            = f.window->tableSettings().value(account).value(key).columnInfoList();
        QCOMPARE(columnInfoByUid(QStringLiteral("from"), columns).isVisible(), kept ? !fromShown : fromShown);
        QCOMPARE(columnInfoByUid(QStringLiteral("subject"), columns).width(), kept ? 222 : 150);

        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.selectFolder(account, folder);
        QCOMPARE(header()->isSectionHidden(columnOf("from")), kept ? fromShown : !fromShown);
        QCOMPARE(header()->sectionSize(columnOf("subject")), kept ? 222 : 150);
    }

    // Showing a hidden column while a folder's layout is applied does not store the width
    // the column had in the folder shown before.
    void widthsStayPerFolder()
    {
        const int account = f.addAccount();
        f.selectFolder(account, MainWindow::StandartFolderSent);
        header()->resizeSection(columnOf("to"), 300);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        header()->resizeSection(columnOf("from"), 260);
        f.selectFolder(account, MainWindow::StandartFolderSpam);
        QCOMPARE(header()->sectionSize(columnOf("from")), 150);
        QCOMPARE(stored(f.window->tableSettings(), account, "spam", "from").width(), 150);
        f.selectFolder(account, MainWindow::StandartFolderSent);
        QCOMPARE(header()->sectionSize(columnOf("to")), 300);
        QCOMPARE(stored(f.window->tableSettings(), account, "sent", "to").width(), 300);
        QCOMPARE(stored(f.window->tableSettings(), account, "inbox", "from").width(), 260);
    }

    // Dragging the fourth column to the first place records the moved column's place and those
    // of the columns at or left of its old place; the order comes back on the next display.
    void columnOrder()
    {
        const int account = f.addAccount();
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        header()->moveSection(3, 0);
        const AccountsFolderInfoTable settings = f.window->tableSettings();
        QCOMPARE(stored(settings, account, "inbox", "subject").pos(), 0);
        QCOMPARE(stored(settings, account, "inbox", "favorite").pos(), 1);
        QCOMPARE(stored(settings, account, "inbox", "importance").pos(), 2);
        QCOMPARE(stored(settings, account, "inbox", "attachment").pos(), 3);
        QCOMPARE(stored(settings, account, "inbox", "from").pos(), 4);

        f.selectFolder(account, MainWindow::StandartFolderSent);
        QCOMPARE(header()->visualIndex(columnOf("subject")), 3);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QCOMPARE(header()->visualIndex(columnOf("subject")), 0);
        QCOMPARE(header()->visualIndex(columnOf("favorite")), 1);
    }

    // A stored layout of other than eleven columns resets all nine of the account's layouts
    // when its folder is shown; a folder shown before that keeps its stored layout.
    void malformedLayoutResets()
    {
        const int account = f.addAccount();
        AccountsFolderInfoTable settings = f.window->tableSettings();
        FolderInfo inbox = settings[account].value(QStringLiteral("inbox"));
        QList<ColumnInfo> ten = inbox.columnInfoList();
        ten.removeLast();
        inbox.setColumnInfoList(ten);
        settings[account].insert(QStringLiteral("inbox"), inbox);
        FolderInfo spam = defaultFolderInfo(true);
        setColumnVisible(QStringLiteral("text"), true, spam);
        spam.setSortColumn(3);
        settings[account].insert(QStringLiteral("spam"), spam);
        f.window->setTableSettings(settings);

        f.selectFolder(account, MainWindow::StandartFolderSpam);
        QVERIFY(shownColumns().contains(QStringLiteral("text")));
        QCOMPARE(f.window->sortColumn(), 3);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QCOMPARE(f.window->tableSettings().value(account).value(QStringLiteral("inbox")).columnInfoList().size(), 11);
        QVERIFY(!stored(f.window->tableSettings(), account, "spam", "text").isVisible());
        f.selectFolder(account, MainWindow::StandartFolderSpam);
        QVERIFY(!shownColumns().contains(QStringLiteral("text")));
        QCOMPARE(f.window->sortColumn(), 9);
    }

    // The sort column as the data store knows it: the date is the received date in the table
    // and the sending date in the list; "Unread" sorts by the read flag.
    void sortMapping_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("storeColumn");
        for (int mode : { 0, 1 }) {
            const QByteArray name = mode == 0 ? "list, " : "table, ";
            QTest::newRow(name + "favorite") << mode << 0 << 14;
            QTest::newRow(name + "importance") << mode << 1 << 10;
            QTest::newRow(name + "attachment") << mode << 2 << 22;
            QTest::newRow(name + "subject") << mode << 3 << 4;
            QTest::newRow(name + "from") << mode << 4 << 3;
            QTest::newRow(name + "to") << mode << 5 << 23;
            QTest::newRow(name + "cc") << mode << 6 << 24;
            QTest::newRow(name + "bcc") << mode << 7 << 25;
            QTest::newRow(name + "text") << mode << 8 << 5;
            QTest::newRow(name + "date") << mode << 9 << (mode == 0 ? 7 : 8);
            QTest::newRow(name + "sent date") << mode << 10 << 7;
            QTest::newRow(name + "unread") << mode << 11 << 12;
            QTest::newRow(name + "none") << mode << 12 << -1;
        }
    }

    void sortMapping()
    {
        QFETCH(int, mode);
        QFETCH(int, column);
        QFETCH(int, storeColumn);
        static int account = 0;
        if (account == 0) {
            account = f.addAccount();
        }
        f.setMode(mode);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.window->readSortColumnAndOrder(column, Qt::AscendingOrder);
        QCOMPARE(f.window->sortColumn(), column);
        QCOMPARE(f.window->queryColumnFromLogicalColumn(), storeColumn);
    }

    // Clicking a header section sorts the page in the store's order of that column and keeps
    // the sort in the folder's layout.
    void headerClickSorts()
    {
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("beta"), MainWindowFixture::Unread, 1));
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("alpha"), MainWindowFixture::Unread, 2));
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("gamma"), MainWindowFixture::Unread, 3));
        f.selectFolder(account, MainWindow::StandartFolderSent);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QCOMPARE(f.shownSubjects(), QStringList({ "gamma", "alpha", "beta" }));
        header()->setSortIndicator(columnOf("subject"), Qt::AscendingOrder);
        QTRY_COMPARE_WITH_TIMEOUT(f.shownSubjects(), QStringList({ "alpha", "beta", "gamma" }), kTryWaitMs);
        QCOMPARE(f.window->tableSettings().value(account).value(QStringLiteral("inbox")).sortColumn(), 3);
        QCOMPARE(f.child<QToolButton>("sortListButton")->text(), QStringLiteral("Sort by Subject"));
    }

    // The sort menu: its column entries, its order entries (order and texts by the sort
    // column), the check marks and the button's caption.
    void sortMenu_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("orders");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("caption");
        QTest::newRow("date") << 9 << 1 << QStringList { "Newest Messages on Top", "Older Messages on Top" }
                              << QStringList { "Date", "Newest Messages on Top" } << "Sort by Date";
        QTest::newRow("favorite") << 0 << 0 << QStringList { "Starred on Top", "Unstarred on Top" }
                                  << QStringList { "Favorite", "Unstarred on Top" } << "Sort by Favorite";
        QTest::newRow("importance") << 1 << 1
                                    << QStringList { "High importance on Top", "Low importance on Top" }
                                    << QStringList { "Importance", "High importance on Top" } << "Sort by Importance";
        QTest::newRow("attachment") << 2 << 1 << QStringList { "Attachments on Top", "No Attachments on Top" }
                                    << QStringList { "Attachment", "Attachments on Top" } << "Sort by Attachment";
        QTest::newRow("subject") << 3 << 0 << QStringList { "A to Z", "Z to A" } << QStringList { "Subject", "A to Z" }
                                 << "Sort by Subject";
        QTest::newRow("from") << 4 << 1 << QStringList { "A to Z", "Z to A" } << QStringList { "From", "Z to A" }
                              << "Sort by From";
        QTest::newRow("to") << 5 << 0 << QStringList { "A to Z", "Z to A" } << QStringList { "To", "A to Z" }
                            << "Sort by To";
        QTest::newRow("unread") << 11 << 1 << QStringList { "Unread on Top", "Read on Top" }
                                << QStringList { "Unread", "Read on Top" } << "Sort by Unread";
        // A column the menu does not offer: plain order texts, the caption left as it was.
        QTest::newRow("cc") << 6 << 0 << QStringList { "Ascending", "Descending" } << QStringList { "Ascending" }
                            << "Sort by Date";
    }

    void sortMenu()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, orders);
        QFETCH(QStringList, checked);
        QFETCH(QString, caption);
        const int account = f.addAccount();
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.window->readSortColumnAndOrder(column, Qt::SortOrder(order));
        f.window->createMenuForSortListButton();
        const QStringList texts = entryTexts(sortListMenu());
        QCOMPARE(texts.mid(0, 8),
            QStringList({ "Attachment", "Date", "From", "Favorite", "Subject", "To", "Unread", "Importance" }));
        QCOMPARE(texts.mid(8), orders);
        QCOMPARE(entryTexts(sortListMenu(), true), checked);
        QCOMPARE(f.child<QToolButton>("sortListButton")->text(), caption);
    }

    // In list mode "Date" and then the first order entry sort by the sending date, newest first;
    // "Unread" with "Read on Top" puts read messages first.
    // The table's dates show in the user's zone, each by the offset of its own season.
    void datesInTheUsersZone()
    {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        f.setMode(MainWindow::TableViewMode);
        const int account = f.addAccount();
        Email email = EmailFixture::message(Inbox, QStringLiteral("dated"), 0, account);
        email.setReceivedDate(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC));
        email.setSendingDate(QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC));
        email.setMessageId(QStringLiteral("<dated@example.org>"));
        QVERIFY(f.db->addEmail(&email));
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QAbstractItemModel* model = f.table()->model();
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
        const QString received = model->index(0, columnOf("date")).data().toDateTime().toString(format);
        const QString sent = model->index(0, columnOf("sent_date")).data().toDateTime().toString(format);
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
        QCOMPARE(received, QStringLiteral("2024-01-15 13:00"));
        QCOMPARE(sent, QStringLiteral("2024-07-15 14:00"));
    }

    void sortFromMenu()
    {
        f.setMode(MainWindow::ListViewMode);
        const int account = f.addAccount();
        // Sent in one order, received in the other.
        for (int i = 0; i < 3; ++i) {
            Email email = EmailFixture::message(Inbox, QStringLiteral("m%1").arg(i), i, account);
            email.setReceivedDate(email.sendingDate().addSecs(-600 * i));
            email.setRead(i == 0);
            email.setMessageId(QStringLiteral("<m%1.%2@example.org>").arg(i).arg(account));
            QVERIFY(f.db->addEmail(&email));
        }
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.window->readSortColumnAndOrder(3, Qt::AscendingOrder);
        f.window->createMenuForSortListButton();
        entry(sortListMenu(), QStringLiteral("Date"))->trigger();
        f.window->createMenuForSortListButton();
        sortListMenu()->actions().at(9)->trigger();
        QCOMPARE(f.window->sortColumn(), 9);
        QCOMPARE(f.window->sortOrder(), Qt::DescendingOrder);
        QTRY_COMPARE_WITH_TIMEOUT(f.shownSubjects(), QStringList({ "m2", "m1", "m0" }), kTryWaitMs);
        QCOMPARE(f.child<QToolButton>("sortListButton")->text(), QStringLiteral("Sort by Date"));

        f.window->createMenuForSortListButton();
        entry(sortListMenu(), QStringLiteral("Unread"))->trigger();
        f.window->createMenuForSortListButton();
        entry(sortListMenu(), QStringLiteral("Read on Top"))->trigger();
        QCOMPARE(f.window->queryColumnFromLogicalColumn(), 12);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCOMPARE(f.shownSubjects().first(), QStringLiteral("m0"));
    }
};

QTEST_MAIN(TestMainWindowColumns)
#include "tst_mainwindow_columns.moc"
