#include "ui/mainwindow/listreader.h"

#include "database/dbmanager.h"
#include "ui/common/backgroundcall.h"

namespace {
// As much as the window's own connection keeps: a search of a large account tests a few thousand
// messages of a few pages each.
const int kPageCacheKib = 32 * 1024;

// Lives on the reader's thread; its connection is opened there with the first read, since
// opening one derives the key, and closed there when the thread ends.
class Worker : public QObject
{
public:
    // Deleted on the reader's thread as it ends (QThread::finished): the connection closes there,
    // and the thread's OpenSSL state goes before wait() returns.
    ~Worker() override
    {
        m_db.reset();
        releaseThreadCryptoState();
    }

    DbManager* db()
    {
        if (!m_db) {
            m_db = ListReader::openConnection();
        }
        return m_db.get();
    }

private:
    std::unique_ptr<DbManager> m_db;
};
} // namespace

bool ListReader::Request::operator==(const Request& other) const
{
    return profileId == other.profileId && list == other.list && typeOrFolderId == other.typeOrFolderId
        && text == other.text && sortColumn == other.sortColumn && order == other.order && page == other.page;
}

ListReader::ListReader(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker)
{
    m_thread.setObjectName(QStringLiteral("ListReader"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ListReader::~ListReader()
{
    {
        QMutexLocker locker(&m_mutex);
        m_waiting.clear();
        m_order.clear();
    }
    m_thread.quit();
    m_thread.wait();
}

std::unique_ptr<DbManager> ListReader::openConnection()
{
    auto db = std::make_unique<DbManager>();
    db->setPageCache(kPageCacheKib);
    return db;
}

void ListReader::read(const QString& key, Read read)
{
    ask(key, std::move(read), false);
}

void ListReader::readFirst(const QString& key, Read read)
{
    ask(key, std::move(read), true);
}

void ListReader::ask(const QString& key, Read read, bool first)
{
    ++m_asked;
    {
        QMutexLocker locker(&m_mutex);
        const bool posted = m_waiting.contains(key);
        m_waiting.insert(key, std::move(read));
        if (first) {
            m_order.removeOne(key);
            m_order.prepend(key);
        } else if (!posted) {
            m_order.append(key);
        }
        if (posted) {
            return;
        }
        ++m_unanswered;
    }
    QMetaObject::invokeMethod(
        m_worker, [this] { runNext(); }, Qt::QueuedConnection);
}

void ListReader::read(const Request& request, Done done)
{
    const quint64 asked = m_asked + 1;
    read(QStringLiteral("page"), [request, asked, done = std::move(done)](DbManager& db) -> std::function<void()> {
        Answer found = answer(db, request);
        found.asked = asked;
        return [done, found] { done(found); };
    });
}

// On the reader's thread.
void ListReader::runNext()
{
    Read next;
    QString key;
    {
        QMutexLocker locker(&m_mutex);
        if (m_order.isEmpty()) {
            return;
        }
        key = m_order.takeFirst();
        next = m_waiting.take(key);
    }
    std::function<void()> then = next ? next(*static_cast<Worker*>(m_worker)->db()) : nullptr;
    // What the reader has not delivered when it goes is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, key, then = std::move(then)] {
            m_answers.enqueue({ key, then });
            ++m_answersWaiting[key];
            if (!m_deliveryAsked) {
                m_deliveryAsked = true;
                QMetaObject::invokeMethod(this, &ListReader::deliverNext, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
}

void ListReader::deliverNext()
{
    m_deliveryAsked = false;
    if (m_answers.isEmpty()) {
        return;
    }
    const Delivery delivery = m_answers.dequeue();
    const auto waiting = m_answersWaiting.find(delivery.key);
    const bool newerWaits = --waiting.value() > 0;
    if (!newerWaits) {
        m_answersWaiting.erase(waiting);
    }
    if (newerWaits) {
        ++m_passedOver;
    } else if (delivery.then) {
        ++m_applied;
        delivery.then();
    }
    {
        QMutexLocker locker(&m_mutex);
        --m_unanswered;
    }
    // Posted after what this one posted, and run in the loop's next pass over the posted events.
    if (!m_answers.isEmpty() && !m_deliveryAsked) {
        m_deliveryAsked = true;
        QMetaObject::invokeMethod(this, &ListReader::deliverNext, Qt::QueuedConnection);
    }
}

ListReader::Snapshot::Snapshot(DbManager& db)
    : m_snapshot(followed(db))
{
}

DbManager& ListReader::Snapshot::followed(DbManager& db)
{
    db.followConversations();
    return db;
}

bool ListReader::idle()
{
    QMutexLocker locker(&m_mutex);
    return m_unanswered == 0;
}

ListReader::Answer ListReader::answer(DbManager& db, const Request& request)
{
    Answer answer;
    bool countOk = false;
    bool pageOk = false;
    const int profileId = request.profileId;
    const QString& text = request.text;
    const int sort = request.sortColumn;
    const Qt::SortOrder order = request.order;
    const int page = request.page;
    const bool search = !text.isEmpty();
    // One snapshot for every read: the page agrees with its count, and while a folder-wide change
    // commits, the connection does not read its pages afresh for each of them.
    const Snapshot snapshot(db);
    switch (request.list) {
    case List::Type:
    case List::CustomFolder: {
        const bool standard = request.list == List::Type;
        const int id = request.typeOrFolderId;
        if (search) {
            answer.count = db.searchEmailsCount(profileId, id, text, &countOk, standard);
            answer.emails = db.searchEmails(profileId, id, text, sort, order, page, &pageOk, standard);
        } else {
            // As the folder's own fill: a custom folder has no count of conversations.
            answer.count = standard ? db.emailsCountGrouped(profileId, id, &countOk, true)
                                    : db.emailsCount(profileId, id, &countOk, false);
            answer.emails = db.emailsListGrouped(profileId, id, sort, order, page, &pageOk, standard);
        }
        break;
    }
    default: {
        // Trash and the other account-wide lists: each its own count and page, searched or not.
        using Count = int (DbManager::*)(int, const QString&, bool*);
        using Page = QList<Email> (DbManager::*)(int, const QString&, int, Qt::SortOrder, int, bool*);
        using OwnCount = int (DbManager::*)(int, bool*);
        using OwnPage = QList<Email> (DbManager::*)(int, int, Qt::SortOrder, int, bool*);
        struct Reads
        {
            Count count;
            Page page;
            OwnCount ownCount;
            OwnPage ownPage;
        };
        Reads reads { &DbManager::searchDeletedEmailsCount, &DbManager::searchDeletedEmails,
            &DbManager::deletedEmailsCountGrouped, &DbManager::deletedEmailsListGrouped };
        if (request.list == List::Spam) {
            reads = { &DbManager::searchSpamEmailsCount, &DbManager::searchSpamEmails,
                &DbManager::spamEmailsCountGrouped, &DbManager::spamEmailsListGrouped };
        } else if (request.list == List::Favorite) {
            reads = { &DbManager::searchFavoriteEmailsCount, &DbManager::searchFavoriteEmails,
                &DbManager::favoriteEmailsCount, &DbManager::favoriteEmailsList };
        } else if (request.list == List::Important) {
            reads = { &DbManager::searchImportantEmailsCount, &DbManager::searchImportantEmails,
                &DbManager::importantEmailsCount, &DbManager::importantEmailsList };
        }
        if (search) {
            answer.count = (db.*reads.count)(profileId, text, &countOk);
            answer.emails = (db.*reads.page)(profileId, text, sort, order, page, &pageOk);
        } else {
            answer.count = (db.*reads.ownCount)(profileId, &countOk);
            answer.emails = (db.*reads.ownPage)(profileId, sort, order, page, &pageOk);
        }
        break;
    }
    }
    QList<int> ids;
    for (const Email& email : qAsConst(answer.emails)) {
        ids << email.id();
    }
    bool addressesOk = false;
    bool attachedOk = false;
    answer.addresses = db.addressesOfEmails(ids, &addressesOk);
    answer.attached = db.emailsWithAttachments(ids, Attachment::Regular, &attachedOk);
    answer.ok = countOk && pageOk && addressesOk && attachedOk;
    return answer;
}
