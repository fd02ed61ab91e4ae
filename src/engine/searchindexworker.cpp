#include "engine/searchindexworker.h"

#include "database/dbmanager.h"
#include "database/upkeeprequests.h"
#include "share/tools/log/logger.h"

#include <QElapsedTimer>

static Log::Logger l("SearchIndexWorker");

SearchIndexWorker::SearchIndexWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager())
{
    // Each step returns to the event loop, so the thread's other work runs in between, and
    // leaves the file to the other threads for a while.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SearchIndexWorker::step);
    m_upkeep.setSingleShot(true);
    m_upkeep.setInterval(kUpkeepInterval);
    connect(&m_upkeep, &QTimer::timeout, this, &SearchIndexWorker::step);
}

SearchIndexWorker::~SearchIndexWorker()
{
    UpkeepRequests::stopListening(UpkeepRequests::MergeFirstLevel, this);
    m_copier.stop();
    delete m_db;
}

void SearchIndexWorker::start()
{
    UpkeepRequests::listen(UpkeepRequests::MergeFirstLevel, this,
        [this] { QMetaObject::invokeMethod(this, &SearchIndexWorker::mergeAsked, Qt::QueuedConnection); });
    m_copier.start();
    m_timer.start();
}

void SearchIndexWorker::mergeAsked()
{
    if (!UpkeepRequests::take(UpkeepRequests::MergeFirstLevel)) {
        return;
    }
    m_writersFill.start();
    bool ok = false;
    m_db->mergeFirstLevelAsked(&ok);
    if (!ok) {
        l.error(this) << "void SearchIndexWorker::mergeAsked()"
                      << "the first level of the search index was not merged; writers merge it";
    }
}

void SearchIndexWorker::step()
{
    QElapsedTimer timer;
    timer.start();
    // Merges come first, the first level's before all (each fill step adds a segment to it): a
    // level that filled up while rows were added would be merged whole inside the next step's
    // write. A merge of the first level left unfinished by its time goes on in the next step.
    bool merged = false;
    if (m_db->mergeFirstLevelAsked(&merged) && merged) {
        m_timer.start(DbManager::pauseAfterStep(timer.elapsed()));
        return;
    }
    // While writers keep filling the first level (a fetch), only crowded levels: the rest is
    // merged once they stop.
    const bool filled = m_writersFill.isValid() && m_writersFill.elapsed() < kUpkeepInterval;
    if (!m_db->mergeSearchIndex(filled ? DbManager::Merges::Crowded : DbManager::Merges::Due, &merged) && merged) {
        m_timer.start(DbManager::pauseAfterStep(timer.elapsed()));
        return;
    }
    if (!merged) {
        l.error(this) << "void SearchIndexWorker::step()"
                      << "the search index's segments were not merged; tried again later";
    }
    // Rows listed since (an index set aside is built anew) are added as well; a failed step is
    // not tried again before the next start.
    bool added = true;
    if (m_fill && !m_db->fillSearchIndex(kStepRows, DbManager::kUpkeepStepMs, &added) && added) {
        m_timer.start(DbManager::pauseAfterStep(timer.elapsed()));
        return;
    }
    if (!added) {
        l.error(this) << "void SearchIndexWorker::step()"
                      << "the search index was not filled; searches read every message";
        m_fill = false;
    }
    if (!m_told) {
        m_told = true;
        emit finished(merged && added);
    }
    m_upkeep.start();
}
