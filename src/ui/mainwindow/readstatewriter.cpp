#include "ui/mainwindow/readstatewriter.h"

#include "database/dbmanager.h"
#include "share/tools/log/logger.h"

#include <memory>

static Log::Logger l("ReadStateWriter");

namespace {
// Lives on the writer's thread; its connection is opened there with the first change, since
// opening one derives the key, and closed there when the thread ends.
class Worker : public QObject
{
public:
    DbManager* db()
    {
        if (!m_db) {
            m_db = std::make_unique<DbManager>();
        }
        return m_db.get();
    }

private:
    std::unique_ptr<DbManager> m_db;
};
} // namespace

ReadStateWriter::ReadStateWriter(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker)
{
    m_thread.setObjectName(QStringLiteral("ReadStateWriter"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ReadStateWriter::~ReadStateWriter()
{
    // Queued behind the changes still waiting, so that each of them is written first.
    QThread* thread = &m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void ReadStateWriter::write(int ticket, const QList<int>& emailIds, bool read)
{
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker,
        [this, worker, ticket, emailIds, read] {
            DbManager* db = worker->db();
            QList<int> ids;
            for (int id : emailIds) {
                bool ok = false;
                const Email email = db->email(id, &ok);
                if (ok) {
                    ids << id << email.referencedEmailIds();
                }
            }
            const bool ok = !ids.isEmpty() && db->setEmailsReadState(ids, read);
            const QString reason = ok ? QString() : DbManager::takeLastErrorText();
            if (!ok) {
                l.error(nullptr) << "messages" << emailIds << "not marked" << (read ? "read" : "unread") << reason;
            }
            // The writer outlives its thread; what it has not delivered when it goes is dropped.
            QMetaObject::invokeMethod(
                this, [this, ticket, ok, reason] { emit written(ticket, ok, reason); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
