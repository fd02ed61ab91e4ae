#include "share/tools/threadpriority.h"

#include "share/tools/log/logger.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

static Log::Logger l("ThreadPriority");

#ifdef Q_OS_LINUX
namespace {
// Linux keeps a nice value per thread, addressed by the thread's id.
id_t threadId()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}
} // namespace
#endif

int ThreadPriority::currentNice()
{
#ifdef Q_OS_LINUX
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId());
    return errno == 0 ? nice : 0;
#else
    return 0;
#endif
}

bool ThreadPriority::lowerCurrent()
{
#ifdef Q_OS_LINUX
    // A window thread busy painting when a fetch's store or the upkeep wanted the same processor
    // waited its turn behind it for a hundred milliseconds and more on a loaded machine; with the
    // background thread lowered, the window's thread takes the processor first.
    if (setpriority(PRIO_PROCESS, threadId(), lowered(currentNice())) != 0) {
        l.warn(nullptr) << "The thread's priority could not be lowered, errno" << errno;
        return false;
    }
    return true;
#else
    return false;
#endif
}
