#pragma once

#include <QObject>
#include <QTimer>

class DbManager;

// Brings the search index up to date with what it does not hold yet (the messages of an older
// store, rows another tool added or changed), a step at a time on its own connection, so the
// window and the other workers wait at most one step for the database. Searches read those rows
// themselves meanwhile.
class SearchIndexWorker : public QObject
{
    Q_OBJECT

public:
    // Messages per step, one transaction of a few tens of milliseconds.
    static constexpr int kStepRows = 50;

    explicit SearchIndexWorker(QObject* parent = nullptr);
    ~SearchIndexWorker() override;

public slots:
    void start();

signals:
    // Nothing is left to add (or a step failed, which is logged).
    void finished(bool ok);

private:
    void step();

    DbManager* m_db;
    QTimer m_timer;
};
