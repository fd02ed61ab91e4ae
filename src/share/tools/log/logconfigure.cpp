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
    for (const char c : content) {
        if (c == ' ' || c == '\t') {
            continue;
        }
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
            } else if (c != '\n' && c != '\r') {
                name.push_back(c);
            }
            break;
        case State::Value:
            if (c == '\r') {
                break;
            }
            if (c == '#' || c == '\n') {
                setLogLevel(name, value);
                state = c == '#' ? State::Comment : State::Name;
            } else {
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
