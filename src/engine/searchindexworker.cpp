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
    m_upkeep.setSingleShot(true);
    m_upkeep.setInterval(kUpkeepInterval);
    connect(&m_upkeep, &QTimer::timeout, this, &SearchIndexWorker::step);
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
    if (!m_filled) {
        m_filled = m_db->fillSearchIndex(kStepRows, &ok);
        if (!ok) {
            l.error(this) << "void SearchIndexWorker::step()"
                          << "the search index was not filled; searches read every message";
            finishSteps(false);
            return;
        }
        m_timer.start();
        return;
    }
    if (!m_db->mergeSearchIndex(&ok) && ok) {
        m_timer.start();
        return;
    }
    if (!ok) {
        l.error(this) << "void SearchIndexWorker::step()"
                      << "the search index's segments were not merged; tried again later";
    }
    finishSteps(ok);
}

void SearchIndexWorker::finishSteps(bool ok)
{
    if (!m_told) {
        m_told = true;
        emit finished(ok);
    }
    // A failed fill is not tried again before the next start; merges are.
    if (m_filled) {
        m_upkeep.start();
    }
}
