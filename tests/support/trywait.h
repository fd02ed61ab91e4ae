#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/qtestcase.h>

// How long a test waits for a condition it expects to come (QTRY_*, signal spies, TryWait::until).
// QtTest's own five seconds are a precondition on time: under load the window's thread can be kept
// from its events for longer than that. The wait ends as soon as the condition holds, so only a
// failing test waits the whole time.
constexpr int kTryWaitMs = 60000;

namespace TryWait {

// Runs the thread's event loop until the condition holds or the time is up. QTest::qWaitFor sleeps
// 10 ms after each pass of the loop, and QTRY_* look again only every 50 ms: the window's list reader
// hands over one answer per pass, so a folder shown there took 10 ms per answer, and the suite spent
// minutes asleep. Here the next pass starts as soon as an event waits; with none, the loop sleeps
// until one comes or the tick, which lets a condition that another thread changes be seen.
class Loop
{
public:
    explicit Loop(int ms)
        : m_deadline(ms, Qt::PreciseTimer)
    {
        m_elapsed.start();
        if (QAbstractEventDispatcher::instance()) {
            m_tick.start(kTickMs);
        }
    }

    // One pass of the loop, and with `settle` every pass that what it ran posted asks for (as
    // QTest::qWait runs them before QTRY_* look again); false once the time is up.
    bool next(bool settle = false)
    {
        if (QAbstractEventDispatcher::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (settle) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, kSettleMs);
            }
        } else {
            // No loop in this thread: nothing to wait on but the time.
            QTest::qSleep(kTickMs);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !m_deadline.hasExpired();
    }

    int elapsed() const { return int(m_elapsed.elapsed()); }

private:
    static constexpr int kTickMs = 5;
    static constexpr int kSettleMs = 50;
    QDeadlineTimer m_deadline;
    QElapsedTimer m_elapsed;
    QTimer m_tick;
};

// QTest::qWaitFor without its sleeps: true as soon as `done` holds, false when it still does not
// after `ms`.
template <typename Done>
bool until(Done done, int ms = kTryWaitMs)
{
    if (done()) {
        return true;
    }
    Loop loop(ms);
    while (loop.next()) {
        if (done()) {
            return true;
        }
    }
    return done();
}

} // namespace TryWait

// QtTest's QTRY_* look again as soon as the loop has run what was waiting (their own loop sleeps 50 ms
// between looks). `qt_test_i` is what QtTest's time-out report reads: the milliseconds waited.
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                               \
    TryWait::Loop qt_test_loop(timeoutValue);                                                                  \
    while (!(expr) && qt_test_loop.next(true)) {                                                             \
    }                                                                                                          \
    const int qt_test_i = qt_test_loop.elapsed();                                                              \
    Q_UNUSED(qt_test_i)                                                                                        \
    Q_UNUSED(step)

// QtTest's QTRY_* without a time-out wait five seconds: here they wait as long as every other wait.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kTryWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kTryWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kTryWaitMs)
