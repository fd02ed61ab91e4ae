#pragma once

#include <QHostAddress>
#include <QMap>
#include <QString>

// One address of a network interface.
struct NetworkInterfaceInfo
{
    QString name;
    QHostAddress address;
    QString mac;
};

// This machine's network interfaces and addresses.
class NetworkTool
{
public:
    // Keyed by the interface's human-readable name. Unless all is set, only running interfaces with a
    // real hardware address and only their IPv4 addresses; an interface keeps its last address.
    static QMap<QString, NetworkInterfaceInfo> getInterfacesInfo(bool all);
};
