#pragma once

#include "engine/logcopier.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class DbManager;

// Keeps the search index on its own connection, a step at a time, so the window and the other
// workers wait at most one step for the database: it adds what the index does not hold yet (the
// messages of an older store, rows another tool added or changed, those of an index built anew;
// searches read those rows themselves meanwhile), merges the index's segments and takes apart an
// index set aside, and from then on checks every kUpkeepInterval for more. Each step is a
// transaction of DbManager::kUpkeepStepMs, however large the store.
//
// It also merges the index's first level as soon as its loop comes to it, when a writer's commit
// has filled it (UpkeepRequests), and has its copier (LogCopier) copy the log into the file when
// a writer's commit asks: a writer storing message after message (a fetch) thus goes from one to
// the next.
class SearchIndexWorker : public QObject
{
    Q_OBJECT

public:
    // Rows of a unit of a step's work (a step does units until its time is spent).
    static constexpr int kStepRows = 10;
    // Milliseconds between two checks for segments to merge. However many writes come in
    // between, no level is merged whole inside one (the first level is merged as writers fill
    // it); the levels above hold more segments meanwhile, which searches read a little longer.
    static constexpr int kUpkeepInterval = 1000;

    explicit SearchIndexWorker(QObject* parent = nullptr);
    ~SearchIndexWorker() override;

public slots:
    void start();

signals:
    // Nothing is left to add or merge the first time (or a step failed, which is logged); later
    // checks are not told.
    void finished(bool ok);

private:
    void step();
    // The first level's merge, when writers asked for it since the last call.
    void mergeAsked();

    DbManager* m_db;
    LogCopier m_copier;
    QTimer m_timer;
    QTimer m_upkeep;
    // Since a writer last asked for the first level's merge.
    QElapsedTimer m_writersFill;
    bool m_fill = true;
    bool m_told = false;
};
