#include "ui/settings/connectiontest.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"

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
        if (m_owed == 0) {
            connect(manager, &Manager::connectionChecked, this, &ConnectionTestRunner::onConnectionChecked,
                Qt::UniqueConnection);
            // Nothing owed by an engine that is gone.
            disconnect(m_engineGone);
            m_engineGone = connect(manager, &QObject::destroyed, this, [this] { m_owed = 0; });
        }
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
    void onConnectionChecked(ConnectionSettings::Direction, ProtocolManager::ProtocolError error)
    {
        if (m_owed > 0 && --m_owed == 0) {
            disconnect(Manager::instance(), &Manager::connectionChecked, this,
                &ConnectionTestRunner::onConnectionChecked);
        }
        if (!m_active) {
            // Owed to a test that went away.
            l.debug(this) << "answer dropped, still owed:" << m_owed;
            next();
            return;
        }
        m_active->answer(error);
    }

    void next()
    {
        if (m_active || m_owed > 0 || m_queue.isEmpty()) {
            return;
        }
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
    m_incoming.setDirection(ConnectionSettings::Incoming);
    m_outgoing.setDirection(ConnectionSettings::Outgoing);
    m_step = Queued;
    ConnectionTestRunner::instance()->enqueue(this);
    return true;
}

void ConnectionTest::begin()
{
    m_step = TestingIncoming;
    if (m_busyParent) {
        m_busy = new QProgressDialog(m_busyParent);
        m_busy->setLabelText(tr("Check incoming connection..."));
        m_busy->setRange(0, 0);
        m_busy->setWindowModality(Qt::WindowModal);
        m_busy->setWindowFlags(m_busy->windowFlags() & ~Qt::WindowCloseButtonHint);
        m_busy->setCancelButton(nullptr);
        m_busy->show();
    }
    ConnectionTestRunner::instance()->ask(m_incoming);
}

void ConnectionTest::answer(ProtocolManager::ProtocolError error)
{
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
    finish();
    if (error == ProtocolManager::NoError) {
        emit passed();
    } else {
        emit failed(direction, error);
    }
}

void ConnectionTest::finish()
{
    m_step = Idle;
    if (m_busy) {
        m_busy->close();
        m_busy->deleteLater();
        m_busy = nullptr;
    }
    ConnectionTestRunner::instance()->done(this);
}
