#pragma once

#include <QObject>
#include <QTimer>

class DbManager;

// Keeps the search index on its own connection, a step at a time, so the window and the other
// workers wait at most one step for the database: it adds what the index does not hold yet (the
// messages of an older store, rows another tool added or changed, those of an index built anew;
// searches read those rows themselves meanwhile), merges the index's segments and takes apart an
// index set aside, and from then on checks every kUpkeepInterval for more. A writer merges the
// first level of the segments after its own commit, and helps with a level that holds many
// (DbManager::mergeFirstLevel()).
class SearchIndexWorker : public QObject
{
    Q_OBJECT

public:
    // Messages per step, one transaction of a few tens of milliseconds.
    static constexpr int kStepRows = 50;
    // Milliseconds between two checks for segments to merge. However many writes come in
    // between, no level is merged whole inside one (the writers keep the first level small); the
    // levels above hold more segments meanwhile, which searches read a little longer, and the
    // writers help once one holds many.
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

    DbManager* m_db;
    QTimer m_timer;
    QTimer m_upkeep;
    bool m_fill = true;
    bool m_told = false;
};
