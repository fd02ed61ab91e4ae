/*
 * Cleans up leftover received files as a small state machine that the caller drives by repeating
 * step() until it returns false. The first step scans the account folders, deletes those without
 * an account and collects the old files of the others in m_files. Later steps take one account at
 * a time from that map: one step reads its ids, the following ones match them in batches. An
 * account leaves the map when its files or its ids run out, and an empty map ends the sweep.
 */
#include "engine/receivedfilesweep.h"

#include "database/dbmanager.h"
#include "protocols/receivedfiles.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

static Log::Logger l("ReceivedFileSweep");

ReceivedFileSweep::ReceivedFileSweep(DbManager* db, const QDateTime& cutOff)
    : m_db(db)
    , m_cutOff(cutOff)
{ }

bool ReceivedFileSweep::step()
{
    if (m_phase == Phase::Files) {
        listFiles();
        m_phase = m_files.isEmpty() ? Phase::Done : Phase::Ids;
    } else if (m_phase == Phase::Ids) {
        matchIds();
    }
    return m_phase != Phase::Done;
}

void ReceivedFileSweep::listFiles()
{
    const QString data = brevantDataDirPath();
    for (const QString& folder : QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        bool ok = false;
        const int account = folder.toInt(&ok);
        // Only the plain decimal form of a positive id counts as an account folder: "12" passes,
        // while "012" reads as 12 but does not match its text and is skipped.
        if (!ok || account <= 0 || QString::number(account) != folder) {
            continue;
        }
        bool read = false;
        // The profile call sets `read` before it is tested. A failed read must not pass for a
        // missing account, or the folder of a live one would be deleted.
        if (!m_db->profile(account, &read).isValid() && read) {
            removeFolder(data + folder);
            continue;
        }
        QDirIterator files(data + folder, QDir::Files | QDir::Hidden | QDir::System);
        while (files.hasNext()) {
            files.next();
            const QString message = ReceivedFiles::messageFile(files.fileName());
            const QFileInfo info = files.fileInfo();
            if (!message.isEmpty() && !info.isSymLink() && info.lastModified() < m_cutOff) {
                m_files[account][message] << files.filePath();
            }
        }
    }
}

bool ReceivedFileSweep::readIds()
{
    // The map is never empty here: step() enters the Ids phase only with candidates, and
    // matchIds() leaves it with the last one.
    m_account = m_files.firstKey();
    bool ok = false;
    m_ids = m_db->uuidsList(m_account, &ok);
    m_next = 0;
    m_kept.clear();
    if (!ok) {
        return false;
    }
    // Read after the ids, so that a placeholder stored in between is among both.
    const QList<Uuid> placeholders = m_db->decryptFailedUuidsList(m_account, &ok);
    for (const Uuid& placeholder : placeholders) {
        m_kept << ReceivedFiles::nameOfStored(m_account, placeholder.uuid())
               << ReceivedFiles::messageFile(QFileInfo(placeholder.mimeFile()).fileName());
    }
    // A failed placeholder read fails the whole step, since matching with an incomplete m_kept
    // would delete files still needed for decryption.
    return ok;
}

void ReceivedFileSweep::matchIds()
{
    if (!m_idsRead) {
        m_idsRead = true;
        if (!readIds()) {
            m_failed = true;
            m_phase = Phase::Done;
        }
        return;
    }
    QMap<QString, QStringList>& files = m_files[m_account];
    // With 12000 ids the batches end at 5000, 10000 and 12000, so the account takes four steps at
    // most, counting the one that read them.
    const int end = std::min(m_next + kIdsPerStep, int(m_ids.size()));
    for (; m_next < end && !files.isEmpty(); ++m_next) {
        const auto found = files.find(ReceivedFiles::nameOfStored(m_account, m_ids.at(m_next)));
        if (found == files.end()) {
            continue;
        }
        if (!m_kept.contains(found.key())) {
            remove(found.value());
        }
        // Kept files are dropped from the map as well, so that the loop can end as soon as no
        // candidate is left.
        files.erase(found);
    }
    // What is left belongs to messages not stored: a later fetch may resume them.
    if (files.isEmpty() || m_next >= m_ids.size()) {
        // `files` refers into this entry and must not be used after it is removed.
        m_files.remove(m_account);
        m_ids.clear();
        m_idsRead = false;
        if (m_files.isEmpty()) {
            m_phase = Phase::Done;
        }
    }
}

void ReceivedFileSweep::removeFolder(const QString& path)
{
    // Counted before the removal, when the files can still be seen, and added to the total only if
    // the whole folder went.
    int files = 0;
    for (QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();
         it.next()) {
        ++files;
    }
    if (FileUtils::removeDir(path)) {
        m_removed += files;
        l.debug(nullptr) << "Removed the data folder of an account that no longer exists:"
                         << QFileInfo(path).fileName();
    }
}

void ReceivedFileSweep::remove(const QStringList& paths)
{
    for (const QString& path : paths) {
        // Written by this run since it was listed (its fetch took it up again): not left behind.
        if (QFileInfo(path).lastModified() < m_cutOff && QFile::remove(path)) {
            ++m_removed;
            l.debug(nullptr) << "Removed the received file of a recorded message:" << QFileInfo(path).fileName();
        }
    }
}
