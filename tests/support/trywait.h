#pragma once

#include <QtTest/qtestcase.h>

// How long a test waits for a condition it expects to come (QTRY_*, signal spies, qWaitFor).
// QtTest's own five seconds are a precondition on time: under load the window's thread can be kept
// from its events for longer than that. The wait ends as soon as the condition holds, so only a
// failing test waits the whole time.
constexpr int kTryWaitMs = 60000;

// QtTest's QTRY_* without a time-out wait five seconds: here they wait as long as every other wait.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kTryWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kTryWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kTryWaitMs)
