#include "database/stopcheck.h"

#include <sqlcipher/sqlite3.h>

#include <utility>

namespace {
// A statement asks after this many of its virtual machine's steps: a few microseconds of work.
const int kStepsBetweenChecks = 1000;

thread_local StopCheck* t_check = nullptr;

int onProgress(void*)
{
    return StopCheck::requested() ? 1 : 0;
}
} // namespace

StopCheck::StopCheck(std::function<bool()> requested)
    : m_requested(std::move(requested))
    , m_outer(t_check)
{
    t_check = this;
}

StopCheck::~StopCheck()
{
    t_check = m_outer;
}

bool StopCheck::requested()
{
    return t_check && t_check->m_requested && t_check->m_requested();
}

void StopCheck::watch(sqlite3* handle)
{
    if (t_check && handle) {
        sqlite3_progress_handler(handle, kStepsBetweenChecks, onProgress, nullptr);
    }
}
