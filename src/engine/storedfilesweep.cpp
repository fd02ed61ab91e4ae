/*
 * Removes unreferenced stored files by first collecting the names that rows hold and then checking
 * the tree against them. Each step() does one bounded piece of the current phase, and the phases
 * run in a fixed order because a file can be judged only once the names of both tables are
 * complete and sorted. Names are kept as 64-bit hashes, and rows added later are read again before
 * each folder. A failed read of the names ends the sweep at once, since a missing name would make
 * a file in use look unreferenced.
 */
#include "engine/storedfilesweep.h"

#include "database/dbmanager.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

static Log::Logger l("StoredFileSweep");

namespace {

// Taken when the program is loaded, before any thread of it writes a stored file.
const QDateTime kRunStart = QDateTime::currentDateTimeUtc();

// Rows hold a bare name, older ones a path: what follows the last separator either way.
quint64 nameHash(const QString& value)
{
    // Without a separator both searches give -1 and hashing starts at index 0; for "C0/C1/a.png"
    // it starts at 6, so both forms of "a.png" get the same hash.
    const int slash = std::max(value.lastIndexOf(QLatin1Char('/')), value.lastIndexOf(QLatin1Char('\\')));
    quint64 hash = 14695981039346656037ULL;
    for (int i = slash + 1; i < value.size(); ++i) {
        hash = (hash ^ value.at(i).unicode()) * 1099511628211ULL;
    }
    return hash;
}

// The path must end with a slash, as the names are appended to it directly; the results end with
// one too and can be passed in again.
QStringList subfolders(const QString& path)
{
    QStringList folders;
    const QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        folders << path + name + QLatin1Char('/');
    }
    return folders;
}

} // namespace

QDateTime StoredFileSweep::runStart()
{
    return kRunStart;
}

StoredFileSweep::StoredFileSweep(DbManager* db, const QDateTime& cutOff)
    : m_db(db)
    , m_cutOff(cutOff)
    , m_received(db, cutOff)
{ }

StoredFileSweep::~StoredFileSweep() = default;

bool StoredFileSweep::step()
{
    bool more = false;
    switch (m_phase) {
    case Phase::ReceivedFiles:
        // Moves on even when the received files' sweep failed; failed() still reports that
        // failure.
        if (!m_received.step()) {
            m_phase = Phase::Attachments;
        }
        break;
    case Phase::Attachments:
        if (!readBatch(DbManager::FileRows::Attachments, &m_lastAttachment, &m_names, &more)) {
            fail();
        } else if (!more) {
            m_phase = Phase::SignatureImages;
        }
        break;
    case Phase::SignatureImages:
        if (!readBatch(DbManager::FileRows::SignatureImages, &m_lastImage, &m_names, &more)) {
            fail();
        } else if (!more) {
            // Sorted once, after both tables are in, because isNamed() uses a binary search.
            std::sort(m_names.begin(), m_names.end());
            for (const QString& first : subfolders(filesDirPath())) {
                // Two levels down, root/C0/C1/, is where stored files lie; files directly in the
                // root or in C0 are not visited.
                m_folders << subfolders(first);
            }
            m_phase = Phase::Folders;
        }
        break;
    case Phase::Folders:
        sweepFiles();
        break;
    case Phase::Done:
        break;
    }
    if (m_phase != Phase::Done) {
        return true;
    }
    if (m_removed > 0 || m_failed) {
        l.info(nullptr) << "Stored files that no row names, removed:" << m_removed
                        << (m_failed ? "(the rows could not be read: not finished)" : "");
    }
    if (m_received.removed() > 0 || m_received.failed()) {
        l.info(nullptr) << "Received files of stored messages, removed:" << m_received.removed()
                        << (m_received.failed() ? "(the ids could not be read: not finished)" : "");
    }
    return false;
}

void StoredFileSweep::fail()
{
    // Going straight to Done skips the folders still to be swept, while files removed earlier stay
    // counted.
    m_failed = true;
    m_phase = Phase::Done;
}

// Continues from *last, so repeated calls walk through a table. A table of 12000 names comes as
// 5000, 5000 and 2000, with `more` false after the third; one of exactly 10000 needs a third,
// empty read to learn that it has ended.
bool StoredFileSweep::readBatch(DbManager::FileRows rows, int* last, std::vector<quint64>* into, bool* more)
{
    bool ok = false;
    const QStringList names = m_db->storedFileNames(rows, *last, kRowsPerStep, last, &ok);
    if (!ok) {
        return false;
    }
    for (const QString& name : names) {
        into->push_back(nameHash(name));
    }
    *more = names.size() == kRowsPerStep;
    return true;
}

// Goes on from the positions the first pass reached, so only newer rows are read. Their hashes
// gather in a list of their own, which spares sorting the large first list again for each folder.
bool StoredFileSweep::readNewRows()
{
    const std::pair<DbManager::FileRows, int*> tables[] = { { DbManager::FileRows::Attachments, &m_lastAttachment },
        { DbManager::FileRows::SignatureImages, &m_lastImage } };
    for (const auto& table : tables) {
        bool more = true;
        while (more) {
            if (!readBatch(table.first, table.second, &m_laterNames, &more)) {
                return false;
            }
        }
    }
    std::sort(m_laterNames.begin(), m_laterNames.end());
    return true;
}

// Two names with the same hash can only cause an unreferenced file to be kept, never a referenced
// one to be removed.
bool StoredFileSweep::isNamed(const QString& name) const
{
    const quint64 hash = nameHash(name);
    return std::binary_search(m_names.cbegin(), m_names.cend(), hash)
        || std::binary_search(m_laterNames.cbegin(), m_laterNames.cend(), hash);
}

void StoredFileSweep::sweepFiles()
{
    // No iterator means that the sweep is between two folders; otherwise the call goes on where
    // the last step stopped.
    if (!m_files) {
        if (m_folders.isEmpty()) {
            m_phase = Phase::Done;
            return;
        }
        // Rows stored since the names were read name their files too.
        if (!readNewRows()) {
            fail();
            return;
        }
        m_folder = m_folders.takeFirst();
        m_files = std::make_unique<QDirIterator>(m_folder, QDir::Files | QDir::Hidden | QDir::System);
    }
    const QString root = filesDirPath();
    // Counts files looked at, not files removed. A folder of 4500 files takes three steps of 2000,
    // 2000 and 500, and the last one drops the iterator so that the next step opens another
    // folder.
    for (int i = 0; i < kFilesPerStep; ++i) {
        if (!m_files->hasNext()) {
            m_files.reset();
            return;
        }
        const QString path = m_files->next();
        const QString name = m_files->fileName();
        // Most files are named by a row: that is known without reading their status.
        if (isNamed(name)) {
            continue;
        }
        // Only a stored file at its own place ("C0/C1/NAME"), written by an earlier run.
        const QFileInfo info = m_files->fileInfo();
        // The cut-off itself counts as too new: a file last written at exactly that moment stays.
        if (!isStoredFileRelativePath(path.mid(root.size())) || info.isSymLink() || info.lastModified() >= m_cutOff) {
            continue;
        }
        // Checked on the disk as well, so only files that are really gone are counted.
        if (HeldFiles::removeUnlessHeld(path) && !QFileInfo::exists(path)) {
            ++m_removed;
            l.debug(nullptr) << "Removed a stored file that no row names:" << name;
        }
    }
}
