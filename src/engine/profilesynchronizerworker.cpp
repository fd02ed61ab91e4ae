/*
 * Refreshes account holders' names through an asynchronous round trip. Either timer leads to
 * syncProfiles(), which sends the registry one request per matching active account; each answer
 * comes back by signal to updateProfileName(), which compares it with the stored profile, saves a
 * difference and publishes it on the bus. The first pass is armed by the constructor, while the
 * repeating timer runs only between start() and stop().
 */
#include "engine/profilesynchronizerworker.h"

#include "accounttypeutils.h"
#include "database/dbmanager.h"
#include "registrymanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/profileupdatedevent.h"
#include "share/tools/log/logger.h"

static Log::Logger l("ProfileSinchronizerWorker");

ProfileSynchronizerWorker::ProfileSynchronizerWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager())
    , m_registry(new RegistryManager(this))
{
    connect(m_registry, &RegistryManager::requestAccountNameFinished, this,
        &ProfileSynchronizerWorker::updateProfileName);
    connect(&m_timer, &QTimer::timeout, this, &ProfileSynchronizerWorker::onTimerEvent);
    m_firstRun.setSingleShot(true);
    connect(&m_firstRun, &QTimer::timeout, this, &ProfileSynchronizerWorker::onTimerEvent);
    m_firstRun.start(kFirstDelay);
}

// The database manager has no QObject parent and is deleted by hand; the registry manager is a
// child, which the base class destroys afterwards.
ProfileSynchronizerWorker::~ProfileSynchronizerWorker()
{
    stop();
    delete m_db;
}

void ProfileSynchronizerWorker::setFirstDelay(int msec)
{
    // Once the first run has fired its timer is inactive, so a late call changes nothing and
    // cannot cause a second early pass.
    if (m_firstRun.isActive()) {
        m_firstRun.start(msec);
    }
}

// Kept for the next start() when the timer is stopped. A running timer begins its period anew: a
// call 50 minutes into an hour with 3600000 puts the next pass a full hour away.
void ProfileSynchronizerWorker::setInterval(int msec)
{
    m_interval = msec;
    if (m_timer.isActive()) {
        m_timer.start(msec);
    }
}

void ProfileSynchronizerWorker::start()
{
    m_timer.start(m_interval);
}

void ProfileSynchronizerWorker::stop()
{
    // The first run armed at construction is not affected.
    m_timer.stop();
}

void ProfileSynchronizerWorker::onTimerEvent()
{
    syncProfiles();
}

void ProfileSynchronizerWorker::syncProfiles()
{
    bool ok = false;
    const QList<Profile> profiles = m_db->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "void ProfileSynchronizerWorker::syncProfiles()"
                      << "Cannot get active profiles list from db";
        return;
    }
    for (const Profile& profile : profiles) {
        // May ask the registry for the account type once, synchronously.
        if (isBrevantMobileAccount(profile.email())) {
            m_registry->requestAccountName(profile.email());
        }
    }
}

void ProfileSynchronizerWorker::updateProfileName(
    const QString& firstName, const QString& lastName, const QString& email)
{
    bool ok = false;
    // The answer identifies its account by address alone, so the profile is read again here, which
    // also picks up changes made since the request.
    Profile profile = m_db->profileByEmail(email, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "void ProfileSynchronizerWorker::updateProfileName(const QString &, const QString &, const "
                         "QString &)"
                      << "Cannot get profile by email: " << email;
        return;
    }
    // Without this check every pass would write to the database and publish an event for each
    // answer, changed or not.
    if (profile.firstName() == firstName && profile.lastName() == lastName) {
        return;
    }
    profile.setFirstName(firstName);
    profile.setLastName(lastName);
    if (!m_db->editProfile(profile)) {
        l.error(this) << "void ProfileSynchronizerWorker::updateProfileName(const QString &, const QString &, const "
                         "QString &)"
                      << "Cannot edit profile" << profile.id();
    }
    ProfileUpdatedEvent event;
    event.setProfile(profile);
    EventBus::instance()->publish(event);
}
