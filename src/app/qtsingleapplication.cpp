/*
 * Ties the application object to an InstancePeer, which does the locking and the messaging. Both
 * constructors go through sysInit(), and most other methods forward to the peer it creates. An
 * incoming message is re-emitted as messageReceived(), which activateWindow() may be connected to.
 */
#include "app/qtsingleapplication.h"

#include <QWidget>

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool gui)
    : QApplication(argc, argv, gui)
{
    sysInit(QString());
}

QtSingleApplication::QtSingleApplication(const QString& appId, int& argc, char** argv)
    : QApplication(argc, argv)
{
    sysInit(appId);
}

QtSingleApplication::~QtSingleApplication() = default;

// Runs in the constructor bodies because applicationFilePath() needs the QApplication base to
// exist; an empty id selects the one derived from that path.
void QtSingleApplication::sysInit(const QString& appId)
{
    m_activationWindow = nullptr;
    m_peer = new InstancePeer(appId.isEmpty() ? InstancePeer::defaultId(applicationFilePath()) : appId, this);
    // The peer may already be listening, but it accepts connections from the event loop, so no
    // message is missed before this.
    connect(m_peer, &InstancePeer::messageReceived, this, &QtSingleApplication::messageReceived);
    // Nothing would answer the messages once the loop has ended.
    connect(this, &QCoreApplication::aboutToQuit, m_peer, &InstancePeer::stopListening);
    setupDockClickHandler();
}

bool QtSingleApplication::isRunning() const
{
    return m_peer->isClient();
}

bool QtSingleApplication::takeOver()
{
    return m_peer->takeOver();
}

InstancePeer::HandOver QtSingleApplication::handOver(const QString& message, int timeout)
{
    return m_peer->handOver(message, timeout);
}

QString QtSingleApplication::id() const
{
    return m_peer->id();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    return m_peer->sendMessage(message, timeout);
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    m_activationWindow = window;
    if (activateOnMessage) {
        // The unique connection keeps repeated calls from activating the window several times per
        // message.
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow,
            Qt::UniqueConnection);
    } else {
        disconnect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
    }
}

QWidget* QtSingleApplication::activationWindow() const
{
    return m_activationWindow;
}

void QtSingleApplication::activateWindow()
{
    // The QPointer turns null when the window is destroyed.
    if (!m_activationWindow) {
        return;
    }
    // Clears only the minimized bit, so a maximized window comes back maximized.
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->raise();
    m_activationWindow->activateWindow();
}

void QtSingleApplication::onClickOnDock()
{
    emit dockClicked();
}

void setupDockClickHandler()
{
    // No dock on this platform: nothing to install.
}
