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

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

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

// The offscreen platform never deletes its screen. Matching that to its suppression costs every
// test's exit a symbolizer reading the whole executable (a fifth of a second; the only leak of most
// tests). Kept instead, as the application ends, and first cut from every object it still signals:
// what a kept object reaches is not checked, and those objects are the test's to free.
void keepScreens()
{
    for (QScreen* screen : QGuiApplication::screens()) {
        QObject::disconnect(screen, nullptr, nullptr, nullptr);
        __lsan_ignore_object(screen);
    }
}

void keepScreensAtEnd()
{
    qAddPostRoutine(keepScreens);
}
Q_COREAPP_STARTUP_FUNCTION(keepScreensAtEnd)

// First of the executable's initializers, so that its handler runs last of those made since.
__attribute__((constructor(101))) void checkLeaksAtExit()
{
    std::atexit(checkLeaks);
}
} // namespace
#endif
