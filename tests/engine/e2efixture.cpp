/*
 * Runs the engine inside the test process and turns its signals into blocking calls that return a
 * result. The constructor points the per-user paths at a temporary folder, start() prepares the
 * password, log and registry before it creates the Manager, and accounts are then added through
 * that Manager. fetch() and send() listen on the account's Progress record, request the work and
 * wait until their lambdas have seen the outcome. Both use m_manager without a null check, so
 * start() must have succeeded first.
 */
#include "e2efixture.h"

#include "configurelog.h"
#include "engine/manager.h"
#include "fakeregistrysetup.h"
#include "progress.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/appender.h"
#include "trywait.h"
#include "utils.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

namespace EngineTest {

const QByteArray E2eFixture::kAppPassword = "application password 7";

E2eFixture::E2eFixture()
    : m_home(new QTemporaryDir())
{
    // Paths are read from the environment on every use: set before the first one.
    const QString root = m_home->path();
    QDir().mkpath(root + QStringLiteral("/data"));
    QDir().mkpath(root + QStringLiteral("/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
}

E2eFixture::~E2eFixture()
{
    // Runs before the members are destroyed, so the engine is gone while its registry and
    // temporary folder still exist.
    stop();
}

bool E2eFixture::start(QString* error, int msec)
{
    auto fail = [error](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    if (!m_home->isValid()) {
        return fail(QStringLiteral("no temporary per-user folder"));
    }
    if (m_manager) {
        return true;
    }
    // A path outside the temporary folder stops the start here, before the password checker or any
    // log is written there.
    if (!brevantDataDirPath().startsWith(m_home->path())) {
        return fail(QStringLiteral("the per-user folder was read before the fixture was made"));
    }
    PasswordKeeper::instance()->setUserPassword(kAppPassword);
    if (!PasswordKeeper::createPasswordChecker(kAppPassword)) {
        return fail(QStringLiteral("cannot write the password checker"));
    }
    // The engine's log goes to its files, as in the application.
    configureLog();
    Log::appender()->installHandler();
    // A non-zero port means the registry already runs, so a start after stop() keeps using it.
    if (m_registry.port() == 0 && !useFakeRegistry(m_registry)) {
        return fail(QStringLiteral("the fake registry did not start"));
    }
    m_manager = Manager::instance();
    QSignalSpy started(m_manager, &Manager::started);
    if (!started.wait(msec)) {
        return fail(QStringLiteral("the engine did not start"));
    }
    return true;
}

void E2eFixture::stop()
{
    delete m_manager;
    // Deleting null does nothing, so with the pointer cleared stop() can run again, as it does
    // from the destructor after an explicit call.
    m_manager = nullptr;
}

QString E2eFixture::appFolder() const
{
    // The ".." stays in the returned path, since absoluteFilePath() does not resolve it.
    return QDir(brevantDataDirPath()).absoluteFilePath(QStringLiteral(".."));
}

QStringList E2eFixture::allFiles() const
{
    QStringList files;
    for (const QString& root : { m_home->path(), QDir::currentPath() }) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
    }
    return files;
}

// `profile` is a local copy; its id is read back after addProfile() and put into each server row
// before that row is added.
int E2eFixture::addAccount(Profile profile, QList<ConnectionSettings> servers)
{
    if (!m_manager || !m_manager->addProfile(&profile)) {
        return 0;
    }
    for (ConnectionSettings& server : servers) {
        server.setProfileId(profile.id());
        if (!m_manager->addConnectionSettings(&server)) {
            return 0;
        }
    }
    return profile.id();
}

int E2eFixture::addExternalAccount(const QString& email, quint16 pop3Port, const QString& pop3User,
    const QString& pop3Password, quint16 smtpPort, const QString& smtpUser, const QString& smtpPassword,
    ConnectionSettings::ConnectionType smtpType)
{
    const QString host = QStringLiteral("127.0.0.1");
    Profile profile(email, QStringLiteral("Ann"), QStringLiteral("Lee"), email, false, true, 0, 0, 2);
    // The account id 0 is a placeholder that addAccount() replaces.
    QList<ConnectionSettings> servers { ConnectionSettings(0, ConnectionSettings::Pop3,
        ConnectionSettings::Incoming, host, pop3Port, pop3User, pop3Password, ConnectionSettings::Plain) };
    if (smtpPort != 0) {
        servers << ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, host, smtpPort,
            smtpUser, smtpPassword, smtpType);
    }
    return addAccount(profile, servers);
}

// Id 0 marks the end of the session, other ids are stored messages, and they may come in either
// order. With `expected` 2 and the signals 5, 0, 6, the wait goes on past the 0 and ends at 6. An
// error text is collected but does not end the wait, and after a time-out `stored` still gets the
// ids seen so far.
bool E2eFixture::fetch(int profileId, int expected, QList<int>* stored, QStringList* errors, int msec)
{
    Progress* record = m_manager->profileProgress(profileId);
    bool ended = false;
    QList<int> ids;
    QMetaObject::Connection onEnd
        = QObject::connect(record, &Progress::incomingFinished, [&ended, &ids](int emailId) {
              if (emailId == 0) {
                  ended = true;
              } else {
                  ids << emailId;
              }
          });
    QMetaObject::Connection onError
        = QObject::connect(record, &Progress::incomingError, [errors](int, const QString& text) {
              if (errors) {
                  *errors << text;
              }
          });
    m_manager->updateMailbox(profileId);
    const bool done = TryWait::until([&] { return ended && ids.size() >= expected; }, msec);
    // The lambdas hold references to this call's locals, so they must be disconnected before it
    // returns.
    QObject::disconnect(onEnd);
    QObject::disconnect(onError);
    if (stored) {
        *stored = ids;
    }
    return done;
}

bool E2eFixture::send(int profileId, int emailId, int msec, QString* error)
{
    Progress* record = m_manager->profileProgress(profileId);
    bool sent = false;
    bool failed = false;
    QMetaObject::Connection onSent = QObject::connect(record, &Progress::outgoingFinished, [&sent, emailId](int id) {
        // Once set, the flag stays set when reports for other messages follow.
        sent = sent || id == emailId;
    });
    QMetaObject::Connection onError
        = QObject::connect(record, &Progress::outgoingError, [&failed, error, emailId](int id, const QString& text) {
              if (id == emailId) {
                  failed = true;
                  if (error) {
                      *error = text;
                  }
              }
          });
    // Requested only after both connections exist, so that an early report is not missed.
    m_manager->sendMessage(profileId, emailId);
    if (!TryWait::until([&] { return sent || failed; }, msec) && error) {
        *error = QStringLiteral("no report in time");
    }
    QObject::disconnect(onSent);
    QObject::disconnect(onError);
    // An error report outweighs a sent report for the same message; after a time-out both flags
    // are false, which also gives false.
    return sent && !failed;
}

} // namespace EngineTest
