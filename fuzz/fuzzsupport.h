#pragma once

#include "share/tools/log/logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef QT_GUI_LIB
#include <QGuiApplication>
#endif

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by every fuzz target: silence, scratch files and ways to cut an input.
namespace FuzzSupport {

inline void ignoreMessage(QtMsgType, const QMessageLogContext&, const QString&) { }

// Logging and Qt messages cost more than the parsing and say nothing to the fuzzer.
inline void quiet()
{
    qInstallMessageHandler(ignoreMessage);
    Log::LoggerData::getRootLoggerData()->setLevel(Log::NONE);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// One scratch folder for the life of the process, in memory where the system has /dev/shm:
// file writes on every run would otherwise cost more than the parsing.
inline QString scratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/brevant-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/brevant-fuzz-XXXXXX"));
    return dir.path();
}

inline QString writeScratchFile(const QString& name, const QByteArray& content)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
    return path;
}

// The 2048-bit test private key of the encryption tests (keys.qrc linked into the target).
inline QByteArray testPrivateKey()
{
    QFile file(QStringLiteral(":/keys/keys/rsa2048.pem"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    return file.readAll();
}

// The client's data tree (stored files, profile folders) inside the scratch folder; called
// before anything asks for a data path.
inline void useScratchHome()
{
    const QByteArray home = QFile::encodeName(scratchDir());
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
}

#ifdef QT_GUI_LIB
// A QGuiApplication on the offscreen platform, for parsers that turn HTML into text through
// a QTextDocument.
inline void guiApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
}
#endif

// Piece lengths 1..64 drawn from the input itself, so a reproducer replays the same cuts.
template<typename Feed> void feedInPieces(const QByteArray& input, Feed feed)
{
    quint32 state = quint32(qHash(input)) | 1u;
    int offset = 0;
    while (offset < input.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int piece = qMin(input.size() - offset, 1 + int(state % 64));
        feed(input.mid(offset, piece));
        offset += piece;
    }
}

inline qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Time linear in the input. `run(input)` returns the thread CPU time of one run, `once` that of
// the run on the input the caller made; `slackNs` is the time no run's cost is judged below
// (constant costs and noise). A run on the input twice over that took more than three times as
// long is a suspicion: a true quadratic cost grows at every
// doubling, while an input whose first copy happens to be cheap (its parts read as a preamble,
// say) and its second dear is linear from the second copy on. So the step is measured again,
// the least of three runs each (a loaded machine only adds), then from two and from four copies;
// only when every step grows too fast is it a finding.
template<typename Run> void checkLinear(const QByteArray& input, qint64 once, Run run, qint64 slackNs)
{
    const auto leastOfThree = [&run](const QByteArray& text) {
        qint64 least = run(text);
        for (int i = 0; i < 2; ++i) {
            least = std::min(least, run(text));
        }
        return least;
    };
    if (run(input + input) <= 3 * once + slackNs) {
        return;
    }
    QByteArray copies = input;
    for (int step = 0; step < 3; ++step) {
        if (leastOfThree(copies + copies) <= 3 * leastOfThree(copies) + slackNs) {
            return;
        }
        copies += copies;
    }
    std::fprintf(stderr, "fuzz oracle: time grows faster than the input\n");
    std::abort();
}

} // namespace FuzzSupport
