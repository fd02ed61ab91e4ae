#pragma once

#include "engine/backgroundthread.h"

class SearchIndexWorker;

// The search index's upkeep. Writers hand it work they would otherwise do between two of their
// commits (UpkeepRequests), so its loop must come to it within milliseconds: no other worker's
// long run (a removal of the cleaner's, a decryption retry) shares it.
class SearchIndexThread : public BackgroundThread
{
    Q_OBJECT

public:
    explicit SearchIndexThread(QObject* parent = nullptr);

private:
    SearchIndexWorker* m_searchIndex = nullptr;
};
