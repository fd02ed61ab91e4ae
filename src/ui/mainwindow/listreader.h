#pragma once

#include "database/address.h"
#include "database/dbmanager.h"
#include "database/email.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QQueue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>
#include <limits>
#include <memory>

// The window's lists read off its thread, on a connection of their own: a search tests every
// candidate message's texts, and the first reads after a change of a whole large folder go
// through its log, which at a few hundred thousand messages takes from tens of milliseconds to
// more while another connection writes. Reads run one after another in the order asked; one
// asked again before it started (the shown page, a folder's count) is read once, as last asked.
class ListReader : public QObject
{
    Q_OBJECT

public:
    // Which of an account's lists a page is read from.
    enum class List { Type, CustomFolder, Trash, Spam, Favorite, Important };

    struct Request
    {
        int profileId = 0;
        List list = List::Type;
        // The message type for List::Type, the folder's id for List::CustomFolder.
        int typeOrFolderId = 0;
        // Escaped for the store's LIKE already; empty: the list's own page, in conversations.
        QString text;
        int sortColumn = 0;
        Qt::SortOrder order = Qt::DescendingOrder;
        int page = 1;

        bool operator==(const Request& other) const;
        bool operator!=(const Request& other) const { return !(*this == other); }
    };

    struct Answer
    {
        bool ok = false;
        int count = 0;
        QList<Email> emails;
        // Each row's addresses, by message id, and the rows with files attached.
        QHash<int, QList<Address>> addresses;
        QSet<int> attached;
        // How many reads had been asked when this one was (asked() then): a write answered once
        // that many were asked may be missing from it. The largest value: read just now.
        quint64 asked = std::numeric_limits<quint64>::max();
    };
    using Done = std::function<void(const Answer& answer)>;
    // Runs on the reader's thread with its connection; returns what then runs on the thread of
    // this object.
    using Read = std::function<std::function<void()>(DbManager& db)>;

    explicit ListReader(QObject* parent = nullptr);
    // Waits for the read that runs; those not started are dropped.
    ~ListReader() override;
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    // Runs `read` once the reads asked before it have run, unless another of the same `key` is
    // asked before it starts: then only that one runs, in its place. What it returns runs on
    // the thread of this object, unless the reader is gone by then, or unless a later read of
    // the same key has answered meanwhile: only the newest of the answers waiting is applied.
    void read(const QString& key, Read read);
    // The same, ahead of the reads not started: what the user waits for (the preview of the
    // message clicked) does not wait for the pages and counts that refills asked before.
    void readFirst(const QString& key, Read read);
    // The shown page: the newest asked replaces any not started. `done` as above.
    void read(const Request& request, Done done);
    // Whether every read asked has run and what it returned has run (or was passed over) too.
    bool idle();
    // How many answers were applied on this object's thread, and how many were passed over for
    // a newer one of the same key.
    int applied() const { return m_applied; }
    int passedOver() const { return m_passedOver; }
    // How many reads were asked so far; a read asked after a write's answer reads what it wrote.
    quint64 asked() const { return m_asked; }

    // The reader's connection: it keeps the pages of the messages a search tested, so that the
    // page after the count, and the same search shown again, do not decrypt them once more.
    static std::unique_ptr<DbManager> openConnection();
    // The list's count and page, on `db`.
    static Answer answer(DbManager& db, const Request& request);

    // The reads on `db` while it lives agree with each other: a list's count and its page, a
    // search count's check of the index's backlog and its read of the index (another thread may
    // set the index aside in between, and the count would read it empty). The kept conversation
    // lists catch up first: a snapshot reads them only as they are.
    class Snapshot
    {
    public:
        explicit Snapshot(DbManager& db);

    private:
        static DbManager& followed(DbManager& db);
        DbManager::Snapshot m_snapshot;
    };

private:
    void ask(const QString& key, Read read, bool first);
    void runNext();
    // On this object's thread: the next answer that came, one a pass of the event loop over its
    // posted events, so that answers that came together while the thread was busy do not hold it
    // all at once, and what the window posted meanwhile (a click's work) runs between them. An
    // answer with a newer one of its key waiting is passed over: applying it would change the
    // window only for the newer one to change it again (each a refill of the rows and a repaint).
    void deliverNext();

    QThread m_thread;
    QObject* m_worker = nullptr;
    QMutex m_mutex;
    // The reads not started, by key, and their keys in the order asked; guarded by m_mutex.
    QHash<QString, Read> m_waiting;
    QList<QString> m_order;
    // Reads asked and not yet answered on this object's thread; guarded by m_mutex.
    int m_unanswered = 0;
    // The answers come and not yet run, and whether their next turn is asked; this object's
    // thread only.
    struct Delivery
    {
        QString key;
        std::function<void()> then;
    };
    QQueue<Delivery> m_answers;
    // How many answers of each key wait in m_answers.
    QHash<QString, int> m_answersWaiting;
    bool m_deliveryAsked = false;
    int m_applied = 0;
    int m_passedOver = 0;
    // This object's thread only.
    quint64 m_asked = 0;
};
