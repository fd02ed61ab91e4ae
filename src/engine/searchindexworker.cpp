#include "engine/searchindexworker.h"

#include "database/dbmanager.h"
#include "share/tools/log/logger.h"

static Log::Logger l("SearchIndexWorker");

SearchIndexWorker::SearchIndexWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager())
{
    // Each step returns to the event loop, so the thread's other work runs in between.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SearchIndexWorker::step);
}

SearchIndexWorker::~SearchIndexWorker()
{
    delete m_db;
}

void SearchIndexWorker::start()
{
    m_timer.start();
}

void SearchIndexWorker::step()
{
    bool ok = false;
    if (m_db->fillSearchIndex(kStepRows, &ok) || !ok) {
        if (!ok) {
            l.error(this) << "void SearchIndexWorker::step()"
                          << "the search index was not filled; searches read every message";
        }
        emit finished(ok);
        return;
    }
    m_timer.start();
}
