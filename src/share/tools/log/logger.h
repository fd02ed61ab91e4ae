#pragma once

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

#include <QAbstractSocket>
#include <QSslError>

#include <atomic>
#include <type_traits>

namespace Log {

enum Level { NONE = 0, INFO = 1, WARN = 2, FATAL = 3, ERROR = 4, DEBUG = 5, TRACE = 6, ALL = 7 };

// Labels indexed by level; used for log lines and for reading log.cfg.
extern const char* const levelLabels[8];

QtMsgType levelToMsgType(int level);

class LoggerData
{
public:
    LoggerData(const QString& name, LoggerData* parent);

    static LoggerData* getLoggerData(QString name);
    static LoggerData* getRootLoggerData();

    // The category and its subtree.
    void setLevel(Log::Level level);
    // The same as setLevel on each named category in turn (a blank name is the root), in one
    // pass over the tree. A name that is no category yet is kept and takes effect when the
    // category is made, so a file naming many categories no code uses costs no category each.
    static void setLevels(const QVector<QPair<QString, Log::Level>>& levels);
    const QString& cid() const { return m_cid; }
    // The name as it goes into each line.
    const QByteArray& cidLatin1() const { return m_cidLatin1; }

    bool isInfo() const { return flag(kInfo); }
    bool isWarn() const { return flag(kWarn); }
    bool isError() const { return flag(kError); }
    bool isDebug() const { return flag(kDebug); }
    bool isTrace() const { return flag(kTrace); }

    const QList<LoggerData*>& children() const { return m_children; }

private:
    friend class LoggerDataMap;
    enum Flag { kInfo = 0, kWarn, kFatal, kError, kDebug, kTrace, kFlagCount };

    // Levels are set once at start and read by every thread without a lock.
    bool flag(Flag f) const { return m_flags[f].load(std::memory_order_relaxed); }
    void setOwnLevel(Log::Level level, quint64 order);

    QString m_cid;
    QByteArray m_cidLatin1;
    std::atomic<bool> m_flags[kFlagCount];
    // Which setting the flags come from: a later one has a higher number. Guarded by the map's lock.
    quint64 m_order = 0;
    QList<LoggerData*> m_children;
};

class LoggerDataMap
{
public:
    LoggerDataMap();
    ~LoggerDataMap();

    LoggerData* get(const QString& name) const;
    // Enters a new category; a level kept for its name applies when it is later than the parent's.
    void put(const QString& name, LoggerData* data);
    LoggerData* getRoot() { return &m_root; }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    quint64 nextOrder() { return ++m_lastOrder; }
    void keepLevel(const QString& name, Log::Level level, quint64 order);

private:
    Q_DISABLE_COPY(LoggerDataMap)
    struct KeptLevel
    {
        Log::Level level;
        quint64 order;
    };

    QMutex m_mutex;
    LoggerData m_root;
    QHash<QString, LoggerData*> m_loggers;
    QHash<QString, KeptLevel> m_keptLevels;
    quint64 m_lastOrder = 0;
};

LoggerDataMap& getLoggerDataMap();

class LoggerDataMapLocker
{
public:
    LoggerDataMapLocker() { getLoggerDataMap().lock(); }
    ~LoggerDataMapLocker() { getLoggerDataMap().unlock(); }
    Q_DISABLE_COPY(LoggerDataMapLocker)
};

class OutSharedData : public QSharedData
{
public:
    OutSharedData(bool enabled, QtMsgType type);
    ~OutSharedData();
    OutSharedData(const OutSharedData&) = delete;
    OutSharedData& operator=(const OutSharedData&) = delete;

    bool m_enabled;
    QDebug* m_stream;
};

// The stream of one log line; the line is emitted when the last copy dies.
class Out
{
public:
    Out(bool enabled, QtMsgType type);

    Out& space();
    Out& nospace();
    Out& maybeSpace();

    template<typename T> Out& operator<<(const T& value)
    {
        // Only the const accessor is used: the line has one owner and must never detach.
        QDebug* stream = d.constData()->m_stream;
        if (stream) {
            if constexpr (std::is_enum_v<T> && !isPlatformFormattedEnum<T>()) {
                *stream << static_cast<long long>(value);
            } else {
                *stream << value;
            }
        }
        return *this;
    }

private:
    template<typename T> static constexpr bool isPlatformFormattedEnum()
    {
        return std::is_same_v<T,
                   QAbstractSocket::
                       SocketError> || std::is_same_v<T, QAbstractSocket::SocketState> || std::is_same_v<T, QSslError::SslError>;
    }

    QSharedDataPointer<OutSharedData> d;
};

class Logger
{
public:
    explicit Logger(const QString& name);

    void setLevel(Log::Level level);

    Out debug(const void* obj) const;
    Out info(const void* obj) const;
    Out warn(const void* obj) const;
    Out error(const void* obj) const;
    Out trace(const void* obj) const;
    bool isTrace() const { return m_data->isTrace(); }

    Out log(Log::Level level, const void* obj) const;

    const QString& name() const { return m_data->cid(); }

private:
    LoggerData* m_data;
};

} // namespace Log
