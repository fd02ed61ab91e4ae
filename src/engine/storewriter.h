#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

class DbManager;

// The windows' changes of stored messages (read state, favourites, spam, Trash, moves, removal,
// whole folders, a compose window's letter), written off the window's thread one after another in
// the order asked, on a connection of its own kept while the writer lives. A receiver's store
// transaction or a folder-wide change can hold the file for a while; the window goes on meanwhile,
// showing the change at once, and hears the outcome afterwards. Its thread runs at the window's priority, not
// below it as the fetch's and the upkeep's do: the user waits for what it writes, and on a busy
// machine a lowered Mark All Read of 57,000 messages took 78 s for 18 s of work.
class StoreWriter : public QObject
{
    Q_OBJECT

public:
    // What a change reports back.
    struct Outcome
    {
        bool ok = true;
        // For a change of several messages: how many were changed and how many not.
        int done = 0;
        int failed = 0;
        // Ids the change hands back (the messages removed, say).
        QList<int> ids;
        // The database's words for the last refusal; filled in when the change left it empty.
        QString reason;
    };
    // Runs on the writer's thread with its connection.
    using Change = std::function<Outcome(DbManager& db)>;
    using Done = std::function<void(const Outcome& outcome)>;

    explicit StoreWriter(QObject* parent = nullptr);
    // Finishes the changes asked, then stops.
    ~StoreWriter() override;
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Runs `change` once every change asked before has run; `done` runs afterwards on the thread
    // of this object, unless the writer is gone by then. An account's removal asked meanwhile
    // waits until it has run.
    void write(Change change, Done done);
    // How many changes were asked so far.
    int asked() const { return m_asked; }

private:
    QThread m_thread;
    QObject* m_worker = nullptr;
    int m_asked = 0;
};
