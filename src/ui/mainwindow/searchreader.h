#pragma once

#include "database/address.h"
#include "database/email.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class DbManager;

// The window's searches, read off its thread on a connection of their own: a search tests every
// candidate message's texts, which at a few hundred thousand messages takes from tens of
// milliseconds to more while another connection writes. Only the newest search asked is read;
// one asked while another runs replaces any that has not started.
class SearchReader : public QObject
{
    Q_OBJECT

public:
    // Which of an account's lists the search reads.
    enum class List { Type, CustomFolder, Trash, Spam, Favorite, Important };

    struct Request
    {
        int profileId = 0;
        List list = List::Type;
        // The message type for List::Type, the folder's id for List::CustomFolder.
        int typeOrFolderId = 0;
        // Escaped for the store's LIKE already.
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
        // Each row's addresses, by message id.
        QHash<int, QList<Address>> addresses;
    };
    using Done = std::function<void(const Answer& answer)>;

    explicit SearchReader(QObject* parent = nullptr);
    // Waits for the search that runs; those not started are dropped.
    ~SearchReader() override;
    SearchReader(const SearchReader&) = delete;
    SearchReader& operator=(const SearchReader&) = delete;

    // Reads `request` once the search that runs has ended, unless another is asked before;
    // `done` runs afterwards on the thread of this object, unless the reader is gone by then.
    void read(const Request& request, Done done);

    // The reader's connection: it keeps the pages of the messages a search tested, so that the
    // page after the count, and the same search shown again, do not decrypt them once more.
    static std::unique_ptr<DbManager> openConnection();
    // The search's count and page, on `db`.
    static Answer answer(DbManager& db, const Request& request);

private:
    void runNext();

    QThread m_thread;
    QObject* m_worker = nullptr;
    QMutex m_mutex;
    // The search to read next, if any; guarded by m_mutex.
    bool m_waiting = false;
    Request m_next;
    Done m_nextDone;
};
