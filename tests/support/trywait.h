#pragma once

// How long a test waits for a condition it expects to come (QTRY_*_WITH_TIMEOUT). QtTest's own
// five seconds are a precondition on time: under load the window's thread can be kept from its
// events for longer than that. The wait ends as soon as the condition holds.
constexpr int kTryWaitMs = 60000;
