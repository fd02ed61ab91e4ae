#include "engine/migrationworker.h"

#include "database/dbmanager.h"
#include "database/stopcheck.h"
#include "database/storedfilepath.h"
#include "engine/filesfolderswap.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

static Log::Logger l("MigrationWorker");

namespace {
const char kTempSuffix[] = ".temp";

bool isDecimal(const QString& text)
{
    if (text.isEmpty() || text.size() > 9) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

MigrationWorker::Probe& probe()
{
    static MigrationWorker::Probe probe;
    return probe;
}
} // namespace

void MigrationWorker::setProbe(const Probe& probe)
{
    ::probe() = probe;
}

MigrationWorker::MigrationWorker(QObject* parent)
    : QObject(parent)
{ }

void MigrationWorker::requestStop()
{
    QMutexLocker locker(&m_stopMutex);
    m_stop = true;
    m_stopAsked.wakeAll();
}

bool MigrationWorker::stopRequested()
{
    if (!m_step.isEmpty() && m_step != m_probedStep) {
        m_probedStep = m_step;
        if (probe() && probe()(m_step)) {
            QMutexLocker locker(&m_stopMutex);
            while (!m_stop) {
                m_stopAsked.wait(&m_stopMutex);
            }
        }
    }
    return m_stop.load();
}

void MigrationWorker::enterStep(const char* step)
{
    m_step = QLatin1String(step);
}

void MigrationWorker::start()
{
    const QString signature = QStringLiteral("void MigrationWorker::start()");
    // Every connection this thread opens from here on gives up its statement once a stop is asked.
    StopCheck stopCheck([this] { return stopRequested(); });
    const DbManager::RekeyState state = isStopRequested() ? DbManager::RekeyState::NoDatabase : DbManager::rekeyState();
    if (state == DbManager::RekeyState::NoDatabase) {
        emit finished();
        return;
    }
    if (state == DbManager::RekeyState::Locked) {
        // Opened under no key, the file would look like a new installation's.
        l.error(this) << signature << "no known password opens the database; the engine is not started";
        emit dataLocked();
        emit finished();
        return;
    }
    PasswordKeeper* keeper = PasswordKeeper::instance();
    std::unique_ptr<DbManager> db;
    bool started = false;
    // A stopped run ends where it is: each step is whole or resumed by the next start.
    const auto end = [&] {
        if (isStopRequested()) {
            l.info(this) << signature << "stopped" << (m_step.isEmpty() ? QStringLiteral("before its steps") : m_step)
                         << "; the next start goes on from there";
        }
        db.reset();
        if (started) {
            emit migrationFinished();
        }
        emit finished();
    };
    // The data ends under the current password: re-keyed now, or nothing was to re-key.
    bool current = true;
    if (state == DbManager::RekeyState::Pending) {
        started = true;
        emit migrationStarted();
        // Opened where the data is; the re-key opens it again under the new key.
        keeper->usePreviousKey(true);
        db = std::make_unique<DbManager>();
        keeper->usePreviousKey(false);
        QString cause;
        enterStep("rekey");
        current = db->migrate(&cause);
        if (current) {
            l.debug(this) << signature << "database re-keyed";
            db->setDbMigrated(1);
        } else if (isStopRequested()) {
            // Taken back whole: db.dat stays under the previous password, and the next start
            // copies it again.
            end();
            return;
        } else {
            // The data stays where it is for this run, and the re-key is tried again at the next
            // start: db_migrated stays 0 and the checker keeps the previous password.
            l.error(this) << signature << "Cannot re-key the database:" << cause;
            keeper->usePreviousKey(true);
            db = std::make_unique<DbManager>();
            emit rekeyPostponed(cause);
        }
    } else {
        db = std::make_unique<DbManager>();
    }
    if (current && !db->isFilesMigrated()) {
        if (!started) {
            started = true;
            emit migrationStarted();
        }
        // A re-key cut short before its mark: the database opens with the new key, so it is done.
        db->setDbMigrated(1);
        enterStep("files");
        migrateFiles(db.get());
        if (isStopRequested()) {
            // Every file is either done or untouched; the next start goes through them again.
            end();
            return;
        }
        if (!db->setFilesMigrated(1)) {
            l.error(this) << signature << "Cannot set the files mark";
        }
        l.debug(this) << signature << "files re-encrypted";
    }
    // The re-key is done: nothing needs the previous password any more, and no file is to keep it
    // (the checker held it for the re-key). Also at a start after a run cut off before this.
    if (current && !keeper->prevPassword().isEmpty() && db->isFilesMigrated()) {
        if (keeper->forgetPrevious()) {
            l.debug(this) << signature << "previous password forgotten";
        } else {
            l.error(this) << signature << "Cannot remove the previous password from the checker";
        }
    }
    // Also after a run that was cut short before it.
    if (!isStopRequested()) {
        FilesFolderSwap::run();
        update(db.get());
    }
    end();
}

void MigrationWorker::update(DbManager* db)
{
    // A file of an older release is brought up to date here, off the window's thread: its
    // conversation lists are built once from every message (later starts find them kept).
    const DbManager::UpdateWork work = db->updateWork();
    const int steps = int(work.schema) + int(work.conversations);
    int step = 0;
    enterStep("update");
    if (work.schema) {
        emit updateProgress(++step, steps);
    }
    // Each update step and each list is whole or not done: a stop leaves the rest to the next start.
    if (!db->initDb() || stopRequested()) {
        return;
    }
    if (work.conversations) {
        emit updateProgress(++step, steps);
    }
    enterStep("conversations");
    db->followConversations();
}

void MigrationWorker::migrateFiles(DbManager* db)
{
    for (int offset = 0;;) {
        if (stopRequested()) {
            return;
        }
        const QStringList page = db->filesForMigration(kPageSize, offset);
        if (page.isEmpty()) {
            break;
        }
        offset += page.size();
        // Rows name stored files only: an absolute path there is refused too.
        encryptEntries(page, false);
        if (page.size() < kPageSize) {
            break;
        }
    }
    if (!stopRequested()) {
        encryptFiles(accountFiles(db));
    }
}

QStringList MigrationWorker::accountFiles(DbManager* db)
{
    // Every account's folder, active or not: an inactive account's kept
    // files would otherwise stay under a password that is gone.
    bool ok = false;
    const QList<Profile> profiles = db->profilesList(&ok);
    if (!ok) {
        l.error(this) << "void MigrationWorker::start()"
                      << "Cannot get profiles list; account files are left alone";
        return {};
    }
    QStringList files;
    for (const Profile& profile : profiles) {
        const QDir dir(getProfileDataDirPath(profile.id()));
        if (!dir.exists()) {
            continue;
        }
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            // A ".temp" neighbour is an unfinished copy of this migration.
            if (!info.fileName().endsWith(QLatin1String(kTempSuffix))) {
                files << info.absoluteFilePath();
            }
        }
    }
    return files;
}

QString MigrationWorker::sourcePath(const QString& entry, bool accountFiles, bool* inPlace)
{
    *inPlace = false;
    if (isStoredFileRelativePath(entry)) {
        return filesDirPath() + entry;
    }
    if (isStoredFileName(entry)) {
        return filesDirPath() + generateRelative(entry);
    }
    // An account file: "<data folder><account id>/<name>", nothing else.
    const QString data = brevantDataDirPath();
    if (!accountFiles || !entry.startsWith(data)) {
        return QString();
    }
    const QStringList parts = entry.mid(data.size()).split(QLatin1Char('/'));
    if (parts.size() != 2 || !isDecimal(parts.at(0)) || parts.at(1).isEmpty() || parts.at(1) == QLatin1String(".")
        || parts.at(1) == QLatin1String("..") || parts.at(1).endsWith(QLatin1String(kTempSuffix))) {
        return QString();
    }
    *inPlace = true;
    return entry;
}

QString MigrationWorker::getTempFilePath(const QString& path)
{
    bool inPlace = false;
    const QString source = sourcePath(path, true, &inPlace);
    if (source.isEmpty()) {
        return QString();
    }
    if (inPlace) {
        return source + QLatin1String(kTempSuffix);
    }
    return brevantDataDirPath() + tempFilesDirName() + QLatin1Char('/') + source.mid(filesDirPath().size());
}

void MigrationWorker::encryptFiles(const QStringList& files)
{
    encryptEntries(files, true);
}

void MigrationWorker::encryptEntries(const QStringList& files, bool accountFiles)
{
    const QString signature = QStringLiteral("void MigrationWorker::encryptFiles(const QStringList &)");
    for (const QString& entry : files) {
        if (stopRequested()) {
            return;
        }
        bool inPlace = false;
        const QString source = sourcePath(entry, accountFiles, &inPlace);
        if (source.isEmpty()) {
            l.error(this) << signature << "refused a path outside the stored-file tree and the account folders:"
                          << entry;
            continue;
        }
        const QFileInfo info(source);
        if (!info.isFile() || info.isSymLink()) {
            l.warn(this) << signature << "Cannot find plain file " << entry;
            continue;
        }
        encryptFile(entry, source, inPlace);
    }
}

void MigrationWorker::encryptFile(const QString& entry, const QString& source, bool inPlace)
{
    const QString signature = QStringLiteral("void MigrationWorker::encryptFiles(const QStringList &)");
    PasswordKeeper* keeper = PasswordKeeper::instance();
    const QByteArray current = keeper->password();
    if (!current.isEmpty()) {
        CryptFileDevice probe(source, current, keeper->salt());
        if (probe.open(QIODevice::ReadOnly)) {
            // Already under the new password.
            return;
        }
    }
    const QString target = getTempFilePath(entry);
    // A stored file's copy is written beside its final name in "files_" too,
    // so that a name there always holds a complete copy.
    const QString written = inPlace ? target : target + QLatin1String(kTempSuffix);
    const QString final = inPlace ? source : target;
    if (!inPlace) {
        const QString relativeDir = QFileInfo(source.mid(filesDirPath().size())).path();
        QString dir = brevantDataDirPath() + tempFilesDirName();
        FileUtils::makeOwnerOnlyDir(dir);
        for (const QString& part : relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            dir += QLatin1Char('/') + part;
            FileUtils::makeOwnerOnlyDir(dir);
        }
    }
    QFile::remove(written);
    if (!copyEncrypted(source, written)) {
        QFile::remove(written);
        return;
    }
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(final).constData()) != 0) {
        l.error(this) << signature << "Cannot rename the re-encrypted copy of" << entry;
        QFile::remove(written);
        return;
    }
    FileUtils::syncToDisk(QFileInfo(final).path());
    l.trace(this) << signature << "re-encrypted copy in place" << entry;
    if (!inPlace) {
        // The source's re-encrypted copy is safely in "files_".
        QFile::remove(source);
        l.trace(this) << signature << "old copy removed" << entry;
    }
}

bool MigrationWorker::copyEncrypted(const QString& source, const QString& written)
{
    const QString signature = QStringLiteral("void MigrationWorker::encryptFiles(const QStringList &)");
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice in(source, keeper->prevPassword(), keeper->prevSalt());
    if (!in.open(QIODevice::ReadOnly)) {
        l.warn(this) << signature << "Cannot open plain file " << source;
        return false;
    }
    CryptFileDevice out(written, keeper->cipherPassword(), keeper->cipherSalt());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        l.error(this) << signature << "Cannot open cipher file " << written;
        return false;
    }
    l.trace(this) << signature << "copying" << source;
    bool ok = true;
    while (ok && !in.atEnd()) {
        // A copy cut off is removed: the file stays as it was.
        if (stopRequested()) {
            return false;
        }
        const QByteArray block = in.read(kBlockSize);
        ok = !block.isEmpty() && out.write(block) == block.size();
    }
    out.close();
    ok = ok && !out.hasWriteError() && FileUtils::syncToDisk(written);
    if (!ok) {
        l.error(this) << signature << "Cannot copy" << source;
        return false;
    }
    l.trace(this) << signature << "re-encrypted copy written" << written;
    return true;
}
