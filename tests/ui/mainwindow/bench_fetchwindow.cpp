// On-demand benchmark of the window while mail arrives (not run by CI).
// bench_fetchwindow [messages of the first account, default 100000] [--reuse] [--fetch=N, default 20000]
//     [--busy=N processes that only spin, default 10] [--disk=N processes that write and sync, default 1]
//     [--minutes=N the longest the fetch is measured, default 60] [--samples]
// Fills a fresh encrypted database in the per-user folder as bench_mainwindow does (--reuse: starts over the one a
// former run filled there; point HOME/XDG_DATA_HOME at a scratch folder on a disk, not in memory, and
// QT_QPA_PLATFORM=offscreen without a display), starts the main window and lets a second account fetch N messages
// from Dovecot on 127.0.0.1 while the machine is kept busy by processes of the bench's own (the load average is
// printed). Meanwhile, every 150 ms in turn: a compose window's Save Draft is clicked (a new window each time, its
// recipient and subject typed, opened untimed after the last one closed), a conversation's row of the Inbox is
// clicked (its messages shown in the preview), Save Draft again, a single message's row. Printed: the median,
// 95th and 99th percentile and the longest of each click's hold of the window's thread and until its work is shown
// (the draft stored and its window closed; the preview showing the message with its conversation), beside a bare
// thread's stalls in the same run (one that only sleeps 10 ms at a time: how late it woke). --samples: whenever the
// window's loop stalls for more than 200 ms during a click, the window's thread is sampled every 50 ms (its stack
// through a signal, its state and the kernel's wait channel), and the stalls are printed with what held them.

#include "benchtiming.h"
#include "benchwindow.h"
#include "bulkemails.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "progress.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageitem.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The sanitizer runtime's symbolizer, when the bench is built with it.
extern "C" __attribute__((weak)) void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, size_t size);

using namespace BenchTiming;
using namespace BenchWindow;

namespace {
const int kAccount = 1;
const QByteArray kAppPassword = "bench password";

// Processes of the bench's own that keep the machine busy while it measures: some only spin, some
// write a file and sync it again and again (the disk the client syncs to is then busy too).
class BusyLoad
{
public:
    BusyLoad(int spinning, int writing, const QString& folder)
    {
        for (int i = 0; i < spinning; ++i) {
            spawn(QStringLiteral("while :; do :; done"));
        }
        for (int i = 0; i < writing; ++i) {
            const QString file = QDir(folder).filePath(QStringLiteral("busy-writer-%1").arg(i));
            m_files << file;
            spawn(QStringLiteral("while :; do dd if=/dev/zero of='%1' bs=1M count=16 conv=fdatasync status=none; done")
                      .arg(file));
        }
    }
    ~BusyLoad()
    {
        for (pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (const QString& file : qAsConst(m_files)) {
            QFile::remove(file);
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    void spawn(const QString& script)
    {
        QByteArray shell("sh");
        QByteArray option("-c");
        QByteArray text = script.toLocal8Bit();
        char* argv[] = { shell.data(), option.data(), text.data(), nullptr };
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0) {
            m_pids << pid;
        }
    }
    QList<pid_t> m_pids;
    QStringList m_files;
};

// Samples the window's thread while its loop stalls during a timed click: a watchdog thread sees
// the loop's heartbeat stop for more than `threshold` ms and then, every `period` ms, reads the
// thread's state and wait channel and has it record its own stack through a signal.
class StallSampler
{
public:
    struct Sample
    {
        double at = 0;
        char state = '?';
        QByteArray wchan;
        std::vector<void*> frames;
    };
    struct Stall
    {
        QString what;
        double from = 0;
        double until = 0;
        std::vector<Sample> samples;
    };

    StallSampler(int threshold, int period)
        : m_threshold(threshold)
        , m_period(period)
        , m_window(pthread_self())
        , m_windowTask(pid_t(syscall(SYS_gettid)))
    {
        // The unwinder loads what it needs at its first use, which a signal handler must not do.
        void* warm[4];
        backtrace(warm, 4);
        struct sigaction action {};
        action.sa_handler = &StallSampler::record;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        QObject::connect(&m_beats, &QTimer::timeout, [this] { beat(); });
        m_beats.start(10);
        m_watch = std::thread([this] { watch(); });
    }
    ~StallSampler()
    {
        m_stop = true;
        m_watch.join();
        signal(SIGUSR2, SIG_DFL);
    }
    StallSampler(const StallSampler&) = delete;
    StallSampler& operator=(const StallSampler&) = delete;

    // On the window's thread: a timed click starts or ends.
    void arm(const QString& what)
    {
        beat();
        std::lock_guard<std::mutex> locker(m_mutex);
        m_what = what;
        m_armed = true;
    }
    void disarm()
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_armed = false;
        m_inStall = false;
    }

    void report(QTextStream& out)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        std::sort(m_stalls.begin(), m_stalls.end(),
            [](const Stall& a, const Stall& b) { return a.until - a.from > b.until - b.from; });
        out << "stalls of the window's loop over " << m_threshold << " ms during the clicks: " << m_stalls.size()
            << "\n";
        for (size_t i = 0; i < std::min<size_t>(m_stalls.size(), 10); ++i) {
            const Stall& stall = m_stalls.at(i);
            QMap<char, int> states;
            QMap<QByteArray, int> channels;
            std::map<QString, int> stacks;
            for (const Sample& sample : stall.samples) {
                ++states[sample.state];
                ++channels[sample.wchan];
                ++stacks[stackText(sample.frames)];
            }
            out << "  " << (stall.until - stall.from) * 1e3 << " ms in " << stall.what << ", " << stall.samples.size()
                << " samples; states";
            for (auto it = states.cbegin(); it != states.cend(); ++it) {
                out << " " << it.key() << "x" << it.value();
            }
            out << "; waiting in";
            for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
                out << " " << (it.key().isEmpty() ? QByteArray("-") : it.key()) << "x" << it.value();
            }
            out << "\n";
            for (const auto& stack : stacks) {
                out << "    " << stack.second << " samples:\n" << stack.first;
            }
        }
    }

private:
    static double now() { return BareSleeper::monotonic(); }
    void beat() { m_lastBeat = now(); }

    static void record(int)
    {
        s_depth.store(backtrace(s_frames, kFrames));
    }

    QByteArray taskFile(const char* name) const
    {
        QFile file(QStringLiteral("/proc/self/task/%1/%2").arg(m_windowTask).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double at = now();
            {
                std::lock_guard<std::mutex> locker(m_mutex);
                const bool stalled = m_armed && (at - m_lastBeat) * 1e3 > m_threshold;
                if (!stalled) {
                    m_inStall = false;
                    continue;
                }
                if (!m_inStall) {
                    m_inStall = true;
                    m_stalls.push_back(Stall { m_what, m_lastBeat, at, {} });
                }
                m_stalls.back().until = at;
                if (!m_stalls.back().samples.empty() && (at - m_stalls.back().samples.back().at) * 1e3 < m_period) {
                    continue;
                }
            }
            Sample sample;
            sample.at = at;
            const QByteArray stat = taskFile("stat");
            const int paren = stat.lastIndexOf(')');
            sample.state = paren > 0 && paren + 2 < stat.size() ? stat.at(paren + 2) : '?';
            sample.wchan = taskFile("wchan");
            if (sample.wchan == "0") {
                sample.wchan.clear();
            }
            s_depth.store(-1);
            pthread_kill(m_window, SIGUSR2);
            for (int waited = 0; waited < 200 && s_depth.load() < 0; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const int depth = s_depth.load();
            // The handler's own frame and the signal's return first.
            for (int i = 2; i < depth; ++i) {
                sample.frames.push_back(s_frames[i]);
            }
            std::lock_guard<std::mutex> locker(m_mutex);
            if (m_inStall && !m_stalls.empty()) {
                m_stalls.back().samples.push_back(sample);
            }
        }
    }

    static QString frameText(void* pc)
    {
        char text[1024] = {};
        if (__sanitizer_symbolize_pc) {
            __sanitizer_symbolize_pc(static_cast<char*>(pc) - 1, "%f %L", text, sizeof(text));
            return QString::fromLocal8Bit(text);
        }
        Dl_info info {};
        if (dladdr(pc, &info) && info.dli_sname) {
            return QString::fromLocal8Bit(info.dli_sname);
        }
        return QStringLiteral("%1").arg(quintptr(pc), 0, 16);
    }

    // The innermost frames, with the first of the client's own code and those above it up to the
    // event that ran it.
    static QString stackText(const std::vector<void*>& frames)
    {
        QString text;
        const int shown = std::min<int>(int(frames.size()), 28);
        for (int i = 0; i < shown; ++i) {
            QString frame = frameText(frames.at(size_t(i)));
            frame.remove(QRegularExpression(QStringLiteral(" \\(BuildId: [0-9a-f]+\\)")));
            text += QStringLiteral("      %1\n").arg(frame.left(220));
            if (frame.contains(QLatin1String("QCoreApplication::notifyInternal2"))) {
                break;
            }
        }
        return text;
    }

    static const int kFrames = 64;
    static inline void* s_frames[kFrames];
    static inline std::atomic<int> s_depth { -1 };

    const int m_threshold;
    const int m_period;
    const pthread_t m_window;
    const pid_t m_windowTask;
    QTimer m_beats;
    std::atomic<double> m_lastBeat { 0 };
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    bool m_armed = false;
    bool m_inStall = false;
    QString m_what;
    std::vector<Stall> m_stalls;
    std::thread m_watch;
};

// A click's hold of the window's thread and its time until the window showed what it did.
struct ClickTimes
{
    QList<double> holds;
    QList<double> shown;
    int missed = 0;
};

QString figures(const QList<double>& values)
{
    return QStringLiteral("median %1 ms, 95th percentile %2 ms, 99th %3 ms, longest %4 ms")
        .arg(percentile(values, 0.5), 0, 'f', 1)
        .arg(percentile(values, 0.95), 0, 'f', 1)
        .arg(percentile(values, 0.99), 0, 'f', 1)
        .arg(percentile(values, 1.0), 0, 'f', 1);
}

// A compose window opened from the window, its recipient and subject typed and a paragraph in its
// text, ready for Save Draft.
QPointer<SendMailForm> composeReady(MainWindow& window, int number)
{
    const QList<SendMailForm*> before = window.findChildren<SendMailForm*>();
    window.showSendMailDialog();
    SendMailForm* form = nullptr;
    for (SendMailForm* candidate : window.findChildren<SendMailForm*>()) {
        if (!before.contains(candidate)) {
            form = candidate;
        }
    }
    if (!form) {
        return nullptr;
    }
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo")), QStringLiteral("ann@example.org"));
    QTest::keyClicks(
        form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject")), QStringLiteral("draft %1").arg(number));
    if (auto* editor = form->findChild<WysiwygEditor*>()) {
        editor->setHtml(QStringLiteral("<p>%1</p>")
                            .arg(QStringLiteral("The draft's text, a few lines of it, as a letter begins. ").repeated(30)),
            QUrl());
    }
    return form;
}

// A row of the list, among the first twenty shown, whose message is (or is not) one of a
// conversation, other than the one shown; -1 when there is none.
int rowToOpen(MainWindow& window, QListView* list, bool conversation, int shown)
{
    auto* model = qobject_cast<MessagesListModel*>(list->model());
    if (!model) {
        return -1;
    }
    for (int row = 2; row < qMin(model->rowCount(), 20); ++row) {
        const MessageItem* item = model->item(row);
        if (item && item->emailId() != shown && !list->visualRect(model->index(row, 0)).isEmpty()
            && (item->emailsCountInConversation() > 1 || !item->email().references().isEmpty()) == conversation
            && window.emailIdFromItemIndex(model->index(row, 0)) == item->emailId()) {
            return row;
        }
    }
    return -1;
}

int run(MainWindow& window, int count, int busy, int disk, int minutes, bool sampling, QTextStream& out)
{
    FetchAccount fetchAccount;
    if (!fetchAccount.start(window, count, out)) {
        return 1;
    }
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    auto* list = window.findChild<QListView*>(QStringLiteral("messagesListView"));
    window.findChild<QComboBox*>(QStringLiteral("viewModeComboBox"))->setCurrentIndex(MainWindow::ListViewMode);
    tree->setCurrentIndex(FetchAccount::folder(window, MainWindow::StandartFolderInbox));
    QElapsedTimer waiting;
    waiting.start();
    while (!window.listsShown() && waiting.elapsed() < 60000) {
        pumpEvents();
    }

    int refused = 0;
    DialogSeam::setMessageBoxResponder([&refused](const DialogSeam::MessageBoxRequest& request) {
        ++refused;
        return (request.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });

    BusyLoad load(busy, disk, QDir::homePath());
    std::unique_ptr<StallSampler> sampler(sampling ? new StallSampler(200, 50) : nullptr);
    BareSleeper sleeper(10);
    QStringList loads { loadAverage() };
    QElapsedTimer clock;
    clock.start();
    int stored = 0;
    bool ended = false;
    Progress* progress = Manager::instance()->profileProgress(kFetchAccount);
    QObject fetchContext;
    QObject::connect(progress, &Progress::incomingFinished, &fetchContext, [&](int emailId) {
        if (emailId != 0) {
            ++stored;
        } else if (stored > 0) {
            ended = true;
        }
    });
    int previewShown = 0;
    QObject::connect(&window, &MainWindow::previewShown, &fetchContext, [&previewShown](int id) { previewShown = id; });

    ClickTimes saves;
    ClickTimes conversations;
    ClickTimes singles;
    int drafts = 0;
    QPointer<SendMailForm> form;
    auto arm = [&](const QString& what) {
        if (sampler) {
            sampler->arm(what);
        }
    };
    auto disarm = [&] {
        if (sampler) {
            sampler->disarm();
        }
    };
    auto saveDraft = [&] {
        if (!form) {
            form = composeReady(window, ++drafts);
            if (form) {
                (void)QTest::qWaitForWindowExposed(form);
            }
        }
        if (!form) {
            ++saves.missed;
            return;
        }
        auto* button = form->findChild<QAbstractButton*>(QStringLiteral("saveToDraftButton"));
        bool closed = false;
        QObject context;
        QObject::connect(form, &SendMailForm::closeRequested, &context, [&closed] { closed = true; });
        arm(QStringLiteral("Save Draft"));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(button, Qt::LeftButton);
        saves.holds << timer.nsecsElapsed() / 1e6;
        while (!closed && timer.elapsed() < 60000) {
            pumpEvents();
        }
        disarm();
        if (closed) {
            saves.shown << timer.nsecsElapsed() / 1e6;
        } else {
            ++saves.missed;
        }
        // The next one is opened now, untimed, so that a click finds it ready.
        QCoreApplication::processEvents();
        form = composeReady(window, ++drafts);
    };
    auto open = [&](bool conversation, ClickTimes* times) {
        auto* preview = window.findChild<QWidget*>(QStringLiteral("webViewMessage"));
        const int row = rowToOpen(window, list, conversation, preview->property("emailId").toInt());
        if (row < 0) {
            return;
        }
        const QModelIndex index = list->model()->index(row, 0);
        const int emailId = window.emailIdFromItemIndex(index);
        previewShown = 0;
        arm(conversation ? QStringLiteral("a conversation's click") : QStringLiteral("a message's click"));
        QElapsedTimer timer;
        timer.start();
        clickAt(list, list->visualRect(index).center());
        times->holds << timer.nsecsElapsed() / 1e6;
        while (previewShown != emailId && timer.elapsed() < 10000) {
            pumpEvents();
        }
        disarm();
        if (previewShown == emailId) {
            times->shown << timer.nsecsElapsed() / 1e6;
        } else {
            ++times->missed;
        }
    };
    int turn = 0;
    QTimer actions;
    QObject::connect(&actions, &QTimer::timeout, &window, [&] {
        if (stored == 0 || ended) {
            return;
        }
        actions.stop();
        switch (turn++ % 4) {
        case 0:
        case 2:
            saveDraft();
            break;
        case 1:
            open(true, &conversations);
            break;
        default:
            open(false, &singles);
            break;
        }
        if (clock.elapsed() / 30000 >= loads.size()) {
            loads << loadAverage();
        }
        actions.start();
    });
    form = composeReady(window, ++drafts);
    actions.start(150);
    Manager::instance()->updateMailbox(kFetchAccount);
    while (!ended && clock.elapsed() < minutes * 60000LL) {
        pumpEvents();
    }
    actions.stop();
    loads << loadAverage();
    const double fetchedIn = clock.elapsed() / 1000.0;
    sleeper.stop();
    const QList<double> bare = sleeper.gaps();
    DialogSeam::setMessageBoxResponder(nullptr);
    delete form.data();

    out << "during a fetch of " << count << " messages (" << stored << " stored in " << fetchedIn << " s), "
        << busy << " spinning and " << disk << " syncing processes beside; load " << loads.join(QStringLiteral(", "))
        << "\n";
    out << "  Save Draft, " << saves.holds.size() << " clicks (" << saves.missed << " not closed in 60 s, "
        << refused << " boxes shown): the click held the window " << figures(saves.holds)
        << "; until stored and closed " << figures(saves.shown) << "\n";
    out << "  a conversation clicked, " << conversations.holds.size() << " clicks (" << conversations.missed
        << " not shown in 10 s): the click held the window " << figures(conversations.holds)
        << "; until shown " << figures(conversations.shown) << "\n";
    out << "  a single message clicked, " << singles.holds.size() << " clicks (" << singles.missed
        << " not shown in 10 s): the click held the window " << figures(singles.holds) << "; until shown "
        << figures(singles.shown) << "\n";
    out << "  a bare thread sleeping 10 ms at a time, woken late by: " << figures(bare) << "\n";
    if (sampler) {
        sampler->report(out);
    }
    out.flush();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    FakeRegistry registry;
    if (!useFakeRegistry(registry)) {
        return 1;
    }
    const QStringList arguments = QCoreApplication::arguments();
    auto option = [&arguments](const QString& name, int fallback) {
        const QStringList given = arguments.filter(QStringLiteral("--%1=").arg(name));
        return given.isEmpty() ? fallback : given.first().section(QLatin1Char('='), 1).toInt();
    };
    const int count = argc > 1 && !QString::fromLatin1(argv[1]).startsWith(QLatin1String("--"))
        ? QString::fromLatin1(argv[1]).toInt()
        : 100000;
    const bool reuse = arguments.contains(QStringLiteral("--reuse")) && QFile::exists(DbTest::databasePath());
    QTextStream out(stdout);
    if (!reuse) {
        DbTest::removeDatabase();
    }
    DbTest::setPasswords(QByteArray(), kAppPassword);
    PasswordKeeper::createPasswordChecker(kAppPassword);
    if (!reuse) {
        DbTest::TestDbManager db;
        db.initDb();
        if (!DbTest::fillBenchAccount(db, count, kAccount, 2, out) || !db.followConversations()) {
            return 1;
        }
    } else {
        // A former run's fetched account and its drafts go: the fetch starts from nothing.
        DbTest::TestDbManager db;
        db.exec(QStringLiteral("DELETE FROM profile WHERE id = %1").arg(kFetchAccount));
    }
    markFirstStartDone();
    MainWindow window;
    auto* shownCount = window.findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    QElapsedTimer starting;
    starting.start();
    while ((!window.isVisible() || shownCount->text().isEmpty()) && starting.elapsed() < 600000) {
        pumpEvents();
    }
    out << "window shown in " << starting.elapsed() << " ms\n";
    return run(window, option(QStringLiteral("fetch"), 20000), option(QStringLiteral("busy"), 10),
        option(QStringLiteral("disk"), 1), option(QStringLiteral("minutes"), 60),
        arguments.contains(QStringLiteral("--samples")), out);
}
