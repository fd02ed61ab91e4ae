#pragma once

#include <QObject>
#include <QString>

// Common base of the POP3 and SMTP session managers.
class ProtocolManager : public QObject
{
    Q_OBJECT

public:
    enum ConnectionType : int { Plain = 0, SslTls = 1, StartTls = 2 };
    Q_ENUM(ConnectionType)

    enum ProtocolError : int {
        NoError = 0,
        InternalError = 1,
        ConnectionError = 2,
        SslError = 3,
        AuthError = 4,
        CommandAborted = 5,
        CommandTimedOut = 6,
        CommandFailed = 7,
    };
    Q_ENUM(ProtocolError)

    explicit ProtocolManager(int profileId, QObject* parent = nullptr);

    int profileId() const { return m_profileId; }

    // The user text of an error code; empty for a value outside the enumeration.
    static QString errorText(ProtocolManager::ProtocolError error);
    // Registers ProtocolError for queued connections; every constructor calls it.
    static void registerMetaTypes();

public slots:
    virtual void start() { }

private:
    int m_profileId;
};
