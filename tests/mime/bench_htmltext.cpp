// On-demand benchmark (not part of the test suite):
//   bench_htmltext [folder]
// The plain text of received HTML (HtmlText::plainText, as the parser makes it for a message without
// a text part) for the inputs a sender could once stall the receiving thread with: images, nested
// tags, character references and table cells, at 10 KB, 100 KB, 1 MB and 10 MB each; beside the text
// extraction of Python's html.parser (htmltextpython.py) of the same files in the same run, and the
// rich-text engine's fragment that made the text before, at 10 KB (the least of three runs) and
// 100 KB (one run). Per input: the least time of three, and the memory the conversion added at
// its peak (the resident high-water mark, in a process of its own). Run it from a Release build.
#include "mime/htmltext.h"
#include "mime/inerttextdocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <cstdio>
#include <cstdlib>

namespace {
struct Kind
{
    const char* name;
    const char* unit;
};

const Kind kKinds[] = {
    { "images", "<img src=\"cid:part1.a@x\" alt=\"\">" },
    { "nested tags", "<div><span><b><i>x" },
    { "references", "&eacute;&#233;&#x1F600;&amp;&bogus;" },
    { "table cells", "<td>cell</td>" },
};
const int kSizes[] = { 10 * 1024, 100 * 1024, 1024 * 1024, 10 * 1024 * 1024 };

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKb(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name) + ':')) {
            return line.mid(int(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

QString html(int kind, int size)
{
    const QString unit = QString::fromLatin1(kKinds[kind].unit);
    return unit.repeated(size / unit.size());
}

// In a process of its own ("--peak KIND SIZE"): the memory one conversion adds at its peak, in KB,
// to the resident high-water mark that building the HTML left.
int printPeak(int kind, int size)
{
    const QString input = html(kind, size);
    const long before = statusKb("VmHWM");
    const QString text = HtmlText::plainText(input);
    std::printf("%ld\n", statusKb("VmHWM") - before);
    return text.size() <= input.size() ? 0 : 1;
}

long peakKb(int kind, int size)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--peak"), QString::number(kind), QString::number(size) });
    return child.waitForFinished(-1) && child.exitCode() == 0 ? child.readAllStandardOutput().trimmed().toLong() : -1;
}

template<typename Convert> double leastMs(Convert&& convert)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        convert();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        best = best < 0 ? ms : qMin(best, ms);
    }
    return best;
}

QString fileName(int kind, int size)
{
    return QStringLiteral("%1-%2.html").arg(kind).arg(size);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--peak") == 0) {
        return printPeak(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);

    struct Row
    {
        int kind;
        int size;
        double ms;
        long peakKb;
        double qtMs;
    };
    QList<Row> rows;
    QStringList files;
    for (int k = 0; k < int(sizeof(kKinds) / sizeof(kKinds[0])); ++k) {
        for (const int size : kSizes) {
            const QString input = html(k, size);
            const QString path = folder + QLatin1Char('/') + fileName(k, size);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input.toUtf8()) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            files << path;
            Row row { k, size, 0, -1, -1 };
            row.ms = leastMs([&input] { HtmlText::plainText(input); });
            row.peakKb = peakKb(k, size);
            InertTextDocument provider;
            const auto qtText
                = [&input, &provider] { QTextDocumentFragment::fromHtml(input, &provider).toPlainText(); };
            if (size == kSizes[0]) {
                row.qtMs = leastMs(qtText);
            } else if (size == kSizes[1]) {
                QElapsedTimer timer;
                timer.start();
                qtText();
                row.qtMs = double(timer.nsecsElapsed()) / 1e6;
            }
            rows << row;
        }
    }

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral(HTML_TEXT_PYTHON_SCRIPT) } + files);
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "python: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject theirs = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    std::printf("%-12s %9s %10s %8s %12s %10s %8s %14s\n", "input", "size", "ours ms", "MB/s", "peak +MB", "python ms",
        "py/ours", "Qt before ms");
    for (const Row& row : qAsConst(rows)) {
        const QJsonObject python = theirs.value(fileName(row.kind, row.size)).toObject();
        const double pythonMs = python.value(QStringLiteral("seconds")).toDouble() * 1000;
        const QString qt = row.qtMs < 0 ? QStringLiteral("-") : QString::number(row.qtMs, 'f', 1);
        std::printf("%-12s %9d %10.2f %8.0f %12.1f %10.1f %8.1f %14s\n", kKinds[row.kind].name, row.size, row.ms,
            double(row.size) / 1048576.0 / (row.ms / 1000), double(row.peakKb) / 1024, pythonMs, pythonMs / row.ms,
            qPrintable(qt));
    }
    return 0;
}
