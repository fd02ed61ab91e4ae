#include "engine/storewriter.h"

#include "database/dbmanager.h"
#include "engine/accountremovals.h"

#include <memory>

#include <openssl/crypto.h>

namespace {
// Lives on the writer's thread; its connection is opened there with the first change, since
// opening one derives the key, and closed there when the thread ends.
class Worker : public QObject
{
public:
    // Deleted on the writer's thread as it ends (QThread::finished): the connection closes there,
    // and the thread's OpenSSL state goes before wait() returns, as on the engine's other threads;
    // its exit handlers could free it while OpenSSL's own clean-up frees it at the process's end.
    ~Worker() override
    {
        m_db.reset();
        OPENSSL_thread_stop();
    }

    DbManager* db()
    {
        if (!m_db) {
            m_db = std::make_unique<DbManager>();
            m_db->setLogCopiedLater(true);
        }
        return m_db.get();
    }

private:
    std::unique_ptr<DbManager> m_db;
};
} // namespace

StoreWriter::StoreWriter(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker)
{
    m_thread.setObjectName(QStringLiteral("StoreWriter"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

StoreWriter::~StoreWriter()
{
    // Queued behind the changes still waiting, so that each of them is written first.
    QThread* thread = &m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void StoreWriter::write(Change change, Done done)
{
    auto* worker = static_cast<Worker*>(m_worker);
    ++m_asked;
    // A removal asked later lists the account's messages and files only once this is written.
    const quint64 ticket = AccountRemovals::changeAsked();
    QMetaObject::invokeMethod(
        worker,
        [this, worker, ticket, change = std::move(change), done = std::move(done)]() mutable {
            DbManager::takeLastErrorText();
            Outcome outcome = change(*worker->db());
            AccountRemovals::changeWritten(ticket);
            if (outcome.reason.isEmpty() && (!outcome.ok || outcome.failed > 0)) {
                outcome.reason = DbManager::takeLastErrorText();
            }
            // The writer outlives its thread; what it has not delivered when it goes is dropped.
            QMetaObject::invokeMethod(
                this, [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
            // The log a whole folder's change wrote is copied once its answer is on its way.
            worker->db()->copyLeftLog();
        },
        Qt::QueuedConnection);
}
