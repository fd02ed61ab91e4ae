#include "logconfigure.h"

#include "logger.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace Log {

namespace {

// What a file asks for: the pairs in file order, applied together at the end, and the texts
// for the console, written at once (standard error is unbuffered: one write per line would
// cost a system call each).
struct Reading
{
    QVector<QPair<QString, Level>> levels;
    std::string out;
    std::string err;
};

void setLogLevel(std::string& name, std::string& value, Reading& reading)
{
    if (name.empty() && value.empty()) {
        return;
    }
    int level = -1;
    for (int i = 0; i < 8; ++i) {
        if (value == levelLabels[i]) {
            level = i;
            break;
        }
    }
    if (level >= 0) {
        reading.out.append("Setting Logger(")
            .append(name.c_str())
            .append(") to ")
            .append(levelLabels[level])
            .append("\n");
        // A blank name stands for the root.
        const QString category = name == "ROOT" ? QString() : QString::fromLatin1(name.c_str());
        reading.levels.append({ category, static_cast<Level>(level) });
    } else {
        reading.err.append("Invalid log level - ").append(value.c_str()).append("\n");
    }
    name.clear();
    value.clear();
}

// The pairs read so far take effect and the texts reach the console.
void finish(Reading& reading)
{
    LoggerData::setLevels(reading.levels);
    std::fwrite(reading.out.data(), 1, reading.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(reading.err.data(), 1, reading.err.size(), stderr);
    std::fflush(stderr);
}

enum class State { Name, Value, Comment };

// Bytes with a meaning in some state; every other byte joins the name or the value.
bool isSpecial(char c)
{
    return c == ' ' || c == '\t' || c == '#' || c == '=' || c == '\n' || c == '\r';
}

} // namespace

void configure(const std::string& path)
{
    std::fprintf(stdout, "LOG - opening file %s\n", path.c_str());
    std::fflush(stdout);
    QFile file(QString::fromLatin1(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Failed to open file - \"%s\"\n", path.c_str());
        std::fflush(stderr);
        return;
    }
    const QByteArray content = file.readAll();
    Reading reading;
    std::string name;
    std::string value;
    State state = State::Name;
    const char* p = content.constData();
    const char* const end = p + content.size();
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        if (state != State::Comment && !isSpecial(c)) {
            // A run of plain bytes at once: names can be long.
            const char* run = p + 1;
            while (run < end && !isSpecial(*run)) {
                ++run;
            }
            (state == State::Name ? name : value).append(p, size_t(run - p));
            p = run;
            continue;
        }
        ++p;
        switch (state) {
        case State::Name:
            if (c == '#') {
                if (!name.empty()) {
                    reading.err.append("expected name=value pair found - \"").append(name.c_str()).append("\"");
                    finish(reading);
                    return;
                }
                state = State::Comment;
            } else if (c == '=') {
                state = State::Value;
            }
            break;
        case State::Value:
            if (c == '#' || c == '\n') {
                setLogLevel(name, value, reading);
                state = c == '#' ? State::Comment : State::Name;
            } else if (c == '=') {
                value.push_back(c);
            }
            break;
        case State::Comment:
            if (c == '\n') {
                state = State::Name;
            }
            break;
        }
    }
    if (!name.empty() && !value.empty()) {
        setLogLevel(name, value, reading);
    }
    finish(reading);
}

} // namespace Log
