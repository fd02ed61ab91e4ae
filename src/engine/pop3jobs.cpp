/*
 * Holds the steps shared by workers that run POP3 jobs: choosing the accounts, building a
 * configured job for one of them, forgetting it when it ends and cancelling bus subscriptions.
 * Callers keep their jobs in a map by account id, which release() searches by the job's own
 * profileId(). Nothing here starts a job.
 */
#include "engine/pop3jobs.h"

#include "database/dbmanager.h"
#include "share/bus/subscriptionmanager.h"
#include "share/tools/log/logger.h"

static Log::Logger l("Pop3Jobs");

namespace Pop3Jobs {

Pop3ProtocolManager* create(DbManager* db, int profileId, Pop3ProtocolManager::Pop3ProtocolCommand command,
    int timeoutLimit, const QString& signature)
{
    bool ok = false;
    const ConnectionSettings settings = db->connectionSettings(profileId, ConnectionSettings::Incoming, &ok);
    if (!ok || !settings.isValid()) {
        l.error(nullptr) << signature << "Cannot get settings for profile" << profileId;
        return nullptr;
    }
    auto* job = new Pop3ProtocolManager(profileId);
    job->setHost(settings.host());
    job->setPort(settings.port());
    job->setLogin(settings.username());
    job->setPassword(settings.password());
    // The value is carried over by number, so both types must keep matching numbers.
    job->setConnectionType(static_cast<ProtocolManager::ConnectionType>(settings.type()));
    job->setCommand(command);
    job->setTimeoutLimit(timeoutLimit);
    return job;
}

bool release(QObject* sender, QMap<int, Pop3ProtocolManager*>* jobs)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender);
    if (!job) {
        return false;
    }
    // Both end signals may come: the second finds no entry, and a second
    // deleteLater() is harmless.
    if (jobs->value(job->profileId()) == job) {
        // Reached only when the map holds this very job: a newer one recorded for the same account
        // stays when an older one reports late.
        jobs->remove(job->profileId());
    }
    // Deferred, because the sender may still be inside the signal that led here.
    job->deleteLater();
    return true;
}

QList<Profile> accounts(DbManager* db, int profileId, const QString& signature, bool* ok)
{
    if (profileId == 0) {
        const QList<Profile> profiles = db->profilesList(ok);
        if (!*ok) {
            l.error(nullptr) << signature << "Cannot get profiles list";
        }
        return profiles;
    }
    const Profile profile = db->profile(profileId, ok);
    if (!*ok) {
        l.error(nullptr) << signature << "Cannot get profile" << profileId;
        return {};
    }
    // An account that is gone is no failure: the list is empty while ok stays true.
    return profile.isValid() ? QList<Profile> { profile } : QList<Profile>();
}

void unsubscribe(QList<SubscriptionManager*>* subscriptions)
{
    for (SubscriptionManager* subscription : qAsConst(*subscriptions)) {
        subscription->unsubscribe();
    }
    subscriptions->clear();
}

} // namespace Pop3Jobs
