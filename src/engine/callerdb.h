#pragma once

#include "database/dbmanager.h"

#include <QObject>
#include <QThread>

#include <memory>

// The connection for one call that may come from any thread: `shared` when the caller runs on
// the thread of `home` (where `shared` was opened), else a connection of the calling thread's
// own for the duration of the call. A connection is used only by the thread that opened it.
class CallerDb
{
public:
    CallerDb(const QObject* home, DbManager* shared)
        : m_db(shared)
    {
        if (!m_db || QThread::currentThread() != home->thread()) {
            m_own = std::make_unique<DbManager>();
            m_db = m_own.get();
        }
    }

    DbManager* operator->() const { return m_db; }
    DbManager* get() const { return m_db; }

private:
    std::unique_ptr<DbManager> m_own;
    DbManager* m_db;
};
