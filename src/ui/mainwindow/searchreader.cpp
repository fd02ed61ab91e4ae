#include "ui/mainwindow/searchreader.h"

#include "database/dbmanager.h"

namespace {
// As much as the window's own connection keeps: a search of a large account tests a few thousand
// messages of a few pages each.
const int kPageCacheKib = 32 * 1024;

// Lives on the reader's thread; its connection is opened there with the first search, since
// opening one derives the key, and closed there when the thread ends.
class Worker : public QObject
{
public:
    DbManager* db()
    {
        if (!m_db) {
            m_db = SearchReader::openConnection();
        }
        return m_db.get();
    }

private:
    std::unique_ptr<DbManager> m_db;
};
} // namespace

bool SearchReader::Request::operator==(const Request& other) const
{
    return profileId == other.profileId && list == other.list && typeOrFolderId == other.typeOrFolderId
        && text == other.text && sortColumn == other.sortColumn && order == other.order && page == other.page;
}

SearchReader::SearchReader(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker)
{
    m_thread.setObjectName(QStringLiteral("SearchReader"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

SearchReader::~SearchReader()
{
    {
        QMutexLocker locker(&m_mutex);
        m_waiting = false;
        m_nextDone = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

std::unique_ptr<DbManager> SearchReader::openConnection()
{
    auto db = std::make_unique<DbManager>();
    db->setPageCache(kPageCacheKib);
    return db;
}

void SearchReader::read(const Request& request, Done done)
{
    {
        QMutexLocker locker(&m_mutex);
        const bool posted = m_waiting;
        m_next = request;
        m_nextDone = std::move(done);
        m_waiting = true;
        if (posted) {
            return;
        }
    }
    QMetaObject::invokeMethod(
        m_worker, [this] { runNext(); }, Qt::QueuedConnection);
}

// On the reader's thread.
void SearchReader::runNext()
{
    Request request;
    Done done;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_waiting) {
            return;
        }
        m_waiting = false;
        request = m_next;
        done = std::move(m_nextDone);
        m_nextDone = nullptr;
    }
    const Answer found = answer(*static_cast<Worker*>(m_worker)->db(), request);
    // What the reader has not delivered when it goes is dropped.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), found] { done(found); }, Qt::QueuedConnection);
}

SearchReader::Answer SearchReader::answer(DbManager& db, const Request& request)
{
    Answer answer;
    bool countOk = false;
    bool pageOk = false;
    const int profileId = request.profileId;
    const QString& text = request.text;
    switch (request.list) {
    case List::Type:
    case List::CustomFolder: {
        const bool standard = request.list == List::Type;
        answer.count = db.searchEmailsCount(profileId, request.typeOrFolderId, text, &countOk, standard);
        answer.emails = db.searchEmails(profileId, request.typeOrFolderId, text, request.sortColumn, request.order,
            request.page, &pageOk, standard);
        break;
    }
    default: {
        // Trash and the other account-wide lists: each its own count and page.
        using Count = int (DbManager::*)(int, const QString&, bool*);
        using Page = QList<Email> (DbManager::*)(int, const QString&, int, Qt::SortOrder, int, bool*);
        QPair<Count, Page> read { &DbManager::searchDeletedEmailsCount, &DbManager::searchDeletedEmails };
        if (request.list == List::Spam) {
            read = { &DbManager::searchSpamEmailsCount, &DbManager::searchSpamEmails };
        } else if (request.list == List::Favorite) {
            read = { &DbManager::searchFavoriteEmailsCount, &DbManager::searchFavoriteEmails };
        } else if (request.list == List::Important) {
            read = { &DbManager::searchImportantEmailsCount, &DbManager::searchImportantEmails };
        }
        answer.count = (db.*read.first)(profileId, text, &countOk);
        answer.emails = (db.*read.second)(profileId, text, request.sortColumn, request.order, request.page, &pageOk);
        break;
    }
    }
    answer.ok = countOk && pageOk;
    for (const Email& email : qAsConst(answer.emails)) {
        answer.addresses.insert(email.id(), db.addressesList(email.id()));
    }
    return answer;
}
