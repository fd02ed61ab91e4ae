#pragma once

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>

class DbManager;

// Removes the received message files (the whole message as downloaded, and its decrypted copy)
// that an earlier run left in the accounts' data folders for a message whose server id is
// recorded: a kill between its store's commit and the removal of its files leaves them, and no
// later fetch touches them. The file of an undecryptable placeholder stays for its later
// decryption, and so does the file of a message not stored (a download a later fetch resumes;
// the fetch removes those of messages its server no longer holds). Only files last written
// before `cutOff` are candidates. The ids are matched in bounded steps, and only for accounts
// whose folder holds a candidate. The folder of an account that no longer exists goes whole,
// whenever its files were written: its account's removal has ended, and whatever came after it
// (from an older release, which let an import go on into a removed account) is of no use.
class ReceivedFileSweep
{
public:
    static constexpr int kIdsPerStep = 5000;

    ReceivedFileSweep(DbManager* db, const QDateTime& cutOff);

    // One step; false once the sweep is over, done or failed.
    bool step();
    // The ids could not be read: what was not matched yet stays, the sweep is to be run again.
    bool failed() const { return m_failed; }
    int removed() const { return m_removed; }

private:
    enum class Phase { Files, Ids, Done };

    void listFiles();
    bool readIds();
    void matchIds();
    void remove(const QStringList& paths);
    void removeFolder(const QString& path);

    DbManager* m_db;
    QDateTime m_cutOff;
    Phase m_phase = Phase::Files;
    bool m_failed = false;
    int m_removed = 0;
    // Per account, the candidates by the received file they are (or are the decrypted copy of).
    QMap<int, QMap<QString, QStringList>> m_files;
    // The account whose recorded ids are being matched, those ids and how far; the received files
    // its placeholders keep.
    int m_account = 0;
    bool m_idsRead = false;
    QStringList m_ids;
    int m_next = 0;
    QSet<QString> m_kept;
};
