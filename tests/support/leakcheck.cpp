#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVANT_LEAK_CHECK
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(BREVANT_LEAK_CHECK)
#define BREVANT_LEAK_CHECK
#endif

#ifdef BREVANT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

#include <cstdlib>

namespace {
// A test is a fixed-address executable, where the sanitizer's own check at exit runs after the
// shared libraries' finalizers. Qt's deletes the key of its per-thread data, so a thread still
// winding down then (QtTest's watchdog, waited for and deleted just before exit) never frees its
// data and, once gone, is reported as leaking it. Checked here instead: after the test's own exit
// handlers, before any library's finalizer (the sanitizer then does not check again).
void checkLeaks()
{
    __lsan_do_leak_check();
}

// First of the executable's initializers, so that its handler runs last of those made since.
__attribute__((constructor(101))) void checkLeaksAtExit()
{
    std::atexit(checkLeaks);
}
} // namespace
#endif
