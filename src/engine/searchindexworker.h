#pragma once

#include <QObject>
#include <QTimer>

class DbManager;

// Keeps the search index on its own connection, a step at a time, so the window and the other
// workers wait at most one step for the database: first it adds what the index does not hold
// yet (the messages of an older store, rows another tool added or changed; searches read those
// rows themselves meanwhile), then it merges the index's segments, and from then on merges what
// the writers added, checking every kUpkeepInterval. No writer merges the index itself.
class SearchIndexWorker : public QObject
{
    Q_OBJECT

public:
    // Messages per step, one transaction of a few tens of milliseconds.
    static constexpr int kStepRows = 50;
    // Milliseconds between two checks for segments to merge: a level of the index fills up (and
    // FTS4 merges it whole inside the write that fills it) only when many times more writes than
    // the receiver makes in this time come in between.
    static constexpr int kUpkeepInterval = 1000;

    explicit SearchIndexWorker(QObject* parent = nullptr);
    ~SearchIndexWorker() override;

public slots:
    void start();

signals:
    // Nothing is left to add or merge (or a step failed, which is logged); later upkeep is not told.
    void finished(bool ok);

private:
    void step();
    void finishSteps(bool ok);

    DbManager* m_db;
    QTimer m_timer;
    QTimer m_upkeep;
    bool m_filled = false;
    bool m_told = false;
};
