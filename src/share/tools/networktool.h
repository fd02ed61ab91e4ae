#pragma once

#include <QByteArray>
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
    // This machine's address as the IP-echo service sees it; blocks (with a nested event loop) for up
    // to 15000 ms, 3000 ms once an address was seen. A failed lookup gives the last address seen, or
    // an empty text.
    static QString getExternalIPAddress();

    // Keyed by the interface's human-readable name. Unless all is set, only running interfaces with a
    // real hardware address and only their IPv4 addresses; an interface keeps its last address.
    static QMap<QString, NetworkInterfaceInfo> getInterfacesInfo(bool all);
    static QString getInterfacesInfoString(bool all);
    static QString getInterfaceInfoString(const NetworkInterfaceInfo& info);
    // Reads back the entries of the two functions above.
    static QMap<QString, NetworkInterfaceInfo> getInterfacesInfoFromString(const QString& text);
    // An empty name or ip picks the entry with the smallest name.
    static NetworkInterfaceInfo getInterfaceInfo(const QString& name);
    static NetworkInterfaceInfo getInterfaceInfoByIp(const QString& ip);
    // May block up to 3000 ms on a probe connection to a public DNS resolver.
    static QString getLocalIPAddress();

    // Sends a Wake-on-LAN packet to UDP port 9 of the address.
    static void wake(const QString& mac, const QHostAddress& address);
    // The magic packet: six 0xFF bytes and the MAC's six bytes sixteen times.
    static QByteArray wakeOnLanPacket(const QString& mac);
    static void awakeAndroid(const QString& apiKey, const QString& registrationId);
    static bool isSamePrivateNetworkSpace(const char* ip1, const char* ip2);

    // The parts of the external-address lookup shared by the blocking and the asynchronous form.
    // The root page of the configured IP-echo service.
    static QString externalIpLookupUrl();
    // The wait for one lookup: the first time-out until an address was seen, then the short one.
    static int externalIpLookupTimeout();
    // Takes the echo page of one lookup (empty on failure) and gives the address to use.
    static QString takeExternalIpAnswer(const QByteArray& body);
    // Time-outs for tests; forgetExternalIp() drops the remembered answer.
    static void setExternalIpLookupTimeouts(int firstMs, int knownMs);
    static void forgetExternalIp();
};
