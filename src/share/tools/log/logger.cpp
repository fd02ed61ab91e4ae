#include "logger.h"

#include <QDateTime>
#include <QThread>
#include <QVector>

namespace Log {

const char* const levelLabels[8] = { "NONE", "INFO", "WARN", "FATAL", "ERROR", "DEBUG", "TRACE", "ALL" };

QtMsgType levelToMsgType(int level)
{
    switch (level) {
    case WARN:
        return QtWarningMsg;
    case FATAL:
        return QtFatalMsg;
    case ERROR:
        return QtCriticalMsg;
    default:
        return QtDebugMsg;
    }
}

// ---- LoggerData

LoggerData::LoggerData(const QString& name, LoggerData* parent)
    : m_cid(name)
{
    for (int i = 0; i < kFlagCount; ++i) {
        const bool rootDefault = i == kInfo || i == kWarn || i == kFatal || i == kError;
        m_flags[i].store(parent ? parent->m_flags[i].load() : rootDefault);
    }
    if (parent) {
        parent->m_children.append(this);
    }
}

namespace {
// A category hangs under at most this many ancestors. Names in code have three levels; a name
// in log.cfg with thousands of separators must not cost a category (and a copy of the name)
// per separator, nor a recursion as deep.
const int kMaxAncestors = 32;

// The lengths of name's topmost ancestors that are not blank, top down, at most
// kMaxAncestors of them. An ancestor ends where the last "(", "<" or "::" inside the one below
// it begins; searched that way from the end, a run of colons gives every second "::" counted
// back from its last one. One pass, stopping at the last ancestor kept.
QVector<int> ancestorLengths(const QString& name, int firstVisible)
{
    const QChar* text = name.constData();
    const int size = name.size();
    QVector<int> lengths;
    for (int i = 0; i < size && lengths.size() < kMaxAncestors; ++i) {
        const ushort c = text[i].unicode();
        if (c == ':') {
            int runEnd = i;
            while (runEnd < size && text[runEnd].unicode() == ':') {
                ++runEnd;
            }
            for (int start = i + (runEnd - i) % 2; start + 1 < runEnd && lengths.size() < kMaxAncestors; start += 2) {
                if (start > firstVisible) {
                    lengths.append(start);
                }
            }
            i = runEnd - 1;
        } else if ((c == '(' || c == '<') && i > firstVisible) {
            lengths.append(i);
        }
    }
    return lengths;
}
} // namespace

LoggerData* LoggerData::getLoggerData(QString name)
{
    LoggerDataMapLocker locker;
    LoggerDataMap& map = getLoggerDataMap();
    if (LoggerData* found = map.get(name)) {
        return found;
    }
    int firstVisible = 0;
    while (firstVisible < name.size() && name.at(firstVisible).isSpace()) {
        ++firstVisible;
    }
    if (firstVisible == name.size()) {
        return map.getRoot();
    }
    // Blank ancestors stand for the root.
    LoggerData* parent = map.getRoot();
    for (const int length : ancestorLengths(name, firstVisible)) {
        const QString ancestor = name.left(length);
        LoggerData* data = map.get(ancestor);
        if (!data) {
            data = new LoggerData(ancestor, parent);
            map.put(ancestor, data);
        }
        parent = data;
    }
    auto* data = new LoggerData(name, parent);
    map.put(name, data);
    return data;
}

LoggerData* LoggerData::getRootLoggerData()
{
    LoggerDataMapLocker locker;
    return getLoggerDataMap().getRoot();
}

void LoggerData::setLevel(Log::Level level)
{
    for (int i = 0; i < kFlagCount; ++i) {
        m_flags[i].store(static_cast<int>(level) > i, std::memory_order_relaxed);
    }
    for (LoggerData* child : qAsConst(m_children)) {
        child->setLevel(level);
    }
}

// ---- LoggerDataMap

LoggerDataMap::LoggerDataMap()
    : m_mutex(QMutex::Recursive)
    , m_root(QString(), nullptr)
{
    m_loggers.reserve(1000);
}

LoggerDataMap::~LoggerDataMap()
{
    qDeleteAll(m_loggers);
}

LoggerData* LoggerDataMap::get(const QString& name) const
{
    return m_loggers.value(name, nullptr);
}

void LoggerDataMap::put(const QString& name, LoggerData* data)
{
    m_loggers.insert(name, data);
}

LoggerDataMap& getLoggerDataMap()
{
    // Function-local so it exists before the first static logger is built.
    static LoggerDataMap m_loggers;
    return m_loggers;
}

// ---- Out

OutSharedData::OutSharedData(bool enabled, QtMsgType type)
    : m_enabled(enabled)
    , m_stream(enabled ? new QDebug(type) : nullptr)
{ }

OutSharedData::~OutSharedData()
{
    delete m_stream;
}

Out::Out(bool enabled, QtMsgType type)
    : d(new OutSharedData(enabled, type))
{ }

Out& Out::space()
{
    if (QDebug* stream = d.constData()->m_stream) {
        stream->space();
    }
    return *this;
}

Out& Out::nospace()
{
    if (QDebug* stream = d.constData()->m_stream) {
        stream->nospace();
    }
    return *this;
}

Out& Out::maybeSpace()
{
    if (QDebug* stream = d.constData()->m_stream) {
        stream->maybeSpace();
    }
    return *this;
}

// ---- Logger

Logger::Logger(const QString& name)
    : m_data(LoggerData::getLoggerData(name))
{ }

void Logger::setLevel(Log::Level level)
{
    m_data->setLevel(level);
}

Out Logger::debug(const void* obj) const
{
    return m_data->isDebug() ? log(DEBUG, obj) : Out(false, QtDebugMsg);
}

Out Logger::info(const void* obj) const
{
    return m_data->isInfo() ? log(INFO, obj) : Out(false, QtDebugMsg);
}

Out Logger::warn(const void* obj) const
{
    return m_data->isWarn() ? log(WARN, obj) : Out(false, QtDebugMsg);
}

Out Logger::error(const void* obj) const
{
    return m_data->isError() ? log(ERROR, obj) : Out(false, QtDebugMsg);
}

Out Logger::trace(const void* obj) const
{
    return m_data->isTrace() ? log(TRACE, obj) : Out(false, QtDebugMsg);
}

Out Logger::log(Log::Level level, const void* obj) const
{
    Out out(true, levelToMsgType(level));
    out.nospace() << QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1().constData() << ": "
                  << levelLabels[level] << " " << static_cast<const void*>(QThread::currentThreadId()) << " [ "
                  << m_data->cid().toLatin1().constData();
    if (obj) {
        out << "(" << obj << ")";
    }
    out << " ]";
    out.space();
    return out;
}

} // namespace Log
