#pragma once

#include "fakehomebridge.h"
#include "fakerelayserver.h"
#include "homebridgedescription.h"
#include "loopbackpair.h"
#include "share/new_relay/sessionmanager.h"
#include "testpki.h"
#include "trywait.h"

#include <QSignalSpy>
#include <QVariantMap>

// A mobile member's home bridge reachable only through a relay: its LAN route hits a closed
// port and its internet route a relay server that refuses the home bridge's service.
struct MobileBridge
{
    FakeRelayServer relay;
    FakeRelayServer refusing;
    FakeHomeBridge bridge;

    bool start(const TestPki::Identity& identity)
    {
        if (!relay.start() || !refusing.start() || !bridge.start()
            || !bridge.startPmtp(identity.certificate, identity.key)) {
            return false;
        }
        QSignalSpy up(bridge.sessionManager(), &Relay::SessionManager::connected);
        bridge.connectToRelay(relay.port());
        return up.wait(kTryWaitMs);
    }

    // The registry's HOMEBRIDGE_FIND answer for this home bridge.
    QString reply(const TestPki::Identity& identity)
    {
        const QString local = QStringLiteral("127.0.0.1");
        const QVariantMap info { { "Certificate", certificateText(identity.certificate) }, { "ExternalIP", local },
            { "LocalIP", local }, { "Addressable", true },
            { "Relay2",
                QVariantMap { { "Address", local }, { "Port", relay.port() },
                    { "SessionID", QString::number(bridge.sessionId()) } } } };
        const QVariantMap relayServer { { "LocalPort", closedLocalPort() }, { "ExternalPort", refusing.port() },
            { "Version", 2 } };
        return homeBridgeFindReply(
            homeBridgeJson(info, { { "RelayServer", relayServer } }), "DEVICE_TYPE=android, LAPSED=12, ");
    }
};
