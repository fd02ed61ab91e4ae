#include "app/quitsignals.h"

#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

static Log::Logger l("QuitSignals");

namespace {
const int kSignals[] = { SIGTERM, SIGHUP, SIGINT };
const int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
// Enough for the orderly end of a loaded machine (the window's queued changes, the threads
// joined, the database closed), short of what a session manager waits before SIGKILL.
const int kDefaultEndingGrace = 20;

// The socket pair's ends: the handler writes, the notifier reads. Lock-free, so the handler may
// read it.
std::atomic<int> g_writeEnd { -1 };
int g_readEnd = -1;
struct sigaction g_previous[kSignalCount];
bool g_handled[kSignalCount] = {};
// The event loop has ended; the grace period has begun (with the signal that began it).
std::atomic<bool> g_ending { false };
std::atomic<bool> g_armed { false };
std::atomic<int> g_fallbackSignal { 0 };
std::atomic<int> g_grace { kDefaultEndingGrace };

// The grace period is over: the process ends as the signal that began it ends it by default.
extern "C" void onGraceOver(int)
{
    const int signal = g_fallbackSignal.load();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Async-signal-safe: the handler calls it.
void beginGrace(int signal)
{
    if (g_armed.exchange(true)) {
        return;
    }
    g_fallbackSignal.store(signal);
    struct sigaction action = {};
    action.sa_handler = &onGraceOver;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    // A further signal ends the process at once.
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_handled[i]) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        }
    }
    ::alarm(unsigned(g_grace.load()));
}

// Only async-signal-safe calls: one byte into a non-blocking socket (a full one drops it: the
// bytes already there say the same), or the grace period once the loop has ended.
extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    if (!g_ending.load()) {
        const int fd = g_writeEnd.load();
        if (fd >= 0) {
            const unsigned char number = static_cast<unsigned char>(signal);
            const ssize_t written = ::write(fd, &number, 1);
            static_cast<void>(written);
        }
    }
    // Also when the loop ended while the byte was written: nobody reads it any more.
    if (g_ending.load()) {
        beginGrace(signal);
    }
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (g_writeEnd.load() >= 0 || g_ending.load()) {
        l.error(this) << "QuitSignals::QuitSignals()" << "another instance has the signals";
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        l.error(this) << "QuitSignals::QuitSignals()" << "cannot make a socket pair:" << errno;
        return;
    }
    g_readEnd = fds[0];
    g_writeEnd.store(fds[1]);
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QuitSignals::setEnding);
    }
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // A signal the program was started with ignored (nohup, a shell's background job) stays so.
        g_handled[i] = ::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0 && g_previous[i].sa_handler != SIG_IGN
            && ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier) {
        return;
    }
    // While the process ends the handlers stay: a signal still starts the grace period.
    if (!g_ending.load()) {
        for (int i = 0; i < kSignalCount; ++i) {
            if (g_handled[i]) {
                ::sigaction(kSignals[i], &g_previous[i], nullptr);
                g_handled[i] = false;
            }
        }
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_writeEnd.exchange(-1));
    ::close(g_readEnd);
    g_readEnd = -1;
}

void QuitSignals::setEnding()
{
    if (!m_notifier || g_ending.load()) {
        return;
    }
    g_ending.store(true);
    m_notifier->setEnabled(false);
    // A signal that came while the loop was ending was never read: it begins the grace now.
    unsigned char numbers[16];
    ssize_t count = 0;
    int last = 0;
    while ((count = ::read(g_readEnd, numbers, sizeof numbers)) > 0) {
        last = numbers[count - 1];
    }
    if (last != 0) {
        l.info(this) << "Signal" << last << "received while ending; the end has" << g_grace.load() << "seconds";
        beginGrace(last);
    }
}

void QuitSignals::setEndingGrace(int seconds)
{
    g_grace.store(seconds);
}

void QuitSignals::readSignals()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(g_readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            l.info(this) << "Signal" << int(numbers[i]) << "received";
            emit received(int(numbers[i]));
        }
    }
}
