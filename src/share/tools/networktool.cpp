#include "share/tools/networktool.h"

#include <QNetworkInterface>

QMap<QString, NetworkInterfaceInfo> NetworkTool::getInterfacesInfo(bool all)
{
    QMap<QString, NetworkInterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const QString mac = iface.hardwareAddress();
        if (!all
            && (!iface.flags().testFlag(QNetworkInterface::IsRunning) || mac.isEmpty()
                || mac == QLatin1String("00:00:00:00:00:00"))) {
            continue;
        }
        const QString key = iface.humanReadableName();
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (!all && !entry.ip().toString().contains(QLatin1Char('.'))) {
                continue;
            }
            NetworkInterfaceInfo info;
            // The record's name goes through Latin-1, as peers read it that way; the key keeps the original.
            info.name = QString::fromUtf8(key.toLatin1());
            info.address = entry.ip();
            info.mac = mac;
            result.insert(key, info);
        }
    }
    return result;
}
