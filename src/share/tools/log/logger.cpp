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
    , m_cidLatin1(name.toLatin1())
    , m_order(parent ? parent->m_order : 0)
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

int firstVisibleChar(const QString& name)
{
    int first = 0;
    while (first < name.size() && name.at(first).isSpace()) {
        ++first;
    }
    return first;
}
} // namespace

LoggerData* LoggerData::getLoggerData(QString name)
{
    LoggerDataMapLocker locker;
    LoggerDataMap& map = getLoggerDataMap();
    if (LoggerData* found = map.get(name)) {
        return found;
    }
    const int firstVisible = firstVisibleChar(name);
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

void LoggerData::setOwnLevel(Log::Level level, quint64 order)
{
    for (int i = 0; i < kFlagCount; ++i) {
        m_flags[i].store(static_cast<int>(level) > i, std::memory_order_relaxed);
    }
    m_order = order;
}

void LoggerData::setLevel(Log::Level level)
{
    LoggerDataMapLocker locker;
    const quint64 order = getLoggerDataMap().nextOrder();
    QVector<LoggerData*> stack { this };
    while (!stack.isEmpty()) {
        LoggerData* data = stack.takeLast();
        data->setOwnLevel(level, order);
        for (LoggerData* child : qAsConst(data->m_children)) {
            stack.append(child);
        }
    }
}

void LoggerData::setLevels(const QVector<QPair<QString, Log::Level>>& levels)
{
    LoggerDataMapLocker locker;
    LoggerDataMap& map = getLoggerDataMap();
    // Each category ends at the level of the last setting naming it or one of its ancestors.
    struct Setting
    {
        Log::Level level;
        quint64 order;
    };
    QHash<LoggerData*, Setting> own;
    for (const auto& pair : levels) {
        const quint64 order = map.nextOrder();
        LoggerData* data = firstVisibleChar(pair.first) == pair.first.size() ? map.getRoot() : map.get(pair.first);
        if (data) {
            own.insert(data, { pair.second, order });
        } else {
            // No category below it exists either: a category's ancestors are made with it.
            map.keepLevel(pair.first, pair.second, order);
        }
    }
    if (own.isEmpty()) {
        return;
    }
    QVector<QPair<LoggerData*, Setting>> stack { { map.getRoot(), Setting { NONE, 0 } } };
    while (!stack.isEmpty()) {
        const QPair<LoggerData*, Setting> top = stack.takeLast();
        Setting setting = top.second;
        const auto found = own.constFind(top.first);
        if (found != own.constEnd() && found->order > setting.order) {
            setting = *found;
        }
        if (setting.order > 0) {
            top.first->setOwnLevel(setting.level, setting.order);
        }
        for (LoggerData* child : qAsConst(top.first->m_children)) {
            stack.append({ child, setting });
        }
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
    if (m_keptLevels.isEmpty()) {
        return;
    }
    const auto kept = m_keptLevels.find(name);
    if (kept != m_keptLevels.end()) {
        if (kept->order > data->m_order) {
            data->setOwnLevel(kept->level, kept->order);
        }
        m_keptLevels.erase(kept);
    }
}

void LoggerDataMap::keepLevel(const QString& name, Log::Level level, quint64 order)
{
    m_keptLevels.insert(name, { level, order });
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

namespace {
// The local time of a line, to the second: made once a second per thread, as turning the clock
// into local time asks the system for the time zone each time.
const QByteArray& timeStamp()
{
    thread_local qint64 second = -1;
    thread_local QByteArray text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        second = now;
        text = QDateTime::fromMSecsSinceEpoch(now * 1000).toString(Qt::ISODate).toLatin1();
    }
    return text;
}

// The thread's id as the stream writes a pointer, made once per thread.
const QByteArray& threadId()
{
    thread_local const QByteArray text = [] {
        QString id;
        QDebug(&id).nospace() << static_cast<const void*>(QThread::currentThreadId());
        return id.toLatin1();
    }();
    return text;
}
} // namespace

Out Logger::log(Log::Level level, const void* obj) const
{
    Out out(true, levelToMsgType(level));
    const QByteArray& stamp = timeStamp();
    const QByteArray& thread = threadId();
    const QByteArray& name = m_data->cidLatin1();
    QByteArray prefix;
    prefix.reserve(stamp.size() + thread.size() + name.size() + 16);
    prefix.append(stamp).append(": ").append(levelLabels[level]).append(' ').append(thread).append(" [ ").append(name);
    out.nospace() << prefix.constData();
    if (obj) {
        out << "(" << obj << ")";
    }
    out << " ]";
    out.space();
    return out;
}

} // namespace Log
