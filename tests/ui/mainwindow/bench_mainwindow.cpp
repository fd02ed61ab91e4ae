// On-demand benchmark of the main window's message list (not run by CI).
// bench_mainwindow [messages, default 100000] [--reuse] [--starts-only]
// Fills a fresh encrypted database in the per-user folder (--reuse: starts over the one a former
// run filled there; --starts-only: times the starts alone, e.g. for a profile) (point HOME/XDG_DATA_HOME at a scratch
// folder, QT_QPA_PLATFORM=offscreen without a display), starts the main window over it and times
// selecting the Inbox in list and table mode and a search's first page, each beside the same
// statements of the data store run in the sqlcipher shell; then Mark All Read of the Inbox with every
// row it selects changing and with none changing: how long the window's thread was held at most
// (its event loop's longest gap, while folders are clicked meanwhile) and the total, beside the
// statement in the shell.

#include "benchtiming.h"
#include "bulkemails.h"
#include "database/queryhelper.h"
#include "database/searchterms.h"
#include "mainwindowtestsupport.h"
#include "secure/passwordkeeper.h"
#include "ui/common/lineedit.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <memory>

using namespace BenchTiming;

namespace {
const int kAccount = 1;
const QByteArray kAppPassword = "bench password";
const QString kSearch = QStringLiteral("person17@");

QVariantMap pageBinds(int type, const QString& search = QString())
{
    QVariantMap binds { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), type } };
    if (!search.isNull()) {
        binds.insert(QStringLiteral(":search_text"), search);
    }
    QueryHelper::addPage(&binds, 1);
    return binds;
}

QVariantMap countBinds(int type, const QString& search = QString())
{
    QVariantMap binds = pageBinds(type, search);
    binds.remove(QStringLiteral(":limit"));
    binds.remove(QStringLiteral(":offset"));
    return binds;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const bool reuse = QCoreApplication::arguments().contains(QStringLiteral("--reuse"))
        && QFile::exists(DbTest::databasePath());
    QTextStream out(stdout);

    if (!reuse) {
        DbTest::removeDatabase();
    }
    DbTest::setPasswords(QByteArray(), kAppPassword);
    PasswordKeeper::createPasswordChecker(kAppPassword);
    QString groupedIds;
    QString groupedSelect;
    QString allGroupedIds;
    QString allGroupedSelect;
    {
        DbTest::TestDbManager db;
        db.initDb();
        if (!reuse) {
            if (!DbTest::fillBenchAccount(db, count, kAccount, 2, out)) {
                return 1;
            }
        }
        groupedIds = db.groupedEmailIdsStringByType(kAccount, Inbox);
        groupedSelect = db.groupedIdsSelect(kAccount, Inbox);
        allGroupedIds = db.groupedEmailIdsString(kAccount);
        allGroupedSelect = db.groupedIdsSelect(kAccount, -1);
    }

    markFirstStartDone();
    // From the password to the window showing the Inbox's first page and the folder counts: a
    // few starts, each window closed again but the last, which the other figures use.
    std::unique_ptr<MainWindow> started;
    int unused = 0;
    const Times startTimes = timeIt(
        [&] {
            started.reset();
            QElapsedTimer starting;
            starting.start();
            started = std::make_unique<MainWindow>();
            auto* shownCount = started->findChild<QLabel*>(QStringLiteral("emailCountLabel"));
            while ((!started->isVisible() || shownCount->text().isEmpty()) && starting.elapsed() < 600000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            out << "start: window with the Inbox page and counts in " << starting.elapsed() << " ms\n";
            out.flush();
            return 0;
        },
        &unused);
    if (QCoreApplication::arguments().contains(QStringLiteral("--starts-only"))) {
        out << "start-up median " << startTimes.wall << " ms, CPU " << startTimes.cpu << " ms\n";
        return 0;
    }
    MainWindow& window = *started;
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("viewModeComboBox"));
    auto* search = window.findChild<LineEdit*>(QStringLiteral("searchEdit"));
    auto* searchButton = window.findChild<QAbstractButton*>(QStringLiteral("searchButton"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    const QModelIndex account = tree->model()->index(0, 0);
    const QModelIndex inbox = tree->model()->index(0, 0, account);
    const QModelIndex sent = tree->model()->index(3, 0, account);

    // The Inbox chosen in the tree (another folder shown before), until its page is in the model.
    auto selectInbox = [&] {
        tree->setCurrentIndex(sent);
        QElapsedTimer timer;
        const double cpu = cpuNow();
        timer.start();
        tree->setCurrentIndex(inbox);
        return Times { timer.nsecsElapsed() / 1e6, cpuNow() - cpu };
    };
    auto medianOf = [](const std::function<Times()>& run) {
        QList<double> walls;
        QList<double> cpus;
        for (int i = 0; i < kRuns; ++i) {
            const Times times = run();
            walls << times.wall;
            cpus << times.cpu;
        }
        return Times { median(walls), median(cpus) };
    };
    auto searchFirstPage = [&] {
        tree->setCurrentIndex(inbox);
        search->setText(kSearch);
        QElapsedTimer timer;
        const double cpu = cpuNow();
        timer.start();
        searchButton->click();
        const Times times { timer.nsecsElapsed() / 1e6, cpuNow() - cpu };
        search->clear();
        return times;
    };

    // A message stored by another connection, as the receiver stores one: the grouped lists change.
    auto selectInboxAfterChange = [&] {
        {
            DbTest::TestDbManager other;
            Email email;
            email.setProfileId(kAccount);
            email.setType(Inbox);
            email.setSubject(QStringLiteral("arrived"));
            other.addEmail(&email);
        }
        return selectInbox();
    };

    const QString key = QString::fromUtf8(kAppPassword);
    // What the grouped Inbox costs the store: its page and its count from the kept conversation
    // table (built in the shell first), sorted as each mode sorts.
    const QString groupedTable = groupedSelect.section(QLatin1Char(' '), -1);
    const QString setup = groupedTableSetup(groupedTable.mid(groupedTable.indexOf(QLatin1Char('.')) + 1), groupedIds);
    auto groupedShell = [&](int sortColumn) {
        const QString page
            = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, sortColumn, Qt::DescendingOrder)
                  .replace(QStringLiteral("%3"), groupedSelect);
        const QString countStatement
            = QString(Email::m_selectKeptCountGroupedQuery).replace(QStringLiteral("%1"), groupedTable);
        const Times pageTimes = shellTime(inlined(page, pageBinds(Inbox)), key, setup);
        const Times countTimes = shellTime(inlined(countStatement, countBinds(Inbox)), key, setup);
        return Times { pageTimes.wall + countTimes.wall, pageTimes.cpu + countTimes.cpu };
    };
    // The search statements with the pre-filter, as the store runs them.
    auto searchShell = [&](int sortColumn) {
        const QString escaped = escape(kSearch);
        const QString page = Email::prefiltered(
            QueryHelper::sorted(Email::m_selectBySearchTextLimitSortQuery, sortColumn, Qt::DescendingOrder));
        QVariantMap binds = pageBinds(Inbox, escaped);
        binds.insert(QStringLiteral(":search_match"), SearchTerms::matchExpression(escaped));
        QVariantMap counted = countBinds(Inbox, escaped);
        counted.insert(QStringLiteral(":search_match"), SearchTerms::matchExpression(escaped));
        const Times pageTimes = shellTime(inlined(page, binds), key);
        const Times countTimes
            = shellTime(inlined(Email::prefiltered(Email::m_selectCountBySearchTextQuery), counted), key);
        return Times { pageTimes.wall + countTimes.wall, pageTimes.cpu + countTimes.cpu };
    };

    // What a start costs the store: the shell opens the file with the key, keeps the two
    // conversation tables the tree and the Inbox read, and runs the Inbox's first page, its count
    // and every folder count of the tree; the whole run is timed, opening included.
    auto startShell = [&] {
        const QString allTable = allGroupedSelect.section(QLatin1Char(' '), -1);
        QString script = setup + groupedTableSetup(allTable.mid(allTable.indexOf(QLatin1Char('.')) + 1), allGroupedIds);
        const QString page
            = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, 7, Qt::DescendingOrder)
                  .replace(QStringLiteral("%3"), groupedSelect);
        const QVariantMap profile { { QStringLiteral(":profile_id"), kAccount } };
        auto typed = [](int type) {
            return QVariantMap { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), type } };
        };
        const QStringList statements {
            inlined(page, pageBinds(Inbox)),
            inlined(QString(Email::m_selectKeptCountGroupedQuery).replace(QStringLiteral("%1"), groupedTable),
                countBinds(Inbox)),
            inlined(QString(Email::m_selectKeptCountUnreadGroupedQuery).replace(QStringLiteral("%1"), groupedTable),
                typed(Inbox)),
            inlined(Email::m_selectCountByProfileAndTypeQuery, typed(Outbox)),
            inlined(Email::m_selectCountByProfileAndTypeQuery, typed(Drafts)),
            inlined(QString(Email::m_selectKeptCountSpamGroupedQuery).replace(QStringLiteral("%1"), allTable), profile),
            inlined(
                QString(Email::m_selectKeptCountDeletedGroupedQuery).replace(QStringLiteral("%1"), allTable), profile),
            inlined(Email::m_selectCountFavoriteByProfileQuery, profile),
            inlined(Email::m_selectCountImportantByProfileQuery, profile),
        };
        script += QStringLiteral(".output /dev/null\n") + statements.join(QStringLiteral(";\n"));
        return timeIt(
            [&] {
                DbTest::runCli(DbTest::databasePath(), key, script);
                return 0;
            },
            &unused, childCpuNow);
    };

    struct Row
    {
        QString name;
        Times ours;
        Times shell;
        QString shown;
    };
    QList<Row> rows;
    rows << Row { QStringLiteral("start-up to the Inbox page and counts"), startTimes,
        startShell(), label->text() };
    mode->setCurrentIndex(MainWindow::ListViewMode);
    rows << Row { QStringLiteral("select Inbox, list (cards)"), medianOf(selectInbox), groupedShell(7), label->text() };
    rows << Row { QStringLiteral("select Inbox after a message arrived, list"), medianOf(selectInboxAfterChange),
        groupedShell(7), label->text() };
    rows << Row { QStringLiteral("search, first page, list"), medianOf(searchFirstPage), searchShell(7),
        label->text() };
    mode->setCurrentIndex(MainWindow::TableViewMode);
    rows << Row { QStringLiteral("select Inbox, table"), medianOf(selectInbox), groupedShell(8), label->text() };
    rows << Row { QStringLiteral("select Inbox after a message arrived, table"), medianOf(selectInboxAfterChange),
        groupedShell(8), label->text() };
    rows << Row { QStringLiteral("search, first page, table"), medianOf(searchFirstPage), searchShell(8),
        label->text() };

    struct FolderChangeTimes
    {
        double held;
        double total;
    };
    // A folder-wide change through the folder menu, one run: the longest the window's event loop
    // waited (while Sent and Drafts are clicked every 100 ms) and the total until it ended.
    auto folderChange = [&](const QString& entry) {
        QScopedPointer<QMenu> menu(
            window.createFolderItemMenu(qobject_cast<QStandardItemModel*>(tree->model())->itemFromIndex(inbox)));
        QAction* action = nullptr;
        for (QAction* candidate : menu->actions()) {
            action = candidate->text() == entry ? candidate : action;
        }
        QList<bool> finished;
        const QMetaObject::Connection ended = QObject::connect(
            &window, &MainWindow::folderChangeFinished, [&finished](bool ok) { finished << ok; });
        QElapsedTimer total;
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticks;
        ticks.setInterval(2);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longest = qMax(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.start();
        });
        int clicks = 0;
        QTimer clicking;
        clicking.setInterval(100);
        QObject::connect(&clicking, &QTimer::timeout,
            [&] { tree->setCurrentIndex(tree->model()->index(++clicks % 2 ? 3 : 2, 0, account)); });
        total.start();
        sinceTick.start();
        ticks.start();
        clicking.start();
        action->trigger();
        longest = qMax(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
        while (finished.isEmpty() && total.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double all = total.nsecsElapsed() / 1e6;
        ticks.stop();
        clicking.stop();
        QObject::disconnect(ended);
        out << entry << ": ok " << (!finished.isEmpty() && finished.first())
            << ", window held at most " << longest << " ms, total " << all << " ms, " << clicks
            << " folder clicks meanwhile\n";
        out.flush();
        return FolderChangeTimes { longest, all };
    };
    // The grouped Inbox's statement in the shell, over the same conversation table; `flip` runs it
    // to read and to unread in turn, so that every row it selects changes each time.
    auto folderChangeShell = [&](bool flip) {
        auto statement = [&](bool read) {
            QVariantMap values { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) },
                { QStringLiteral(":is_read"), read ? 1 : 0 } };
            return inlined(QString(Email::m_updateReadStatusOfFolderStandartGroupedQuery)
                               .replace(QStringLiteral("%1"), groupedSelect),
                values);
        };
        QString script = QStringLiteral(".output /dev/null\n") + setup + statement(!flip) + QStringLiteral(";\n")
            + QStringLiteral(".timer on\n");
        for (int i = 0; i < kRuns; ++i) {
            script += statement(!flip || i % 2 == 0) + QStringLiteral(";\n");
        }
        QList<double> walls;
        // Every row changing takes many seconds a run with small pages.
        for (const QString& line : DbTest::runCli(DbTest::databasePath(), key, script, nullptr, 900000)) {
            if (line.startsWith(QLatin1String("Run Time: real "))) {
                walls << line.split(QLatin1Char(' ')).at(3).toDouble() * 1000;
            }
        }
        return median(walls);
    };
    mode->setCurrentIndex(MainWindow::TableViewMode);
    tree->setCurrentIndex(inbox);
    folderChange(QStringLiteral("Mark All Unread"));
    const FolderChangeTimes everyRow = folderChange(QStringLiteral("Mark All Read"));
    folderChange(QStringLiteral("Mark All Unread"));
    const FolderChangeTimes everyRowAgain = folderChange(QStringLiteral("Mark All Read"));
    const FolderChangeTimes noRow = folderChange(QStringLiteral("Mark All Read"));
    const FolderChangeTimes noRowAgain = folderChange(QStringLiteral("Mark All Read"));
    const double everyRowShell = folderChangeShell(true);
    const double noRowShell = folderChangeShell(false);

    out << "operation | window ms | sqlcipher shell ms (page + count) | window/shell | shown  (each: wall-clock, "
           "CPU)\n";
    for (const Row& row : rows) {
        out << row.name << " | " << row.ours.wall << ", " << row.ours.cpu << " | " << row.shell.wall << ", "
            << row.shell.cpu << " | " << row.ours.wall / row.shell.wall << ", " << row.ours.cpu / row.shell.cpu << " | "
            << row.shown << "\n";
    }
    out << "Mark All Read of the Inbox | window held at most ms | total ms (two runs) | shell statement ms\n";
    out << "every row changing | " << everyRow.held << ", " << everyRowAgain.held << " | " << everyRow.total << ", "
        << everyRowAgain.total << " | " << everyRowShell << "\n";
    out << "no row changing | " << noRow.held << ", " << noRowAgain.held << " | " << noRow.total << ", "
        << noRowAgain.total << " | " << noRowShell << "\n";
    out.flush();
    return 0;
}
