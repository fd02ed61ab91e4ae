#pragma once

#include <QObject>
#include <QTimer>

class DbManager;

// Adds the messages stored before the search index existed to it, a step at a time on its
// own connection, so the window and the other workers wait at most one step for the
// database. Searches read every message until the last step.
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
    // Every message is in the index (or a step failed, which is logged).
    void finished(bool ok);

private:
    void step();

    DbManager* m_db;
    QTimer m_timer;
};
