#pragma once

#include <QList>
#include <QThread>

#include <functional>

// A background thread that creates its workers inside run(), so they belong to it and their
// slots, bus deliveries and timers run here. Each worker is created without parent and started
// in the order it was added; after the event loop ends they are deleted, in the same order, on
// this thread. workersStarted() comes once every worker has started, that is, subscribed to its
// events: a command published after it reaches the workers.
class BackgroundThread : public QThread
{
    Q_OBJECT

public:
    explicit BackgroundThread(QObject* parent = nullptr);

signals:
    void workersStarted();

protected:
    // A worker of class W, kept in *member while the thread runs. W offers a constructor
    // without arguments and start().
    template<typename W> void addWorker(W** member)
    {
        m_workers.append(Entry { [member]() -> QObject* {
                                    auto* worker = new W();
                                    *member = worker;
                                    worker->start();
                                    return worker;
                                },
            [member]() { *member = nullptr; } });
    }

    void run() override;

private:
    struct Entry
    {
        std::function<QObject*()> create;
        std::function<void()> forget;
    };
    QList<Entry> m_workers;
};
