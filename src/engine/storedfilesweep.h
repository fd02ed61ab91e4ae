#pragma once

#include "database/dbmanager.h"
#include "engine/receivedfilesweep.h"

#include <QDateTime>
#include <QDirIterator>
#include <QStringList>

#include <memory>
#include <vector>

// Finds the files of the stored-file tree that no row names (an attachment's or a signature
// image's) and removes them: what a crash or a kill left of messages that were written to the
// disk and never stored. Only files last written before `cutOff` are candidates, so nothing a
// writer of the running process has made and not stored yet (a message waiting for its store, a
// compose window's copies, an import) is ever taken; a file an open compose window holds
// (HeldFiles) stays too. First it removes what a kill left the other way round: the received
// files of messages already stored (ReceivedFileSweep). The work runs in bounded steps (a few
// thousand rows or files each), so the thread that drives it goes on with its other work between
// them.
class StoredFileSweep
{
public:
    static constexpr int kRowsPerStep = 5000;
    static constexpr int kFilesPerStep = 2000;

    // The moment this process began: files last written before it are an earlier run's.
    static QDateTime runStart();

    StoredFileSweep(DbManager* db, const QDateTime& cutOff);
    ~StoredFileSweep();

    // One step; false once the sweep is over, done or failed.
    bool step();
    // A read of the rows failed: nothing was removed after it, the sweep is to be run again.
    bool failed() const { return m_failed || m_received.failed(); }
    int removed() const { return m_removed + m_received.removed(); }

private:
    enum class Phase { ReceivedFiles, Attachments, SignatureImages, Folders, Done };

    void fail();
    // Up to kRowsPerStep rows of the table after *last, their names kept in `into`; `more` when
    // that many came. False when the read failed.
    bool readBatch(DbManager::FileRows rows, int* last, std::vector<quint64>* into, bool* more);
    // Every row stored since the last read, of both tables: read again before each folder's files.
    bool readNewRows();
    bool isNamed(const QString& name) const;
    void sweepFiles();

    DbManager* m_db;
    QDateTime m_cutOff;
    Phase m_phase = Phase::ReceivedFiles;
    ReceivedFileSweep m_received;
    bool m_failed = false;
    int m_removed = 0;
    int m_lastAttachment = 0;
    int m_lastImage = 0;
    // A hash of each name a row holds, sorted; those read after the first pass apart.
    std::vector<quint64> m_names;
    std::vector<quint64> m_laterNames;
    // The folders of the tree still to visit, and the files of the one being swept.
    QStringList m_folders;
    std::unique_ptr<QDirIterator> m_files;
    QString m_folder;
};
