#pragma once

#include <QString>

#include <cstdio>

// What a test's child process (a runner the test starts and watches) writes: its lines to its
// standard output at once, for the test to read as they come, and Qt's warnings and worse to its
// standard error.
namespace ChildOutput {

inline void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

inline void quietLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

} // namespace ChildOutput
