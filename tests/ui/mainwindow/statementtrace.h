#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlcipher/sqlite3.h>

#include <functional>

// Hands each statement that the connections open on this thread start, while it lives, to a
// step: its text with each placeholder a "?", in single spaces.
class StatementTrace
{
public:
    explicit StatementTrace(std::function<void(const QString&)> seen, const QString& skippedConnection = QString())
        : m_seen(std::move(seen))
        , m_handles(connectionsOfThisThread(skippedConnection))
    {
        for (sqlite3* handle : qAsConst(m_handles)) {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &StatementTrace::traced, this);
        }
    }

    // The open connections of this thread but `skipped`.
    static QList<sqlite3*> connectionsOfThisThread(const QString& skipped = QString())
    {
        // The engine's workers hold connections of their own threads, which Qt hands out only
        // with a warning (and invalid); the window's connection belongs to this thread.
        s_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("does not belong to the calling thread"))) {
                s_previous(type, context, text);
            }
        });
        QList<sqlite3*> handles;
        for (const QString& name : QSqlDatabase::connectionNames()) {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            if (name != skipped && db.isOpen()) {
                handles << static_cast<sqlite3*>(db.driver()->handle().value<void*>());
            }
        }
        qInstallMessageHandler(s_previous);
        return handles;
    }

    ~StatementTrace()
    {
        for (sqlite3* handle : qAsConst(m_handles)) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        }
    }

    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    static QString shape(QString statement)
    {
        return statement.replace(QRegularExpression(QStringLiteral(":\\w+|\\?")), QStringLiteral("?")).simplified();
    }

private:
    static int traced(unsigned, void* context, void*, void* text)
    {
        static_cast<StatementTrace*>(context)->m_seen(shape(QString::fromUtf8(static_cast<const char*>(text))));
        return 0;
    }

    static inline QtMessageHandler s_previous = nullptr;
    std::function<void(const QString&)> m_seen;
    QList<sqlite3*> m_handles;
};
