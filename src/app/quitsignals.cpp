#include "app/quitsignals.h"

#include "share/tools/log/logger.h"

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

// The socket pair's ends: the handler writes, the notifier reads. Lock-free, so the handler may
// read it.
std::atomic<int> g_writeEnd { -1 };
int g_readEnd = -1;
struct sigaction g_previous[kSignalCount];
bool g_handled[kSignalCount] = {};

// Only async-signal-safe calls: one byte into a non-blocking socket (a full one drops it: the
// bytes already there say the same).
extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        const ssize_t written = ::write(fd, &number, 1);
        static_cast<void>(written);
    }
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (g_writeEnd.load() >= 0) {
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
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_handled[i]) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
            g_handled[i] = false;
        }
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_writeEnd.exchange(-1));
    ::close(g_readEnd);
    g_readEnd = -1;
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
