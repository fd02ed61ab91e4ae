#include "logconfigure.h"

#include "logger.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace Log {

namespace {

void setLogLevel(std::string& name, std::string& value)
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
        std::fprintf(stdout, "Setting Logger(%s) to %s\n", name.c_str(), levelLabels[level]);
        std::fflush(stdout);
        if (name == "ROOT") {
            LoggerData::getRootLoggerData()->setLevel(static_cast<Level>(level));
        } else {
            Logger(QString::fromLatin1(name.c_str())).setLevel(static_cast<Level>(level));
        }
    } else {
        std::fprintf(stderr, "Invalid log level - %s\n", value.c_str());
        std::fflush(stderr);
    }
    name.clear();
    value.clear();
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
    std::fprintf(stdout, "LOG - opening file %s", path.c_str());
    std::fflush(stdout);
    QFile file(QString::fromLatin1(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Failed to open file - \"%s\"", path.c_str());
        std::fflush(stderr);
        return;
    }
    const QByteArray content = file.readAll();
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
                    std::fprintf(stderr, "expected name=value pair found - \"%s\"", name.c_str());
                    std::fflush(stderr);
                    return;
                }
                state = State::Comment;
            } else if (c == '=') {
                state = State::Value;
            }
            break;
        case State::Value:
            if (c == '#' || c == '\n') {
                setLogLevel(name, value);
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
        setLogLevel(name, value);
    }
}

} // namespace Log
