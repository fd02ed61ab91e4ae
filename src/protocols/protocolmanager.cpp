#include "protocols/protocolmanager.h"

#include <QMetaType>

ProtocolManager::ProtocolManager(int profileId, QObject* parent)
    : QObject(parent)
    , m_profileId(profileId)
{
    registerMetaTypes();
}

void ProtocolManager::registerMetaTypes()
{
    qRegisterMetaType<ProtocolManager::ProtocolError>("ProtocolManager::ProtocolError");
}

QString ProtocolManager::errorText(ProtocolManager::ProtocolError error)
{
    switch (error) {
    case NoError:
        return tr("No error");
    case InternalError:
        return tr("Internal error occurred");
    case ConnectionError:
        return tr("Connection error occurred - check server name, port and security type. Also check your internet "
                  "connection. ");
    case SslError:
        return tr("Ssl handshake error occurred");
    case AuthError:
        return tr("User authentication error occurred - check login and password");
    case CommandAborted:
        return tr("Mail server abort command");
    case CommandTimedOut:
        return tr("Mail server abort command timed out");
    case CommandFailed:
        return tr("Command failed on server side");
    }
    return QString();
}
