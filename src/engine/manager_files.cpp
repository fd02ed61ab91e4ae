#include "engine/manager.h"

#include "accounttypeutils.h"
#include "engine/accountremovals.h"
#include "engine/callerdb.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/keystore/keystore.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <functional>

static Log::Logger l("Manager");

namespace {
const qint64 kCopyBlockSize = 819200;

std::atomic<Manager::RemovalHook> g_removalHook { nullptr };

// The removal's thread is asked to stop (a quit): the removal ends at its next step, recorded.
bool cutOff()
{
    return QThread::currentThread()->isInterruptionRequested();
}
} // namespace

void Manager::setRemovalHook(RemovalHook hook)
{
    g_removalHook = hook;
}

bool Manager::removeProfile(int profileId)
{
    CallerDb db(this, m_db);
    bool ok = false;
    const Profile account = db->profile(profileId, &ok);
    if (!ok || !account.isValid()) {
        l.error(this) << "bool Manager::removeProfile(int)"
                      << "can't get profile from db with id: " << profileId;
        return false;
    }
    // Recorded before anything of it goes: a removal cut off is found and finished by the next
    // start. Without the record nothing is removed, so that no half account can be left.
    if (!db->addProfileRemoval(profileId)) {
        l.error(this) << "bool Manager::removeProfile(int)"
                      << "can't record the removal of profile with id: " << profileId;
        return false;
    }
    stopAccountWork(db.get(), account);
    // The messages its fetch handed to the store are stored or dropped, and the account's other
    // work has ended, before anything of the account is listed; nothing of it is fetched,
    // imported or stored while its rows and files go.
    const bool ready = AccountRemovals::begin(profileId);
    const QScopeGuard removed([profileId] { AccountRemovals::end(profileId); });

    // Each step runs whatever the ones before it returned; only the account row decides. A stop
    // of this thread cuts the removal between its steps.
    const QList<std::function<void()>> steps {
        [&] { removeAttachmentFiles(db.get(), profileId); },
        [&] { removeMimeFiles(db.get(), profileId); },
        [&] {
            removeProfileFiles(profileId);
            if (const RemovalHook hook = g_removalHook) {
                hook(profileId);
            }
        },
        [&] { removeAccountKeys(db.get(), account); },
        [&] { db->removeUuidByProfileId(profileId); },
        [&] { db->removeOtherSettings(profileId); },
        [&] { db->removeEmailByProfileId(profileId); },
        [&] { db->removeCustomFolderByProfileId(profileId); },
        [&] { db->removeRecipientByProfileId(profileId); },
        [&] { db->removeConnectionSettingsByProfileId(profileId); },
    };
    const auto cut = [this, profileId] {
        l.info(this) << "The removal of profile" << profileId << "is cut off; the next start finishes it";
        return false;
    };
    for (const std::function<void()>& step : steps) {
        if (!ready || cutOff()) {
            return cut();
        }
        step();
    }
    if (cutOff()) {
        return cut();
    }
    if (!db->removeProfileById(profileId)) {
        l.error(this) << "bool Manager::removeProfile(int)"
                      << "Failed to remove profile with id: " << profileId;
        return false;
    }
    // Queued to the GUI thread, where the access table lives.
    emit disconnectFromHbam(account.email());
    return true;
}

void Manager::stopAccountWork(DbManager* db, const Profile& account)
{
    EventBus* bus = EventBus::instance();
    StopMessageReceivedEvent stopReceiving;
    stopReceiving.setProfileId(account.id());
    bus->publish(stopReceiving);

    StopMessageSentEvent stopSending;
    stopSending.setProfileId(account.id());
    QList<int> outbox;
    for (const Email& message : db->emailsList(account.id(), Outbox)) {
        outbox << message.id();
    }
    stopSending.setEmailIdList(outbox);
    bus->publish(stopSending);

    StopMessageDecryptedEvent stopDecrypting;
    stopDecrypting.setProfileId(account.id());
    bus->publish(stopDecrypting);

    removeCachedAccountType(account.email());
}

bool Manager::removeAttachmentFiles(DbManager* db, int profileId)
{
    bool ok = false;
    const QList<int> messages = db->emailIds(profileId, &ok);
    if (!ok) {
        l.error(this) << "bool Manager::removeAttachmentFiles(int)"
                      << "can't get emails list from db with profile id: " << profileId;
        return false;
    }
    for (int message : messages) {
        if (cutOff()) {
            return false;
        }
        const QList<Attachment> attachments = db->attachmentsList(message, &ok);
        if (!ok) {
            l.error(this) << "bool Manager::removeAttachmentFiles(int)"
                          << "can't get attachments list from db with profile id: " << profileId;
            return false;
        }
        for (const Attachment& attachment : attachments) {
            // Empty for a path that is not a stored-file path: nothing outside the tree is touched.
            const QString path = getAttachmentAbsolutePath(attachment.relativeFilePath());
            if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path)) {
                l.error(this) << "bool Manager::removeAttachmentFiles(int)"
                              << "cannot remove attachment file with path: " << path;
            }
        }
    }
    return true;
}

bool Manager::removeMimeFiles(DbManager* db, int profileId)
{
    bool ok = false;
    const QList<Uuid> uuids = db->decryptFailedUuidsList(profileId, &ok);
    if (!ok) {
        l.error(this) << "bool Manager::removeMimeFiles(int)"
                      << "can't get uuids list from db with profile id: " << profileId;
        return false;
    }
    for (const Uuid& uuid : uuids) {
        const QString name = uuid.mimeFile();
        // A kept file lies in the account's folder itself; any other name is not ours to remove.
        if (name.isEmpty() || QFileInfo(name).fileName() != name) {
            continue;
        }
        const QString path = getProfileDataDirPath(profileId) + name;
        if (QFile::exists(path) && !QFile::remove(path)) {
            l.error(this) << "bool Manager::removeMimeFiles(int)"
                          << "can't remove mime file with path: " << path;
        }
    }
    return true;
}

bool Manager::removeProfileFiles(int profileId)
{
    return FileUtils::removeDir(getProfileDataDirPath(profileId));
}

bool Manager::removeAccountKeys(DbManager* db, const Profile& account)
{
    // Another account of the same address shares the file.
    bool ok = false;
    const QString name = KeyStore::normalizeUserName(account.email());
    for (const Profile& other : db->profilesList(&ok)) {
        if (other.id() != account.id() && KeyStore::normalizeUserName(other.email()) == name) {
            return true;
        }
    }
    if (!ok) {
        l.error(this) << "bool Manager::removeAccountKeys(DbManager*, const Profile&)"
                      << "can't list the accounts; the keys of profile" << account.id() << "stay";
        return false;
    }
    return KeyStore::deleteKeysOf(account.email());
}

QString Manager::copyFiles(const QString& source, bool* ok)
{
    const QString destination = newAttachmentPath();
    copyFiles(source, destination, ok);
    return destination;
}

void Manager::copyFiles(const QString& source, const QString& destination, bool* ok)
{
    const QByteArray password = PasswordKeeper::instance()->cipherPassword();
    const QByteArray salt = PasswordKeeper::instance()->cipherSalt();

    // A stored file of this installation (or any file while stored files are plain) is copied as it is.
    CryptFileDevice stored(source, password, salt);
    if (stored.open(QIODevice::ReadOnly)) {
        stored.close();
        const bool copied = QFile::copy(source, destination);
        if (copied) {
            // Stored files are the user's alone, whatever the source's mode was.
            QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        setOk(ok, copied);
        return;
    }

    QFile plain(source);
    if (!plain.open(QIODevice::ReadOnly)) {
        l.error(nullptr) << "void Manager::copyFiles(const QString &, const QString &, bool *)"
                      << "cannot open file with plain mode " << source;
        setOk(ok, false);
        return;
    }
    CryptFileDevice encrypted(destination, password, salt);
    if (!encrypted.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        plain.close();
        l.error(nullptr) << "void Manager::copyFiles(const QString &, const QString &, bool *)"
                      << "cannot open encrypted file with encrypted mode " << destination;
        setOk(ok, false);
        return;
    }
    bool copied = true;
    while (copied && !plain.atEnd()) {
        const QByteArray block = plain.read(kCopyBlockSize);
        copied = !block.isEmpty() && encrypted.write(block) == block.size();
    }
    plain.close();
    encrypted.close();
    // A short read or a failed write, also the last one at close(), leaves no half file behind.
    if (!copied || encrypted.hasWriteError()) {
        l.error(nullptr) << "void Manager::copyFiles(const QString &, const QString &, bool *)"
                      << "cannot copy into encrypted file " << destination;
        QFile::remove(destination);
        copied = false;
    }
    setOk(ok, copied);
}
