/*
 * Hands its base class a single worker, the search index's.
 */
#include "engine/searchindexthread.h"

#include "engine/searchindexworker.h"

SearchIndexThread::SearchIndexThread(QObject* parent)
    : BackgroundThread(parent)
{
    addWorker(&m_searchIndex);
}
