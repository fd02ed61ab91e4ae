#pragma once

#include <QApplication>
#include <QtTest>

// A test that needs what a desktop does to a window (a window manager maps it, then gives it the
// focus) runs itself again under a display of its own: an Xvfb server, private to the run (a
// random cookie), with matchbox-window-manager, which focuses every new window. Both end with
// the run, and with this process if it is killed.
namespace VirtualDesktop {

// True in the run under the display.
bool inside();

// Starts the display and its window manager, runs this program under them with the same
// arguments, and ends both. Returns the run's exit code; 1 when the display or the window
// manager could not be had (said on the standard error).
int run(int argc, char* argv[]);

} // namespace VirtualDesktop

// QTEST_MAIN for such a test.
#define BREVANT_DESKTOP_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char* argv[])                                                                                  \
    {                                                                                                                  \
        if (!VirtualDesktop::inside()) {                                                                               \
            return VirtualDesktop::run(argc, argv);                                                                    \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
