// On-demand benchmark of the main window's message list (not run by CI).
// bench_mainwindow [messages, default 100000] [--reuse] [--starts-only] [--repaints] [--change-only] [--opens]
//     [--rows-only]
//     [--fetch=N, default 20000; 0: none] [--fetch-only]
// Fills a fresh encrypted database in the per-user folder (--reuse: starts over the one a former
// run filled there; --starts-only: times the starts alone, e.g. for a profile; --repaints: times
// painting the whole window; --change-only: Mark All Unread with folder clicks alone; --opens: read windows
// opened in turn; --rows-only: ends after the rows beside the shell) (point HOME/XDG_DATA_HOME at a
// scratch folder, QT_QPA_PLATFORM=offscreen without a display), starts the main window over it and times selecting the
// Inbox in list and table mode and a search's first page (until its answer is shown), each beside the same statements
// of the data store run in the sqlcipher shell; then Mark All Read of the Inbox with every row it selects changing and
// with none changing: how long the window's thread was held at most (its event loop's longest gap, while folders are
// clicked meanwhile) and the total, each run beside one of the shell's statements, with the store writer's statements,
// their wall-clock and processor times. Then Mark All Read and Move All to Trash of the Inbox again, while the user
// works on: a folder click and a search (each its click, and until its page is shown), selecting and opening a message,
// a move, a favourite, Move To Trash and Mark as Read/Unread of the selection, each timed from the call to its return,
// and the longest gap of a 10 ms timer of the window's loop during each change (the loop turns between an action and
// the untimed one that prepares it, as between two clicks); the messages the actions and Move All to Trash changed are
// put back afterwards, so that the store can be used again. Then a second account fetches N messages from Dovecot on
// 127.0.0.1 while its Inbox is shown: folder clicks are timed (until their page is shown) meanwhile, and so are clicks
// on a message of the list (mouse events on the view, until its preview shows its body), whose message must stay
// selected and shown through the refills until the next folder click; the list is checked for rows and for the
// newest message, and the fetch rate of the first and the last thousand messages is compared. --fetch-only: the fetch
// alone, after the start.

#include "benchtiming.h"
#include "benchwindow.h"
#include "bulkemails.h"
#include "database/cipherkeycache.h"
#include "database/queryhelper.h"
#include "database/searchterms.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "progress.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/stringtool.h"
#include "ui/common/lineedit.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <sqlcipher/sqlite3.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace BenchTiming;
using namespace BenchWindow;

namespace {
const int kAccount = 1;

// The processor time of the process's thread named `name` so far, in ms (0 with none), whether it is
// asleep (waiting for work), and its time waiting for a processor: the window's store writer, whose
// copy of a change's log runs after the change's answer has gone.
double namedThreadCpu(const QByteArray& name, bool* asleep, double* queued = nullptr)
{
    *asleep = true;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name || !stat.open(QIODevice::ReadOnly)
            || !schedstat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // After the name in parentheses: the state.
        const QByteArray line = stat.readAll();
        *asleep = line.mid(line.lastIndexOf(')') + 2, 1) == "S";
        // On a processor and waiting for one, in ns.
        const QList<QByteArray> times = schedstat.readAll().split(' ');
        if (times.size() < 2) {
            return 0;
        }
        if (queued) {
            *queued = times.at(1).toDouble() / 1e6;
        }
        return times.at(0).toDouble() / 1e6;
    }
    return 0;
}

// A folder's page is read off the window's thread: the count label, cleared by the click, is
// set again once the page is shown.
void waitForPage(QLabel* label)
{
    QElapsedTimer waiting;
    waiting.start();
    while (label->text().isEmpty() && waiting.elapsed() < 60000) {
        pumpEvents();
    }
}

// Chooses the folder in the tree and waits until its page and the folders' counts are shown.
void showFolder(MainWindow& window, QTreeView* tree, const QModelIndex& folder)
{
    tree->setCurrentIndex(folder);
    QElapsedTimer waiting;
    waiting.start();
    while (!window.listsShown() && waiting.elapsed() < 60000) {
        pumpEvents();
    }
}
const QByteArray kAppPassword = "bench password";
// Changes of every row of the Inbox, each beside the shell's statement.
const int kEveryRowPairs = 3;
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

// The store's collection of a grouped folder's conversations, for the change's statement in the shell.
class BenchDb : public DbTest::TestDbManager
{
public:
    using DbManager::threadIdsOfFolder;
};

// Statements of the window's thread's connections that ran longer than 30 ms, while it lives.
class SlowStatements
{
public:
    SlowStatements()
    {
        for (const QString& name : QSqlDatabase::connectionNames()) {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen() && db.driver()->thread() == QThread::currentThread()) {
                auto* handle = static_cast<sqlite3*>(db.driver()->handle().value<void*>());
                sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, &SlowStatements::profiled, this);
                m_handles << handle;
            }
        }
    }
    ~SlowStatements()
    {
        for (sqlite3* handle : qAsConst(m_handles)) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        }
    }
    QStringList take() { return std::exchange(m_slow, {}); }

private:
    static int profiled(unsigned, void* context, void* statement, void* nanoseconds)
    {
        const double ms = *static_cast<qint64*>(nanoseconds) / 1e6;
        if (ms > 30) {
            char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            static_cast<SlowStatements*>(context)->m_slow
                << QStringLiteral("%1 ms at %2: %3")
                       .arg(ms)
                       .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")))
                       .arg(QString::fromUtf8(text));
            sqlite3_free(text);
        }
        return 0;
    }
    QList<sqlite3*> m_handles;
    QStringList m_slow;
};

// The store writer's statements, each with its wall-clock and processor time, while recording: a
// folder change told apart into its steps, and what the rest of its time went to. Its connection is
// watched from its opening, on the writer's thread.
class WriterSteps
{
public:
    struct Step
    {
        QString statement;
        // Its start, ms after start().
        double at;
        double wall;
        double cpu;
        // Waiting for a processor during it (the thread's run-queue delay, schedstat).
        double queued;
    };
    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&WriterSteps::opened)); }
    // The writer's thread, once its connection is open.
    static QThread* thread() { return s_thread; }
    static void start()
    {
        std::lock_guard<std::mutex> locker(s_mutex);
        s_steps.clear();
        s_recording = true;
        s_clock.start();
    }
    static std::vector<Step> stop()
    {
        std::lock_guard<std::mutex> locker(s_mutex);
        s_recording = false;
        return std::exchange(s_steps, {});
    }

private:
    static double threadCpu()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }
    // The calling thread's time waiting on a run queue so far, in ms.
    static double threadQueued()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        return file.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 1, 1).toDouble() / 1e6
            : 0;
    }
    static int opened(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        if (QThread::currentThread()->objectName() == QLatin1String("StoreWriter")) {
            s_thread = QThread::currentThread();
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &WriterSteps::traced, nullptr);
        } else {
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &WriterSteps::others, nullptr);
        }
        return SQLITE_OK;
    }
    // What the other threads start in the first 150 ms of a change.
    static int others(unsigned, void*, void*, void* x)
    {
        std::lock_guard<std::mutex> locker(s_mutex);
        if (s_recording && s_clock.elapsed() < 150 && qstrncmp(static_cast<const char*>(x), "--", 2)) {
            QThread* thread = QThread::currentThread();
            s_steps.push_back(
                { QStringLiteral("[%1] %2")
                        .arg(thread->objectName().isEmpty() ? QString::fromLatin1(thread->metaObject()->className())
                                                            : thread->objectName())
                        .arg(QString::fromUtf8(static_cast<const char*>(x)).left(70)),
                    s_clock.nsecsElapsed() / 1e6, 0, 0, 0 });
        }
        return 0;
    }
    static int traced(unsigned type, void*, void* statement, void* x)
    {
        if (type == SQLITE_TRACE_STMT) {
            // A trigger's program starts too: only the statements themselves.
            if (!qstrncmp(static_cast<const char*>(x), "--", 2)) {
                return 0;
            }
            s_started[statement] = { threadCpu(), threadQueued(), 0 };
            std::lock_guard<std::mutex> locker(s_mutex);
            s_started[statement].at = s_clock.nsecsElapsed() / 1e6;
            return 0;
        }
        const auto started = s_started.find(statement);
        if (started == s_started.end()) {
            return 0;
        }
        const double cpu = threadCpu() - started->second.cpu;
        const double queued = threadQueued() - started->second.queued;
        const double at = started->second.at;
        s_started.erase(started);
        std::lock_guard<std::mutex> locker(s_mutex);
        if (s_recording) {
            s_steps.push_back({ QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).left(90), at,
                *static_cast<qint64*>(x) / 1e6, cpu, queued });
        }
        return 0;
    }
    static inline std::mutex s_mutex;
    static inline bool s_recording = false;
    static inline std::vector<Step> s_steps;
    static inline QElapsedTimer s_clock;
    static inline std::atomic<QThread*> s_thread { nullptr };
    struct Started
    {
        double cpu;
        double queued;
        double at;
    };
    // Only the writer's thread starts and ends them.
    static inline std::map<void*, Started> s_started;
};

// Tells which events held the window's thread longer than 50 ms: the receiver's class and the
// event's type (a queued call is a MetaCall to the object that asked for it), with the clock
// time it ended at. Nested events are told too, inside the one that ran them. Keeps the recent
// outermost events of the window's thread on one clock, so that a stall of the loop can be told
// apart into what ran in it.
class TimedApplication : public QApplication
{
public:
    TimedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
        m_clock.start();
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        const double start = now();
        const QEvent::Type type = event->type();
        const QString receiverClass = QString::fromLatin1(receiver->metaObject()->className());
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const double end = now();
        const double ms = end - start;
        if (ms > 50) {
            m_slow << QStringLiteral("%1 ms, %2 event %3, ended %4")
                          .arg(ms)
                          .arg(receiverClass)
                          .arg(int(type))
                          .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
        }
        if (m_depth == 0) {
            mark(start, end, QStringLiteral("%1 event %2").arg(receiverClass).arg(int(type)));
        }
        return result;
    }
    QStringList takeSlow() { return std::exchange(m_slow, {}); }
    // Ms on the clock the spans are kept on.
    double now() const { return m_clock.nsecsElapsed() / 1e6; }
    // Something the window's thread ran outside an event (e.g. a user's action called directly).
    void mark(double start, double end, const QString& what)
    {
        m_spans.push_back(Span { start, end, what });
        while (m_spans.size() > 50000) {
            m_spans.pop_front();
        }
    }
    // What ran in [start, end]: the largest shares by name, and the time outside any span.
    QString explain(double start, double end) const
    {
        QHash<QString, QPair<double, int>> shares;
        double covered = 0;
        for (const Span& span : m_spans) {
            const double from = qMax(start, span.start);
            const double to = qMin(end, span.end);
            if (to > from) {
                shares[span.what].first += to - from;
                ++shares[span.what].second;
                covered += to - from;
            }
        }
        QList<QPair<double, QString>> sorted;
        for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
            sorted << qMakePair(it.value().first, QStringLiteral("%1 x%2").arg(it.key()).arg(it.value().second));
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList parts;
        for (int i = 0; i < qMin(8, sorted.size()); ++i) {
            parts << QStringLiteral("%1 %2 ms").arg(sorted.at(i).second).arg(sorted.at(i).first, 0, 'f', 1);
        }
        parts << QStringLiteral("outside events %1 ms").arg(end - start - covered, 0, 'f', 1);
        return parts.join(QStringLiteral("; "));
    }

private:
    struct Span
    {
        double start;
        double end;
        QString what;
    };
    QElapsedTimer m_clock;
    int m_depth = 0;
    std::deque<Span> m_spans;
    QStringList m_slow;
};

// The longest the window's event loop went without turning: a timer of `interval` ms ticks from
// construction until stop(), and the longest gap between its ticks is kept, with the window
// thread's processor time in it and what ran in it.
class LoopGaps
{
public:
    LoopGaps(TimedApplication& app, int interval)
        : m_app(app)
        , m_sleeper(interval)
    {
        m_ticks.setInterval(interval);
        m_ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
        m_lastTick = m_app.now();
        m_lastCpu = threadCpu();
        m_lastSwitches = switches();
        m_lastFaults = faults();
        m_first = m_lastTick;
        m_ticks.start();
    }
    // Ends a gap now, as a tick would.
    void tick()
    {
        const double now = m_app.now();
        const double cpu = threadCpu();
        const QPair<long, long> switched = switches();
        const long faulted = faults();
        const double gap = now - m_lastTick;
        if (gap > m_longest) {
            m_longest = gap;
            m_longestEnded = now - m_first;
            m_cpu = cpu - m_lastCpu;
            m_switched = qMakePair(switched.first - m_lastSwitches.first, switched.second - m_lastSwitches.second);
            m_faulted = faulted - m_lastFaults;
            m_what = m_app.explain(m_lastTick, now);
            m_longestUntil = monotonic();
        }
        m_lastTick = now;
        m_lastCpu = cpu;
        m_lastSwitches = switched;
        m_lastFaults = faulted;
    }
    // When the longest gap ended, in ms from construction.
    double longestEnded() const { return m_longestEnded; }
    // The window thread's processor time in the longest gap, its context switches, and what ran
    // in it.
    QString longestExplained() const
    {
        // The system's monotonic clock, as a profile's samples are timed (perf record -k CLOCK_MONOTONIC).
        const double from = m_longestUntil - m_longest / 1e3;
        return QStringLiteral("monotonic %5 to %6 s; processor %1 ms, %2 waits, %3 times preempted, %9 pages "
                              "faulted in; %4; a bare sleeping thread stalled %7 ms meanwhile, %8 ms at most in the "
                              "whole change")
            .arg(m_cpu, 0, 'f', 1)
            .arg(m_switched.first)
            .arg(m_switched.second)
            .arg(m_what)
            .arg(from, 0, 'f', 3)
            .arg(m_longestUntil, 0, 'f', 3)
            .arg(m_sleeper.longestWithin(from, m_longestUntil), 0, 'f', 1)
            .arg(m_sleeper.longest(), 0, 'f', 1)
            .arg(m_faulted);
    }
    // The longest gap, the one running included.
    double stop()
    {
        tick();
        m_ticks.stop();
        m_sleeper.stop();
        return m_longest;
    }
    // The bare sleeping thread's longest stall until stop().
    double machineLongest() const { return m_sleeper.longest(); }

private:
    static double monotonic() { return BareSleeper::monotonic(); }
    static double threadCpu()
    {
        timespec spec {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
        return spec.tv_sec * 1e3 + spec.tv_nsec / 1e6;
    }
    // The thread's context switches so far: it waited (for a lock, a file), and it was preempted.
    static QPair<long, long> switches()
    {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return qMakePair(usage.ru_nvcsw, usage.ru_nivcsw);
    }
    // The pages the thread touched for the first time since they were mapped (the kernel's work
    // on the thread's processor time: freed memory given back and taken again).
    static long faults()
    {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
    TimedApplication& m_app;
    BareSleeper m_sleeper;
    QTimer m_ticks;
    QPair<long, long> m_lastSwitches;
    QPair<long, long> m_switched;
    long m_lastFaults = 0;
    long m_faulted = 0;
    double m_first = 0;
    double m_lastTick = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestEnded = 0;
    double m_longestUntil = 0;
    double m_cpu = 0;
    QString m_what;
};

// One user action's times during a folder-wide change.
struct ActionTimes
{
    QString name;
    QList<double> walls;
};

// The second account fetches `count` messages from Dovecot while its Inbox is shown in list mode;
// every 250 ms of the fetch, in turn: Sent and then the Inbox are clicked in the tree, each click
// timed; or a message of the list is clicked, until its preview shows it.
int duringFetch(MainWindow& window, int count, QTextStream& out)
{
    FetchAccount fetchAccount;
    if (!fetchAccount.start(window, count, out)) {
        return 1;
    }
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("viewModeComboBox"));
    auto* list = window.findChild<QListView*>(QStringLiteral("messagesListView"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    mode->setCurrentIndex(MainWindow::ListViewMode);
    const QModelIndex inbox = FetchAccount::folder(window, MainWindow::StandartFolderInbox);
    const QModelIndex sent = FetchAccount::folder(window, MainWindow::StandartFolderSent);
    showFolder(window, tree, inbox);

    // Each stored message as the window hears of it.
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> storedAt;
    bool ended = false;
    Progress* progress = Manager::instance()->profileProgress(kFetchAccount);
    // The account's later fetches (its inbox timer) come after this function: the connection
    // goes with it.
    QObject fetchContext;
    QObject::connect(progress, &Progress::incomingFinished, &fetchContext, [&](int emailId) {
        if (emailId != 0) {
            storedAt << clock.elapsed();
        } else if (!storedAt.isEmpty()) {
            ended = true;
        }
    });
    // The newest stored message, read on a connection of its own before a click: the list must
    // show it (or a newer one) first once the click has filled it.
    DbTest::TestDbManager reader;
    auto newestStored = [&reader] {
        return DbTest::scalar(reader.db(),
            QStringLiteral("SELECT id FROM email WHERE profile_id = %1 ORDER BY sending_date DESC LIMIT 1")
                .arg(kFetchAccount))
            .toInt();
    };
    auto firstShown = [&list] {
        auto* model = qobject_cast<MessagesListModel*>(list->model());
        return model && model->rowCount() > 0 ? model->item(0)->emailId() : 0;
    };
    // Some row of the model lies in the list's viewport once laid out (the view may be scrolled
    // to the folder's remembered message).
    auto showsRows = [&list] {
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->visualRect(list->model()->index(row, 0)).intersects(viewport)) {
                return true;
            }
        }
        return false;
    };
    QList<double> clicks;
    // Clicks on a message until its preview is shown; whether it was still selected (or off the
    // page) and shown when the next folder click came.
    QList<double> previews;
    // Each click's bounds on the monotonic clock, and the machine's floor meanwhile: a bare
    // thread that only sleeps.
    QList<QPair<double, double>> previewBounds;
    BareSleeper sleeper(10);
    int previewsMissed = 0;
    int clickedId = 0;
    int kept = 0;
    int lost = 0;
    int previewShown = 0;
    // (A context that goes with this function, as what the lambda captures.)
    QObject previewsHeard;
    QObject::connect(
        &window, &MainWindow::previewShown, &previewsHeard, [&previewShown](int emailId) { previewShown = emailId; });
    auto* view = static_cast<QAbstractItemView*>(list);
    int stale = 0;
    int emptyUnderLabel = 0;
    int samples = 0;
    double longestStall = 0;
    double clickedSinceTick = 0;
    qint64 lastTick = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &window, [&] {
        // The window's loop turns every 10 ms when nothing holds it (clicks not counted).
        const qint64 now = clock.elapsed();
        longestStall = qMax(longestStall, now - lastTick - clickedSinceTick);
        lastTick = now;
        clickedSinceTick = 0;
    });
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, &window, [&] {
        if (storedAt.isEmpty() || ended) {
            return;
        }
        // The list as drawn: rows in the view whenever the label counts messages.
        ++samples;
        if (label->text().startsWith(QLatin1String("Showing messages")) && !showsRows()) {
            ++emptyUnderLabel;
        }
        if (samples % 2 == 1) {
            // A message of the list clicked: the fourth row as the user sees it now, or the fifth
            // when the preview shows the fourth's message already (the folder's remembered one).
            auto* preview = window.findChild<QWidget*>(QStringLiteral("webViewMessage"));
            const int shownId = preview->property("emailId").toInt();
            QModelIndex row = list->model()->index(qMin(3, list->model()->rowCount() - 1), 0);
            if (window.emailIdFromItemIndex(row) == shownId) {
                row = row.sibling(row.row() + 1, 0);
            }
            const int emailId = window.emailIdFromItemIndex(row);
            if (emailId <= 0) {
                return;
            }
            const double from = BareSleeper::monotonic();
            QElapsedTimer timer;
            timer.start();
            previewShown = 0;
            clickAt(view, list->visualRect(row).center());
            clickedSinceTick += timer.nsecsElapsed() / 1e6;
            while (previewShown != emailId && timer.elapsed() < 10000) {
                pumpEvents();
            }
            if (previewShown == emailId) {
                previews << timer.nsecsElapsed() / 1e6;
                previewBounds << qMakePair(from, BareSleeper::monotonic());
                clickedId = emailId;
            } else {
                ++previewsMissed;
            }
            return;
        }
        if (clickedId > 0) {
            // Still shown; selected while its row is on the page, nothing else once the
            // arrivals pushed it off.
            bool listed = false;
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                listed = listed || window.emailIdByRow(r) == clickedId;
            }
            const QModelIndexList selectedRows = list->selectionModel()->selectedIndexes();
            const bool selected = listed
                ? selectedRows.size() == 1 && window.emailIdFromItemIndex(selectedRows.first()) == clickedId
                : selectedRows.isEmpty();
            const bool shown = window.findChild<QWidget*>(QStringLiteral("webViewMessage"))->property("emailId").toInt()
                == clickedId;
            ++(selected && shown ? kept : lost);
            clickedId = 0;
        }
        for (const QModelIndex& folder : { sent, inbox }) {
            const int newest = folder == inbox ? newestStored() : 0;
            QElapsedTimer timer;
            timer.start();
            tree->setCurrentIndex(folder);
            // The click's own time is not a stall; the wait for its page is the loop turning.
            clickedSinceTick += timer.nsecsElapsed() / 1e6;
            waitForPage(label);
            clicks << timer.nsecsElapsed() / 1e6;
            if (folder == inbox && firstShown() < newest) {
                ++stale;
            }
        }
    });
    lastTick = clock.elapsed();
    ticks.start(10);
    clicker.start(250);
    Manager::instance()->updateMailbox(kFetchAccount);
    while (!ended && clock.elapsed() < 3600000) {
        pumpEvents();
    }
    ticks.stop();
    clicker.stop();
    const qint64 fetchedIn = storedAt.isEmpty() ? 0 : storedAt.last() - storedAt.first();
    auto rate = [&storedAt](int from, int to) {
        if (to >= storedAt.size() || from < 0 || storedAt.at(to) == storedAt.at(from)) {
            return 0.0;
        }
        return (to - from) * 1000.0 / (storedAt.at(to) - storedAt.at(from));
    };
    const int stored = storedAt.size();
    const double first = rate(0, qMin(1000, stored - 1));
    const double last = rate(qMax(0, stored - 1001), stored - 1);
    // Once the fetch has ended, the Inbox shows its newest message, and the count.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    showFolder(window, tree, sent);
    showFolder(window, tree, inbox);
    out << "during a fetch of " << count << " messages (" << stored << " stored in " << fetchedIn / 1000.0
        << " s): folder clicks " << clicks.size() << ", median " << percentile(clicks, 0.5) << " ms, 95th percentile "
        << percentile(clicks, 0.95) << " ms, longest " << percentile(clicks, 1.0) << " ms; rate of the first 1000 "
        << first << "/s, of the last 1000 " << last << "/s (" << (first > 0 ? last / first : 0) << "x); Inbox samples "
        << samples << ": empty under the label " << emptyUnderLabel << ", newest not first " << stale
        << "; longest stall of the window's loop between clicks " << longestStall << " ms; after: " << label->text()
        << ", newest first " << (firstShown() == newestStored() ? "yes" : "no") << "\n";
    out << "during the fetch: a message clicked until its preview shows it, " << previews.size() << " clicks ("
        << previewsMissed << " not shown in 10 s): median " << percentile(previews, 0.5) << " ms, 95th percentile "
        << percentile(previews, 0.95) << " ms, longest " << percentile(previews, 1.0)
        << " ms (after the first, whose preview is the process's first web page: " << percentile(previews.mid(1), 1.0)
        << " ms); still selected and shown at the next folder click " << kept << ", not " << lost << "\n";
    // What held the window's thread longest (the clicks' own timer events, which wait for pages and
    // previews in a loop of their own, aside).
    if (auto* app = dynamic_cast<TimedApplication*>(QCoreApplication::instance())) {
        const QRegularExpression notTheClicks(QStringLiteral("^[0-9.]+ ms, (?!QTimer event 1,)"));
        QStringList slow = app->takeSlow().filter(notTheClicks);
        std::sort(slow.begin(), slow.end(), [](const QString& a, const QString& b) {
            return a.section(QLatin1Char(' '), 0, 0).toDouble() > b.section(QLatin1Char(' '), 0, 0).toDouble();
        });
        for (const QString& event : slow.mid(0, 5)) {
            out << "  slow event: " << event << "\n";
        }
    }
    const int longest = int(std::max_element(previews.cbegin(), previews.cend()) - previews.cbegin());
    out << "  a bare thread sleeping 10 ms at a time during the fetch: longest stall " << sleeper.longest()
        << " ms; within the longest click until its preview: "
        << (previews.isEmpty() ? 0
                               : sleeper.longestWithin(previewBounds.at(longest).first, previewBounds.at(longest).second))
        << " ms\n";
    out.flush();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    WriterSteps::install();
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    // The client's registry requests stay on this machine.
    FakeRegistry registry;
    if (!useFakeRegistry(registry)) {
        return 1;
    }
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const bool reuse
        = QCoreApplication::arguments().contains(QStringLiteral("--reuse")) && QFile::exists(DbTest::databasePath());
    QTextStream out(stdout);

    if (!reuse) {
        DbTest::removeDatabase();
    }
    DbTest::setPasswords(QByteArray(), kAppPassword);
    PasswordKeeper::createPasswordChecker(kAppPassword);
    QString groupedTerm;
    {
        DbTest::TestDbManager db;
        db.initDb();
        if (!reuse) {
            if (!DbTest::fillBenchAccount(db, count, kAccount, 2, out)) {
                return 1;
            }
        }
        // The conversation lists of the messages filled by statements of their own.
        QElapsedTimer following;
        following.start();
        groupedTerm = db.groupedTerm(kAccount, Inbox);
        out << "conversation lists followed in " << following.elapsed() << " ms\n";
    }

    int unused = 0;
    // What a start costs the store: the shell opens the file with the key and runs the Inbox's
    // first page, its count and every folder count of the tree; the whole run is timed, opening
    // included.
    auto startShell = [&] {
        const QString page
            = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, 7, Qt::DescendingOrder)
                  .replace(QStringLiteral("%3"), groupedTerm);
        const QVariantMap profile { { QStringLiteral(":profile_id"), kAccount } };
        auto typed = [](int type) {
            return QVariantMap { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), type } };
        };
        auto ofList = [](const QString& statement, int list) {
            return QString(statement).replace(QStringLiteral("%1"), QString::number(list));
        };
        const QStringList statements {
            inlined(page, pageBinds(Inbox)),
            inlined(ofList(Email::m_selectKeptCountGroupedQuery, Inbox), countBinds(Inbox)),
            inlined(ofList(Email::m_selectKeptCountUnreadGroupedQuery, Inbox), typed(Inbox)),
            inlined(Email::m_selectCountByProfileAndTypeQuery, typed(Outbox)),
            inlined(Email::m_selectCountByProfileAndTypeQuery, typed(Drafts)),
            inlined(ofList(Email::m_selectKeptCountSpamGroupedQuery, -1), profile),
            inlined(ofList(Email::m_selectKeptCountDeletedGroupedQuery, -1), profile),
            inlined(Email::m_selectCountFavoriteByProfileQuery, profile),
            inlined(Email::m_selectCountImportantByProfileQuery, profile),
        };
        const QString script = QStringLiteral(".output /dev/null\n") + statements.join(QStringLiteral(";\n"));
        return timeIt(
            [&] {
                runShell(DbTest::databasePath(), QString::fromUtf8(kAppPassword), script);
                return 0;
            },
            &unused, childCpuNow);
    };

    markFirstStartDone();
    // From the password to the window showing the Inbox's first page and the folder counts: a
    // few starts, each window closed again (untimed) but the last, which the other figures use.
    std::unique_ptr<MainWindow> started;
    QList<double> startWalls;
    QList<double> startCpus;
    for (int i = 0; i < kRuns; ++i) {
        started.reset();
        // As in a process of its own: no key derived yet.
        CipherKeyCache::clear();
        QElapsedTimer starting;
        const double cpu = cpuNow();
        starting.start();
        // The password check's last step: whether the password opens the data.
        Manager::rekeyState();
        started = std::make_unique<MainWindow>();
        auto* shownCount = started->findChild<QLabel*>(QStringLiteral("emailCountLabel"));
        while ((!started->isVisible() || shownCount->text().isEmpty()) && starting.elapsed() < 600000) {
            pumpEvents();
        }
        startWalls << starting.nsecsElapsed() / 1e6;
        startCpus << cpuNow() - cpu;
        out << "start: window with the Inbox page and counts in " << startWalls.last() << " ms, CPU "
            << startCpus.last() << " ms\n";
        out.flush();
    }
    const Times startTimes { median(startWalls), median(startCpus) };
    if (QCoreApplication::arguments().contains(QStringLiteral("--starts-only"))) {
        const Times shell = startShell();
        out << "start-up to the Inbox page and counts, median of " << kRuns << ": " << startTimes.wall << " ms, CPU "
            << startTimes.cpu << " ms; sqlcipher shell's start script " << shell.wall << " ms, CPU " << shell.cpu
            << " ms; window/shell " << startTimes.wall / shell.wall << ", CPU " << startTimes.cpu / shell.cpu
            << " (load " << loadAverage() << ")\n";
        return 0;
    }
    MainWindow& window = *started;
    if (QCoreApplication::arguments().contains(QStringLiteral("--repaints"))) {
        // The window's first paint after the start, and the whole window painted again, as when
        // it is exposed, with a message in the preview.
        QElapsedTimer first;
        const double firstCpu = cpuNow();
        first.start();
        window.repaint();
        out << "first paint after the start: " << first.nsecsElapsed() / 1e6 << " ms, CPU " << cpuNow() - firstCpu
            << " ms; exposed " << (window.windowHandle() && window.windowHandle()->isExposed()) << "\n";
        auto* table = window.findChild<QTableView*>(QStringLiteral("messagesTableView"));
        table->selectRow(0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        QList<double> walls;
        QList<double> cpus;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer timer;
            const double cpu = cpuNow();
            timer.start();
            window.repaint();
            walls << timer.nsecsElapsed() / 1e6;
            cpus << cpuNow() - cpu;
        }
        out << "whole window repainted " << window.width() << "x" << window.height() << ": median " << median(walls)
            << " ms, CPU " << median(cpus) << " ms\n";
        return 0;
    }
    const QStringList fetchArgument = QCoreApplication::arguments().filter(QStringLiteral("--fetch="));
    const int fetched = fetchArgument.isEmpty() ? 20000 : fetchArgument.first().section(QLatin1Char('='), 1).toInt();
    if (QCoreApplication::arguments().contains(QStringLiteral("--fetch-only"))) {
        return duringFetch(window, fetched, out);
    }
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("viewModeComboBox"));
    auto* search = window.findChild<LineEdit*>(QStringLiteral("searchEdit"));
    auto* searchButton = window.findChild<QAbstractButton*>(QStringLiteral("searchButton"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    const QModelIndex account = tree->model()->index(0, 0);
    const QModelIndex inbox = tree->model()->index(0, 0, account);
    const QModelIndex sent = tree->model()->index(3, 0, account);
    if (QCoreApplication::arguments().contains(QStringLiteral("--opens"))) {
        // Read windows opened in turn, each until it has painted, e.g. for a profile.
        mode->setCurrentIndex(MainWindow::TableViewMode);
        showFolder(window, tree, inbox);
        auto* table = window.findChild<QTableView*>(QStringLiteral("messagesTableView"));
        int opened = 0;
        for (int i = 0; i < 20 && i < table->model()->rowCount(); ++i) {
            QElapsedTimer timer;
            timer.start();
            window.openMessage(table->model()->index(i, 0));
            ++opened;
            while (timer.elapsed() < 300) {
                pumpEvents();
            }
            for (ReadMailForm* form : window.readMailForms()) {
                form->close();
            }
        }
        out << "read windows opened: " << opened << "\n";
        return 0;
    }

    // The Inbox chosen in the tree (another folder shown before), until its page is in the model.
    auto selectInbox = [&] {
        showFolder(window, tree, sent);
        QElapsedTimer timer;
        const double cpu = cpuNow();
        timer.start();
        tree->setCurrentIndex(inbox);
        waitForPage(label);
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
    // The search is read off the window's thread: until its answer is shown.
    int searchesShown = 0;
    QObject::connect(&window, &MainWindow::searchShown, [&searchesShown] { ++searchesShown; });
    auto waitForSearch = [&](int shownBefore) {
        QElapsedTimer waiting;
        waiting.start();
        while (searchesShown == shownBefore && waiting.elapsed() < 60000) {
            pumpEvents();
        }
    };
    auto searchFirstPage = [&] {
        showFolder(window, tree, inbox);
        search->setText(kSearch);
        const int shownBefore = searchesShown;
        QElapsedTimer timer;
        const double cpu = cpuNow();
        timer.start();
        searchButton->click();
        waitForSearch(shownBefore);
        const Times times { timer.nsecsElapsed() / 1e6, cpuNow() - cpu };
        search->clear();
        return times;
    };

    // A reply stored by another connection, as the receiver stores one: the grouped lists change.
    int arrivals = 0;
    auto selectInboxAfterChange = [&] {
        {
            DbTest::TestDbManager other;
            Email email;
            email.setProfileId(kAccount);
            email.setType(Inbox);
            email.setSubject(QStringLiteral("arrived"));
            email.setSendingDate(QDateTime::currentDateTimeUtc());
            email.setMessageId(QStringLiteral("<arrived%1@example.org>").arg(++arrivals));
            email.setReferences({ DbTest::scalar(other.db(),
                QStringLiteral("SELECT hdr_message_id FROM email WHERE profile_id = %1 ORDER BY id DESC LIMIT 1")
                    .arg(kAccount))
                                      .toString() });
            other.addEmail(&email);
        }
        return selectInbox();
    };

    const QString key = QString::fromUtf8(kAppPassword);
    // What the grouped Inbox costs the store: its page and its count from the kept conversation
    // list, sorted as each mode sorts.
    const QString inboxList = QString::number(Inbox);
    auto groupedShell = [&](int sortColumn) {
        const QString page
            = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, sortColumn, Qt::DescendingOrder)
                  .replace(QStringLiteral("%3"), groupedTerm);
        const QString countStatement
            = QString(Email::m_selectKeptCountGroupedQuery).replace(QStringLiteral("%1"), inboxList);
        const Times pageTimes = shellTime(inlined(page, pageBinds(Inbox)), key);
        const Times countTimes = shellTime(inlined(countStatement, countBinds(Inbox)), key);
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

    struct Row
    {
        QString name;
        Times ours;
        Times shell;
        QString shown;
    };
    struct FolderChangeTimes
    {
        double held;
        double total;
        // Until the writer copied the change's log into the file, and its processor time for both.
        double copied;
        double cpu;
        // Each folder click until the window's reads for it were answered (its page and the folders'
        // counts); a click the next one came before counts until then.
        QList<double> clicks;
        int clicksUnshown = 0;
    };
    // A folder-wide change through the folder menu, one run: the longest the window's event loop
    // waited (while Sent and Drafts are clicked every 100 ms) and the total until it ended.
    // The Inbox row's folder menu entry, chosen.
    // The user's choice in the folder's menu, told apart in a stall's breakdown.
    auto triggerFolderEntry = [&](const QString& entry) {
        const double from = app.now();
        QScopedPointer<QMenu> menu(
            window.createFolderItemMenu(qobject_cast<QStandardItemModel*>(tree->model())->itemFromIndex(inbox)));
        for (QAction* candidate : menu->actions()) {
            if (candidate->text() == entry) {
                candidate->trigger();
            }
        }
        app.mark(from, app.now(), QStringLiteral("menu entry ") + entry);
    };
    auto folderChange = [&](const QString& entry) {
        QList<bool> finished;
        const QMetaObject::Connection ended
            = QObject::connect(&window, &MainWindow::folderChangeFinished, [&finished](bool ok) { finished << ok; });
        QElapsedTimer total;
        int clicks = 0;
        QList<double> clickTimes;
        int unshown = 0;
        QElapsedTimer clicked;
        auto clickShown = [&] {
            if (clicked.isValid() && window.listsShown()) {
                clickTimes << clicked.nsecsElapsed() / 1e6;
                clicked.invalidate();
            }
        };
        QTimer clicking;
        clicking.setInterval(100);
        QObject::connect(&clicking, &QTimer::timeout, [&] {
            if (clicked.isValid()) {
                clickTimes << clicked.nsecsElapsed() / 1e6;
                ++unshown;
            }
            clicked.start();
            tree->setCurrentIndex(tree->model()->index(++clicks % 2 ? 3 : 2, 0, account));
            clickShown();
        });
        bool asleep = true;
        double queuedBefore = 0;
        const double cpuBefore = namedThreadCpu("StoreWriter", &asleep, &queuedBefore);
        WriterSteps::start();
        total.start();
        std::atomic<double> waiting { -1 };
        QMetaObject::Connection blocks;
        if (QThread* writer = WriterSteps::thread()) {
            blocks = QObject::connect(QAbstractEventDispatcher::instance(writer),
                &QAbstractEventDispatcher::aboutToBlock, [&] { waiting = total.nsecsElapsed() / 1e6; });
        }
        LoopGaps gaps(app, 2);
        clicking.start();
        triggerFolderEntry(entry);
        const double asked = total.nsecsElapsed() / 1e6;
        gaps.tick();
        while (finished.isEmpty() && total.elapsed() < 600000) {
            pumpEvents();
            clickShown();
        }
        const double all = total.nsecsElapsed() / 1e6;
        const double longest = gaps.stop();
        clicking.stop();
        while (clicked.isValid() && total.elapsed() < 600000) {
            pumpEvents();
            clickShown();
        }
        // The writer copies the change's log once the answer has gone: asleep three checks running,
        // 20 ms apart, it is done, at the last time its loop went to wait for work.
        double cpu = 0;
        double queued = 0;
        for (int quiet = 0; quiet < 3 && total.elapsed() < 600000;) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(20);
            while (pause.isActive()) {
                pumpEvents();
            }
            cpu = namedThreadCpu("StoreWriter", &asleep, &queued) - cpuBefore;
            quiet = asleep ? quiet + 1 : 0;
        }
        queued -= queuedBefore;
        const std::vector<WriterSteps::Step> steps = WriterSteps::stop();
        QObject::disconnect(blocks);
        const double copied = waiting >= 0 ? waiting.load() : total.nsecsElapsed() / 1e6 - 40;
        QObject::disconnect(ended);
        out << entry << ": ok " << (!finished.isEmpty() && finished.first()) << ", window held at most " << longest
            << " ms, total " << all << " ms, " << clicks << " folder clicks meanwhile; its log copied at " << copied
            << " ms, the writer's processor time " << cpu << " ms; the menu entry took " << asked << " ms\n";
        out << "  in the longest stall: " << gaps.longestExplained() << "\n";
        out << "  folder clicks until shown: median " << percentile(clickTimes, 0.5) << " ms, 95th percentile "
            << percentile(clickTimes, 0.95) << " ms, longest " << percentile(clickTimes, 1.0) << " ms ("
            << clickTimes.size() << " clicks, " << unshown << " not shown before the next)\n";
        // The writer's steps: each statement (ms wall, on a processor, waiting for one); the rest of its
        // processor time is outside them (building the statement, the log's copy).
        double stepsCpu = 0;
        out << "  the writer: processor " << cpu << " ms, waiting for a processor " << queued << " ms, neither "
            << copied - cpu - queued << " ms; its statements (at ms: wall, processor, waiting for one):";
        for (size_t i = 0; i < steps.size(); ++i) {
            const WriterSteps::Step& step = steps.at(i);
            stepsCpu += step.cpu;
            // The first ones tell when the writer began.
            if (i < 3 || step.wall >= 1 || step.cpu >= 1 || step.statement.startsWith(QLatin1Char('['))) {
                out << "\n    at " << step.at << ": " << step.wall << ", " << step.cpu << ", " << step.queued << ": "
                    << step.statement;
            }
        }
        out << "\n    (" << steps.size() << " statements, processor " << stepsCpu << " ms; outside them "
            << cpu - stepsCpu << " ms)\n";
        out.flush();
        return FolderChangeTimes { longest, all, copied, cpu, clickTimes, unshown };
    };
    // The shell's "Run Time" figures of a script, in order (wall and processor ms). The shell waits for
    // the write lock as the client's writers do (the search index's upkeep takes it every second):
    // without a wait a statement failed at once and was timed as 0 ms. A failed statement is no figure:
    // false in `ok`, and none of the run's.
    auto shellRunTimes = [&](const QString& script, int timeoutMs, bool* ok) {
        QList<Times> times;
        *ok = true;
        for (const QString& line :
            runShell(DbTest::databasePath(), key, QStringLiteral(".timeout 60000\n") + script, timeoutMs)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (line.startsWith(QLatin1String("Run Time: real ")) && parts.size() >= 8) {
                times << Times { parts.at(3).toDouble() * 1000,
                    (parts.at(5).toDouble() + parts.at(7).toDouble()) * 1000 };
            } else if (line.startsWith(QLatin1String("Error"))) {
                out << "  the shell's statement failed: " << line << "\n";
                *ok = false;
                return QList<Times>();
            }
        }
        return times;
    };
    // The grouped Inbox's statement in the shell, over the same conversation lists; `flip` runs it
    // to read and to unread in turn, so that every row it selects changes each time.
    auto folderChangeShell = [&](bool flip, int runs) {
        auto statement = [&](bool read) {
            QVariantMap values { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) },
                { QStringLiteral(":is_read"), read ? 1 : 0 } };
            return inlined(QString(Email::m_updateReadStatusOfFolderStandartGroupedQuery)
                               .replace(QStringLiteral("%1"), groupedTerm),
                values);
        };
        QString script = QStringLiteral(".output /dev/null\n") + statement(!flip) + QStringLiteral(";\n.timer on\n");
        for (int i = 0; i < runs; ++i) {
            script += statement(!flip || i % 2 == 0) + QStringLiteral(";\n");
        }
        // Every row changing takes many seconds a run with small pages.
        bool ok = false;
        const QList<Times> times = shellRunTimes(script, 900000, &ok);
        if (!ok) {
            return Times { qQNaN(), qQNaN() };
        }
        QList<double> walls;
        QList<double> cpus;
        for (const Times& time : times) {
            walls << time.wall;
            cpus << time.cpu;
        }
        return Times { median(walls), median(cpus) };
    };
    // --during: the figures while the user works during a change alone.
    if (QCoreApplication::arguments().contains(QStringLiteral("--change-only"))) {
        // The change with folder clicks alone, e.g. for a profile.
        mode->setCurrentIndex(MainWindow::TableViewMode);
        showFolder(window, tree, inbox);
        folderChange(QStringLiteral("Mark All Unread"));
        return 0;
    }
    const bool during = QCoreApplication::arguments().contains(QStringLiteral("--during"));
    // The shell's statement beside one change, printed. The client's writers that met the shell's write
    // lock wait for it in pauses of up to 100 ms (the search index's upkeep every second): done before the
    // next change, which would wait for them in turn.
    auto shellBeside = [&](bool flip) {
        const Times shell = folderChangeShell(flip, 1);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 300) {
            pumpEvents();
        }
        out << "  the shell's statement: " << shell.wall << " ms, processor " << shell.cpu << " ms\n";
        return shell;
    };
    if (!during) {
        QList<Row> rows;
        rows << Row { QStringLiteral("start-up to the Inbox page and counts"), startTimes, startShell(),
            label->text() };
        mode->setCurrentIndex(MainWindow::ListViewMode);
        rows << Row { QStringLiteral("select Inbox, list (cards)"), medianOf(selectInbox), groupedShell(7),
            label->text() };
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
        mode->setCurrentIndex(MainWindow::TableViewMode);
        showFolder(window, tree, inbox);
        // With every row changing too the change and the shell's statement run in turn: this machine's
        // processors change speed by more than the difference between the two over a minute, so a
        // shell timed before the changes measured another machine. Both change every row to read.
        QList<FolderChangeTimes> everyRows;
        QList<Times> everyRowShells;
        for (int i = 0; i < kEveryRowPairs; ++i) {
            folderChange(QStringLiteral("Mark All Unread"));
            const FolderChangeTimes change = folderChange(QStringLiteral("Mark All Read"));
            const Times shell = shellBeside(true);
            // A pair whose shell statement failed is no figure.
            if (!qIsNaN(shell.wall)) {
                everyRows << change;
                everyRowShells << shell;
            }
        }
        // With no row changing the change and the shell's statement run in turn, so that each pair meets
        // the machine in the same state; the medians of both.
        QList<FolderChangeTimes> noRows;
        QList<double> noRowShellWalls;
        QList<double> noRowShellCpus;
        for (int i = 0; i < kRuns; ++i) {
            noRows << folderChange(QStringLiteral("Mark All Read"));
            const Times shell = shellBeside(false);
            if (!qIsNaN(shell.wall)) {
                noRowShellWalls << shell.wall;
                noRowShellCpus << shell.cpu;
            }
        }
        auto medianOfChanges = [](const QList<FolderChangeTimes>& changes) {
            QList<double> held;
            QList<double> totals;
            QList<double> copies;
            QList<double> cpus;
            QList<double> clicks;
            int unshown = 0;
            for (const FolderChangeTimes& change : changes) {
                held << change.held;
                totals << change.total;
                copies << change.copied;
                cpus << change.cpu;
                clicks << change.clicks;
                unshown += change.clicksUnshown;
            }
            return FolderChangeTimes { *std::max_element(held.cbegin(), held.cend()), median(totals), median(copies),
                median(cpus), clicks, unshown };
        };
        const FolderChangeTimes noRow = medianOfChanges(noRows);
        const Times noRowShell { median(noRowShellWalls), median(noRowShellCpus) };

        out << "operation | window ms | sqlcipher shell ms (page + count) | window/shell | shown  (each: wall-clock, "
               "CPU)\n";
        for (const Row& row : rows) {
            out << row.name << " | " << row.ours.wall << ", " << row.ours.cpu << " | " << row.shell.wall << ", "
                << row.shell.cpu << " | " << row.ours.wall / row.shell.wall << ", " << row.ours.cpu / row.shell.cpu
                << " | " << row.shown << "\n";
        }
        // The shell's statement commits in the same run, and its commit copies the log into the file: the
        // client's side is timed until its log is copied too.
        out << "Mark All Read of the Inbox | window held at most ms | total ms until the answer | total "
               "ms until the log is copied | the writer's processor ms | shell statement ms, processor ms | "
               "window/shell (until copied), processor: each pair, and the medians\n";
        // Each run beside its own shell statement; the last two figures are the ratios of the medians.
        auto folderRow = [&](const QString& name, const QList<FolderChangeTimes>& runs, const QList<Times>& shells) {
            QList<double> held;
            QList<double> totals;
            QList<double> copies;
            QList<double> cpus;
            QList<double> shellWalls;
            QList<double> shellCpus;
            for (int i = 0; i < runs.size(); ++i) {
                held << runs.at(i).held;
                totals << runs.at(i).total;
                copies << runs.at(i).copied;
                cpus << runs.at(i).cpu;
                shellWalls << shells.at(i).wall;
                shellCpus << shells.at(i).cpu;
            }
            auto each = [](const std::function<double(int)>& figure, int count, const QString& between) {
                QStringList figures;
                for (int i = 0; i < count; ++i) {
                    figures << QString::number(figure(i));
                }
                return figures.join(between);
            };
            auto all = [&](const QList<double>& values) {
                return each([&](int i) { return values.at(i); }, values.size(), QStringLiteral(", "));
            };
            auto ratios = [&](const QList<double>& ours, const QList<double>& theirs) {
                return each([&](int i) { return ours.at(i) / theirs.at(i); }, ours.size(), QStringLiteral(" and "));
            };
            out << name << " | " << all(held) << " | " << all(totals) << " | " << all(copies) << " | " << all(cpus)
                << " | " << all(shellWalls) << ", " << all(shellCpus) << " | " << ratios(copies, shellWalls) << ", "
                << ratios(cpus, shellCpus) << "; " << median(copies) / median(shellWalls) << ", "
                << median(cpus) / median(shellCpus) << "\n";
        };
        folderRow(QStringLiteral("every row changing (%1 pairs)").arg(everyRows.size()), everyRows, everyRowShells);
        folderRow(QStringLiteral("no row changing (the longest hold, the medians of %1 runs each beside one of the "
                                 "shell's)")
                      .arg(kRuns),
            { noRow }, { noRowShell });
        out << "folder clicks until shown with no row changing (all " << kRuns << " runs): median "
            << percentile(noRow.clicks, 0.5) << " ms, 95th percentile " << percentile(noRow.clicks, 0.95)
            << " ms, longest " << percentile(noRow.clicks, 1.0) << " ms (" << noRow.clicks.size() << " clicks, "
            << noRow.clicksUnshown << " not shown before the next)\n";
        out << "(load " << loadAverage() << ")\n";
        out.flush();
        if (QCoreApplication::arguments().contains(QStringLiteral("--rows-only"))) {
            return 0;
        }
    }
    mode->setCurrentIndex(MainWindow::TableViewMode);
    showFolder(window, tree, inbox);

    // ---- The user working on while a folder-wide change runs.
    BenchDb benchDb;
    CustomFolder benchFolder = Manager::instance()->customFolderByName(kAccount, QStringLiteral("Bench"));
    if (benchFolder.id() <= 0) {
        benchFolder = CustomFolder(kAccount, QStringLiteral("Bench"));
        Manager::instance()->addCustomFolder(&benchFolder);
    }
    // What the actions and Move All to Trash change is put back afterwards.
    benchDb.exec(QStringLiteral("CREATE TEMP TABLE bench_trash AS SELECT id FROM email WHERE is_deleted = 1"));
    benchDb.exec(QStringLiteral("CREATE TEMP TABLE bench_marked AS SELECT id FROM email WHERE is_marked = 1"));
    auto putBack = [&] {
        QElapsedTimer putting;
        putting.start();
        benchDb.exec(QStringLiteral("UPDATE email SET is_deleted = 0 WHERE is_deleted = 1 AND id NOT IN (SELECT id "
                                    "FROM bench_trash)"));
        benchDb.exec(QStringLiteral("UPDATE email SET is_deleted = 1 WHERE is_deleted = 0 AND id IN (SELECT id "
                                    "FROM bench_trash)"));
        benchDb.exec(QStringLiteral("UPDATE email SET is_marked = 0 WHERE is_marked = 1 AND id NOT IN (SELECT id "
                                    "FROM bench_marked)"));
        benchDb.exec(QStringLiteral("UPDATE email SET custom_folder_id = NULL WHERE custom_folder_id = %1")
                         .arg(benchFolder.id()));
        out << "messages put back in " << putting.elapsed() << " ms\n";
    };
    window.updateUnreadEmailsCountAllFolders(window.profileItem(kAccount));
    auto* table = window.findChild<QTableView*>(QStringLiteral("messagesTableView"));
    int nextRow = 0;
    // A row of the Inbox's first page other than the last used, selected (which marks it read).
    auto selectNext = [&] {
        showFolder(window, tree, inbox);
        const int rows = table->model()->rowCount();
        nextRow = rows > 1 ? (nextRow + 1) % qMin(rows, 20) : 0;
        table->selectRow(nextRow);
        return table->model()->index(nextRow, 0).data(MainWindow::EmailIdRole).toInt();
    };
    int asked = 0;
    const QList<QPair<QString, std::function<std::function<void()>()>>> steps {
        // Each prepares (untimed) and returns the timed call.
        { QStringLiteral("folder click (Inbox)"),
            [&]() -> std::function<void()> {
                showFolder(window, tree, sent);
                return [&] { tree->setCurrentIndex(inbox); };
            } },
        { QStringLiteral("search, first page"),
            [&]() -> std::function<void()> {
                showFolder(window, tree, inbox);
                search->setText(kSearch);
                return [&] { searchButton->click(); };
            } },
        { QStringLiteral("select a message (preview, marked read)"),
            [&]() -> std::function<void()> {
                search->clear();
                showFolder(window, tree, inbox);
                const int rows = table->model()->rowCount();
                nextRow = rows > 1 ? (nextRow + 1) % qMin(rows, 20) : 0;
                return [&] { table->selectRow(nextRow); };
            } },
        { QStringLiteral("open a message (read window)"),
            [&]() -> std::function<void()> {
                // An open window would only come back, its message not read again.
                for (ReadMailForm* form : window.readMailForms()) {
                    form->close();
                }
                selectNext();
                return [&] { window.openMessage(table->model()->index(nextRow, 0)); };
            } },
        { QStringLiteral("move to a folder"),
            [&]() -> std::function<void()> {
                for (ReadMailForm* form : window.readMailForms()) {
                    form->close();
                }
                const int id = selectNext();
                asked += id > 0 ? 1 : 0;
                return [&, id] {
                    if (id > 0) {
                        window.moveEmailsTo({ id }, kAccount, benchFolder.id(), false);
                    }
                };
            } },
        { QStringLiteral("favourite"),
            [&]() -> std::function<void()> {
                // With the folder emptied there is no row, and nothing is written.
                asked += selectNext() > 0 ? 1 : 0;
                return [&] { window.setMessagesStatusFavorite(); };
            } },
        { QStringLiteral("Move To Trash"),
            [&]() -> std::function<void()> {
                // With the folder emptied there is no row, and nothing is written.
                asked += selectNext() > 0 ? 1 : 0;
                return [&] { window.setSelectedMessagesStatusDelete(); };
            } },
        { QStringLiteral("Mark as Read/Unread of the selection"),
            [&]() -> std::function<void()> {
                selectNext();
                return [&] { window.setMessagesStatusRead(); };
            } },
    };
    int answered = 0;
    QObject::connect(&window, &MainWindow::messagesWritten, [&answered](bool) { ++answered; });
    int messagesOpened = 0;
    QObject::connect(&window, &MainWindow::messageOpened, [&messagesOpened](int, bool) { ++messagesOpened; });
    // A message box would stop the run: each is told and answered.
    DialogSeam::setMessageBoxResponder([&out](const DialogSeam::MessageBoxRequest& request) {
        out << "  message box: " << request.text << " " << request.informativeText << "\n";
        out.flush();
        return QMessageBox::Ok;
    });
    // One folder-wide change from the folder menu while the actions run in turn, each a few
    // hundred ms after the last; the longest gap of the window's loop over the whole change.
    auto duringChange = [&](const QString& entry, QList<ActionTimes>* times, double* stall, double* machine,
                            double* total) {
        times->clear();
        for (const auto& step : steps) {
            times->append(ActionTimes { step.first, {} });
        }
        // From the search's click until its answer is shown; the window goes on meanwhile.
        times->append(ActionTimes { QStringLiteral("search, until its answer is shown"), {} });
        // From the folder's click until its page is shown.
        times->append(ActionTimes { QStringLiteral("folder click, until its page is shown"), {} });
        // From the open until the read window shows the message.
        times->append(ActionTimes { QStringLiteral("open a message, until it is shown"), {} });
        bool finished = false;
        bool ok = false;
        QElapsedTimer all;
        double endedAt = 0;
        // The loop's gaps while the change runs: a step still waiting for its answer when the
        // change ends is not part of it.
        std::unique_ptr<LoopGaps> gaps;
        const QMetaObject::Connection ended
            = QObject::connect(&window, &MainWindow::folderChangeFinished, [&](bool result) {
                  finished = true;
                  ok = result;
                  endedAt = all.nsecsElapsed() / 1e6;
                  *stall = gaps->stop();
                  *machine = gaps->machineLongest();
              });
        showFolder(window, tree, inbox);
        SlowStatements slow;
        all.start();
        gaps = std::make_unique<LoopGaps>(app, 10);
        app.takeSlow();
        triggerFolderEntry(entry);
        for (int step = 0; !finished && all.elapsed() < 900000; ++step) {
            const int which = step % steps.size();
            QElapsedTimer preparing;
            preparing.start();
            const double preparedFrom = app.now();
            const std::function<void()> call = steps.at(which).second();
            app.mark(preparedFrom, app.now(), QStringLiteral("preparing ") + steps.at(which).first);
            if (preparing.elapsed() > 100) {
                out << "  slow preparation: " << steps.at(which).first << " " << preparing.elapsed() << " ms at "
                    << all.elapsed() << " ms (" << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                    << ")\n";
            }
            // The preparation is a user's action of its own: the loop turns before the next one,
            // so that a stall is that of one action, as a user's two clicks are two events.
            QElapsedTimer between;
            between.start();
            while (!finished && between.elapsed() < 20) {
                pumpEvents();
            }
            const int shownBefore = searchesShown;
            const int openedBefore = messagesOpened;
            const int readWindowsBefore = window.readMailForms().size();
            QElapsedTimer timer;
            timer.start();
            const double calledFrom = app.now();
            call();
            app.mark(calledFrom, app.now(), steps.at(which).first);
            const double wall = timer.nsecsElapsed() / 1e6;
            (*times)[which].walls << wall;
            if (steps.at(which).first == QLatin1String("search, first page")) {
                waitForSearch(shownBefore);
                (*times)[times->size() - 3].walls << timer.nsecsElapsed() / 1e6;
            } else if (steps.at(which).first == QLatin1String("folder click (Inbox)")) {
                waitForPage(label);
                (*times)[times->size() - 2].walls << timer.nsecsElapsed() / 1e6;
            } else if (steps.at(which).first == QLatin1String("open a message (read window)")
                && window.readMailForms().size() > readWindowsBefore) {
                QElapsedTimer waiting;
                waiting.start();
                while (messagesOpened == openedBefore && waiting.elapsed() < 60000) {
                    pumpEvents();
                }
                times->last().walls << timer.nsecsElapsed() / 1e6;
            }
            if (wall > 100) {
                out << "  slow: " << steps.at(which).first << " " << wall << " ms at " << all.elapsed() << " ms ("
                    << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ")\n";
                out.flush();
            }
            QElapsedTimer pause;
            pause.start();
            while (!finished && pause.elapsed() < 300) {
                pumpEvents();
            }
        }
        *total = all.nsecsElapsed() / 1e6;
        if (!finished) {
            *stall = gaps->stop();
            *machine = gaps->machineLongest();
        }
        for (const QString& statement : slow.take()) {
            out << "  slow statement: " << statement << "\n";
        }
        for (const QString& event : app.takeSlow()) {
            out << "  slow event: " << event << "\n";
        }
        out << "  the change ended at " << endedAt << " ms; the longest stall ended at " << gaps->longestEnded()
            << " ms (" << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) << " now)\n";
        out << "  in the longest stall: " << gaps->longestExplained() << "\n";
        QObject::disconnect(ended);
        // The changes asked meanwhile are written after it.
        QElapsedTimer draining;
        draining.start();
        while (answered < asked && draining.elapsed() < 600000) {
            pumpEvents();
        }
        search->clear();
        for (ReadMailForm* form : window.readMailForms()) {
            form->close();
        }
        return ok;
    };
    // The grouped Inbox's move to Trash in the shell, over the same conversations: to Trash and
    // back, twice; the median of the moves to Trash.
    auto toTrashShell = [&] {
        bool listed = false;
        const QList<int> ids = benchDb.threadIdsOfFolder(kAccount, Inbox, 0, &listed);
        auto statement = [&](bool deleted) {
            const QVariantMap values { { QStringLiteral(":profile_id"), kAccount },
                { QStringLiteral(":type"), int(Inbox) }, { QStringLiteral(":is_deleted"), deleted ? 1 : 0 } };
            return inlined(QString(Email::m_updateDeletedStatusOfFolderStandartGroupedQuery)
                               .replace(QStringLiteral("%1"), QStringLiteral("id IN (%1)").arg(StringTool::join(ids))),
                values);
        };
        QString script = QStringLiteral(".output /dev/null\nCREATE TEMP TABLE kept AS SELECT id FROM email WHERE "
                                        "is_deleted = 1;\n.timer on\n");
        for (int i = 0; i < 2; ++i) {
            script += statement(true) + QStringLiteral(";\n") + statement(false) + QStringLiteral(";\n");
        }
        script += QStringLiteral(".timer off\nUPDATE email SET is_deleted = 1 WHERE id IN (SELECT id FROM kept);\n");
        bool ok = false;
        const QList<Times> times = shellRunTimes(script, 1800000, &ok);
        if (!ok) {
            return qQNaN();
        }
        QList<double> walls;
        for (int i = 0; i < times.size(); i += 2) {
            walls << times.at(i).wall;
        }
        out << "shell: " << ids.size() << " conversation messages listed (" << listed << ")\n";
        return median(walls);
    };
    auto report = [&](const QString& change, bool ok, double total, double shell, double stall, double machine,
                      const QList<ActionTimes>& times) {
        out << "during " << change << ": ok " << ok << ", total " << total << " ms (shell statement " << shell
            << " ms); the window's loop stalled at most " << stall
            << " ms (10 ms timer); a bare thread sleeping 10 ms at a time, " << machine << " ms\n";
        out << "action during " << change << " | median ms | longest ms | runs\n";
        for (const ActionTimes& action : times) {
            QList<double> walls = action.walls;
            std::sort(walls.begin(), walls.end());
            out << action.name << " | " << median(action.walls) << " | " << (walls.isEmpty() ? 0 : walls.last())
                << " | " << walls.size() << "\n";
        }
        out.flush();
    };
    const Times everyRowShell = folderChangeShell(true, kRuns);
    folderChange(QStringLiteral("Mark All Unread"));
    QList<ActionTimes> readTimes;
    double readStall = 0;
    double readMachine = 0;
    double readTotal = 0;
    const bool readOk = duringChange(QStringLiteral("Mark All Read"), &readTimes, &readStall, &readMachine, &readTotal);
    report(QStringLiteral("Mark All Read"), readOk, readTotal, everyRowShell.wall, readStall, readMachine, readTimes);
    putBack();
    QList<ActionTimes> trashTimes;
    double trashStall = 0;
    double trashMachine = 0;
    double trashTotal = 0;
    const bool trashOk
        = duringChange(QStringLiteral("Move All to Trash"), &trashTimes, &trashStall, &trashMachine, &trashTotal);
    putBack();
    const double trashShell = toTrashShell();
    report(QStringLiteral("Move All to Trash"), trashOk, trashTotal, trashShell, trashStall, trashMachine, trashTimes);
    window.updateUnreadEmailsCountAllFolders(window.profileItem(kAccount));
    showFolder(window, tree, inbox);
    return fetched > 0 ? duringFetch(window, fetched, out) : 0;
}
