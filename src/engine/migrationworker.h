#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class DbManager;

// Brings the data over to a new application password at start: re-keys the
// database, then re-encrypts every stored attachment and signature-image file
// (into "files_", which then takes the place of "files") and every file in
// the accounts' data folders (in place, through a ".temp" neighbour). The
// marks db_migrated and files_migrated make it resumable; every file is
// written to a new name, synced and renamed, so a run killed at any point is
// completed by the next one without loss. A run asked to stop ends at its next
// check, leaving what a run killed there leaves, and the engine is not started.
class MigrationWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 100;
    static constexpr int kBlockSize = 819200;

    // Tests: called on the migration's thread at the first stop check of each step of the work
    // ("rekey", "files", "update", "conversations"), from inside that step; true holds the
    // migration there until it is asked to stop.
    using Probe = std::function<bool(const QString& step)>;
    static void setProbe(const Probe& probe);

    explicit MigrationWorker(QObject* parent = nullptr);

    // Any thread: the work stops at its next check (between files, batches of rows and update
    // steps, or inside a statement).
    void requestStop();
    bool isStopRequested() const { return m_stop.load(); }

    // Each entry is a stored file (its name as rows hold it, or its path
    // relative to the files folder) or an absolute path of a file directly in
    // an account's data folder; anything else is refused and logged.
    void encryptFiles(const QStringList& files);
    // Where an entry's re-encrypted copy is written: the same relative path
    // below "files_" for a stored file, the path with ".temp" for an account
    // file; empty for a refused entry.
    QString getTempFilePath(const QString& path);

signals:
    void migrationStarted();
    void migrationFinished();
    // The re-key could not finish (`cause`): the data stays under the previous password for this
    // run, and the next start tries again.
    void rekeyPostponed(const QString& cause);
    // No known password opens the database: nothing was done, and the engine must not start.
    void dataLocked();
    // An older file is being brought up to date: step `step` of `steps` has begun.
    void updateProgress(int step, int steps);
    void finished();

public slots:
    void start();

private:
    // The check the work's loops and its connections' statements ask.
    bool stopRequested();
    void enterStep(const char* step);
    void update(DbManager* db);
    void migrateFiles(DbManager* db);
    QStringList accountFiles(DbManager* db);
    void encryptEntries(const QStringList& files, bool accountFiles);
    // The file an entry names; empty when refused. `inPlace` tells an account file.
    static QString sourcePath(const QString& entry, bool accountFiles, bool* inPlace);
    void encryptFile(const QString& entry, const QString& source, bool inPlace);
    bool copyEncrypted(const QString& source, const QString& written);

    std::atomic<bool> m_stop { false };
    QMutex m_stopMutex;
    QWaitCondition m_stopAsked;
    QString m_step;
    QString m_probedStep;
};
