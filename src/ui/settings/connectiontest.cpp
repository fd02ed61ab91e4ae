/*
 * Checks a pair of mail logins through the engine, one request at a time for the whole process.
 * start() puts a test in the shared runner's queue, and the runner calls begin() when its turn
 * comes. Engine answers arrive at the runner, which passes them to the active test's answer();
 * that asks for the second server or ends the test with a signal. The runner's m_active and m_owed
 * decide when the next test may begin.
 */
#include "ui/settings/connectiontest.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/common/backgroundcall.h"

#include <QList>
#include <QProgressDialog>

static Log::Logger l("ConnectionTest");

// Runs the queued tests one after the other and hands each engine answer to the test that is
// waiting for it. An answer owed to a test that went away is dropped, so it cannot be taken
// for the next test's.
class ConnectionTestRunner : public QObject
{
public:
    static ConnectionTestRunner* instance()
    {
        static ConnectionTestRunner runner;
        return &runner;
    }

    void enqueue(ConnectionTest* test)
    {
        m_queue.append(test);
        next();
    }

    void remove(ConnectionTest* test)
    {
        if (m_active == test) {
            m_active = nullptr;
        }
        m_queue.removeAll(test);
        next();
    }

    void ask(const ConnectionSettings& settings)
    {
        Manager* manager = Manager::instance();
        // The runner listens just while answers are owed, so it connects at the first request and
        // onConnectionChecked() disconnects at the last answer.
        if (m_owed == 0) {
            connect(manager, &Manager::connectionChecked, this, &ConnectionTestRunner::onConnectionChecked,
                Qt::UniqueConnection);
            // Nothing owed by an engine that is gone.
            disconnect(m_engineGone);
            m_engineGone = connect(manager, &QObject::destroyed, this, [this] { m_owed = 0; });
        }
        // Counted before the call: an answer that came during checkConnection() would otherwise
        // find 0, and the later increment would block next().
        ++m_owed;
        manager->checkConnection(settings);
    }

    // The active test ended: the next one starts once this result has been handled.
    void done(ConnectionTest* test)
    {
        if (m_active == test) {
            m_active = nullptr;
        }
        QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
    }

private:
    void onConnectionChecked(
        ConnectionSettings::Direction, ProtocolManager::ProtocolError error, const QString& errorMessage)
    {
        // Counted down before the answer is handed on, because answer() may call ask() for the
        // outgoing server, and that must find 0 to connect again.
        if (m_owed > 0 && --m_owed == 0) {
            disconnect(Manager::instance(), &Manager::connectionChecked, this,
                &ConnectionTestRunner::onConnectionChecked);
        }
        if (!m_active) {
            // Owed to a test that went away.
            l.debug(this) << "answer dropped, still owed:" << m_owed;
            // If test A is cancelled with one answer owed, a queued test B waits. A's answer
            // brings the count to 0 and B starts here.
            next();
            return;
        }
        m_active->answer(error, errorMessage);
    }

    void next()
    {
        if (m_active || m_owed > 0 || m_queue.isEmpty()) {
            return;
        }
        // Made active before begin(), which sends a request whose answer needs an owner.
        m_active = m_queue.takeFirst();
        m_active->begin();
    }

    QList<ConnectionTest*> m_queue;
    ConnectionTest* m_active = nullptr;
    int m_owed = 0;
    QMetaObject::Connection m_engineGone;
};

ConnectionTest::ConnectionTest(QObject* parent)
    : QObject(parent)
{
}

ConnectionTest::~ConnectionTest()
{
    // The runner holds plain pointers, so a test that is queued or active must be taken out before
    // it is destroyed.
    if (m_step != Idle) {
        ConnectionTestRunner::instance()->remove(this);
    }
    delete m_busy.data();
}

bool ConnectionTest::start(const ConnectionSettings& incoming, const ConnectionSettings& outgoing)
{
    if (m_step != Idle) {
        return false;
    }
    m_incoming = incoming;
    m_outgoing = outgoing;
    // failureText() chooses between the incoming and outgoing wording by this field, so it is set
    // whatever the caller passed.
    m_incoming.setDirection(ConnectionSettings::Incoming);
    m_outgoing.setDirection(ConnectionSettings::Outgoing);
    // Set before enqueue(), which may call begin() at once; setting it afterwards would overwrite
    // TestingIncoming.
    m_step = Queued;
    ConnectionTestRunner::instance()->enqueue(this);
    return true;
}

void ConnectionTest::begin()
{
    m_step = TestingIncoming;
    if (m_busyParent) {
        // Its Cancel deletes the dialog itself.
        m_busy = showBusyDialog(m_busyParent, tr("Check incoming connection..."), [this] {
            // Cleared first so that the delete in cancel() does not touch the dialog again.
            m_busy = nullptr;
            cancel();
        });
    }
    ConnectionTestRunner::instance()->ask(m_incoming);
}

void ConnectionTest::answer(ProtocolManager::ProtocolError error, const QString& errorMessage)
{
    // Read before finish(), which resets m_step to Idle.
    const ConnectionSettings::Direction direction =
        m_step == TestingIncoming ? ConnectionSettings::Incoming : ConnectionSettings::Outgoing;
    if (error == ProtocolManager::NoError && m_step == TestingIncoming) {
        m_step = TestingOutgoing;
        if (m_busy) {
            m_busy->setLabelText(tr("Check outgoing connection..."));
        }
        ConnectionTestRunner::instance()->ask(m_outgoing);
        return;
    }
    // Ends the test before the signals, so a slot finds isRunning() false and may call start()
    // again.
    finish();
    if (error == ProtocolManager::NoError) {
        m_failureText.clear();
        emit passed();
    } else {
        // The test's own account (the server's reply, say) tells more than the code.
        m_failureText = errorMessage.isEmpty()
            ? failureText(direction == ConnectionSettings::Incoming ? m_incoming : m_outgoing, error)
            : errorMessage;
        emit failed(direction, error);
    }
}

QString ConnectionTest::failureText(const ConnectionSettings& tried, ProtocolManager::ProtocolError error)
{
    const bool incoming = tried.direction() == ConnectionSettings::Incoming;
    const QString server
        = incoming ? tr("The incoming server %1").arg(tried.host()) : tr("The outgoing server %1").arg(tried.host());
    switch (error) {
    case ProtocolManager::AuthError:
        // Both values are filled in by one arg() call, so a "%2" inside the server text is not
        // taken for a placeholder.
        return tr("%1 refused the login of \"%2\". Check the user name and the password.")
            .arg(server, tried.username());
    case ProtocolManager::ConnectionError:
        return tr("%1 could not be reached on port %2. Check the server name and the port, and that this "
                  "computer is online.")
            .arg(server)
            .arg(tried.port());
    case ProtocolManager::SslError:
        return tr("%1 did not complete a secure connection on port %2. Check the connection security "
                  "(SSL/TLS or STARTTLS) and the port.")
            .arg(server)
            .arg(tried.port());
    case ProtocolManager::CommandTimedOut:
        return tr("%1 did not answer in time. Check the server name and the port, or try again later.").arg(server);
    case ProtocolManager::CommandAborted:
    case ProtocolManager::CommandFailed:
        return tr("%1 ended the test with an error. Try again later, or ask your mail provider.").arg(server);
    case ProtocolManager::InternalError:
    case ProtocolManager::NoError:
        break;
    }
    return tr("The test could not be run. Try again.");
}

void ConnectionTest::finish()
{
    m_step = Idle;
    closeBusyDialog(m_busy);
    m_busy = nullptr;
    ConnectionTestRunner::instance()->done(this);
}

void ConnectionTest::cancel()
{
    if (m_step == Idle) {
        return;
    }
    l.debug(this) << "test cancelled";
    // A queued test has not asked the engine anything yet, so there is no connection to stop.
    if (m_step != Queued) {
        // Its connection closes now; the engine still answers, and the answer is dropped.
        Manager::instance()->stopConnectionChecks();
    }
    m_step = Idle;
    m_failureText.clear();
    delete m_busy.data();
    // The next queued test starts from here if nothing is owed, otherwise when the last owed
    // answer arrives.
    ConnectionTestRunner::instance()->remove(this);
    emit cancelled();
}
