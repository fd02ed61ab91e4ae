/*
 * Finds this machine's external and local addresses, turns its interface list into text and back,
 * and sends wake-up messages to other devices. The external lookup builds a URL, picks a time-out
 * and passes the page to takeExternalIpAnswer(), whose remembered text serves both as the fallback
 * answer and as the switch to the shorter time-out. The interface lookups by name and by address,
 * and the local address search, all start from the filtered map of getInterfacesInfo(false).
 */
#include "share/tools/networktool.h"

#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "share/tools/blockinghttptool.h"
#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"

#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>

static Log::Logger l("NetworkTool");

namespace {
const int kFirstLookupTimeout = 15000;
const int kKnownLookupTimeout = 3000;
const int kLocalIpProbeTimeout = 3000;
const char kLocalIpProbeHost[] = "1.1.1.1";
const quint16 kLocalIpProbePort = 53;
const quint16 kWakeOnLanPort = 9;
const char kPushServiceUrl[] = "https://gcm-http.googleapis.com/gcm/send";

// Changeable copies of the defaults above, shared by the whole process;
// setExternalIpLookupTimeouts() replaces both.
int g_firstLookupTimeout = kFirstLookupTimeout;
int g_knownLookupTimeout = kKnownLookupTimeout;

// The full text of the last non-empty echo page.
QString& previousIpData()
{
    static QString data;
    return data;
}

QString& lastLocalIp()
{
    static QString ip;
    return ip;
}

// A strict dotted IPv4 text as a number; 0 when it is not one.
quint32 ipv4Value(const char* text)
{
    // split() keeps empty parts, so "10.0.0." also has four, and the empty last one then fails the
    // number test. A null pointer makes an empty array, which has one part and gives 0.
    const QList<QByteArray> parts = QByteArray(text).split('.');
    if (parts.size() != 4) {
        return 0;
    }
    quint32 value = 0;
    for (const QByteArray& part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        if (!ok || number > 255) {
            return 0;
        }
        value = (value << 8) | number;
    }
    return value;
}

bool inRange(quint32 value, quint32 low, quint32 high)
{
    return value >= low && value <= high;
}
} // namespace

QString NetworkTool::externalIpLookupUrl()
{
    SettingsProvider* settings = SettingsProvider::instance();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Without a settings object the built-in host and port are used, so the lookup works before
    // settings exist.
    url.setHost(settings ? settings->getIpEchoHost() : QString::fromLatin1(BrevantMail::kIpEchoHost));
    url.setPort(settings ? settings->getIpEchoPort() : BrevantMail::kIpEchoPort);
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

int NetworkTool::externalIpLookupTimeout()
{
    // What counts is a remembered page, not an address found in it. As long as every lookup has
    // failed, the longer wait stays in force.
    return previousIpData().isEmpty() ? g_firstLookupTimeout : g_knownLookupTimeout;
}

QString NetworkTool::takeExternalIpAnswer(const QByteArray& body)
{
    QString text = QString::fromUtf8(body);
    // An empty body stands for a failed lookup and falls back to the remembered page. If there is
    // none, the text stays empty and so does what is remembered. The whole page is kept, so the
    // address is cut out anew on each call.
    if (text.isEmpty()) {
        text = previousIpData();
    }
    previousIpData() = text;
    return StringTool::cutIpAddress(text);
}

void NetworkTool::setExternalIpLookupTimeouts(int firstMs, int knownMs)
{
    g_firstLookupTimeout = firstMs;
    g_knownLookupTimeout = knownMs;
}

void NetworkTool::forgetExternalIp()
{
    previousIpData().clear();
}

QString NetworkTool::getExternalIPAddress()
{
    // The time-out is chosen before the answer is stored, so the first successful lookup still
    // runs with the long wait.
    return takeExternalIpAnswer(BlockingHTTPTool::sget(externalIpLookupUrl(), externalIpLookupTimeout()));
}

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

QString NetworkTool::getInterfacesInfoString(bool all)
{
    const QMap<QString, NetworkInterfaceInfo> interfaces = getInterfacesInfo(all);
    QString text;
    int position = 0;
    for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it) {
        // The three texts go into one arg() call, so a "%3" inside an interface name is not taken
        // for a placeholder. The name here is the map key, not the converted info.name that
        // getInterfaceInfoString() writes.
        text += QStringLiteral("%1) NAME:%2 IP:%3 MAC:%4;\t")
                    .arg(++position)
                    .arg(it.key(), it.value().address.toString(), it.value().mac);
    }
    return text;
}

QString NetworkTool::getInterfaceInfoString(const NetworkInterfaceInfo& info)
{
    return QStringLiteral("NAME:%1 IP:%2 MAC:%3;").arg(info.name, info.address.toString(), info.mac);
}

QMap<QString, NetworkInterfaceInfo> NetworkTool::getInterfacesInfoFromString(const QString& text)
{
    // Every "NAME:" starts an entry, so an unreadable one cannot swallow the next.
    static const QRegularExpression entry(
        QStringLiteral("NAME:((?:(?!NAME:).)*?) IP:([0-9.:-]*) MAC:([A-Za-z0-9:-]*);"),
        QRegularExpression::DotMatchesEverythingOption);
    QMap<QString, NetworkInterfaceInfo> result;
    // The search looks for entries anywhere in the text, so the "1) " numbering and the tabs
    // between entries are passed over. When a name occurs twice, the later entry wins.
    QRegularExpressionMatchIterator it = entry.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        NetworkInterfaceInfo info;
        info.name = match.captured(1);
        info.address = QHostAddress(match.captured(2));
        info.mac = match.captured(3);
        result.insert(info.name, info);
    }
    return result;
}

NetworkInterfaceInfo NetworkTool::getInterfaceInfo(const QString& name)
{
    const QMap<QString, NetworkInterfaceInfo> interfaces = getInterfacesInfo(false);
    // first() must not be called on an empty map, hence this test before the empty-name case.
    if (interfaces.isEmpty()) {
        return NetworkInterfaceInfo();
    }
    if (name.isEmpty()) {
        return interfaces.first();
    }
    // The name is compared with the map key, the unconverted interface name; an unknown one gives
    // a default-constructed record.
    return interfaces.value(name);
}

NetworkInterfaceInfo NetworkTool::getInterfaceInfoByIp(const QString& ip)
{
    const QMap<QString, NetworkInterfaceInfo> interfaces = getInterfacesInfo(false);
    if (interfaces.isEmpty()) {
        return NetworkInterfaceInfo();
    }
    if (ip.isEmpty()) {
        return interfaces.first();
    }
    for (const NetworkInterfaceInfo& info : interfaces) {
        if (info.address.toString() == ip) {
            return info;
        }
    }
    return NetworkInterfaceInfo();
}

QString NetworkTool::getLocalIPAddress()
{
    const QMap<QString, NetworkInterfaceInfo> interfaces = getInterfacesInfo(false);
    // With a single candidate there is nothing to choose, so the blocking probe is skipped.
    if (interfaces.size() == 1) {
        lastLocalIp() = interfaces.first().address.toString();
        return lastLocalIp();
    }
    // With no or several candidates the system's routing decides: the local end of a connection to
    // an outside host is the address used for outgoing traffic.
    QTcpSocket probe;
    probe.connectToHost(QString::fromLatin1(kLocalIpProbeHost), kLocalIpProbePort, QIODevice::ReadWrite,
        QAbstractSocket::AnyIPProtocol);
    QHostAddress address;
    if (probe.waitForConnected(kLocalIpProbeTimeout)) {
        address = probe.localAddress();
    }
    // The local address has to be read before this, because closing the socket clears it.
    probe.abort();
    if (!address.isNull() && address != QHostAddress(QHostAddress::LocalHost)) {
        lastLocalIp() = address.toString();
        return lastLocalIp();
    }
    l.warn(nullptr) << "Cannot find local ip. Found ip =" << address;
    lastLocalIp().clear();
    return QString();
}

QByteArray NetworkTool::wakeOnLanPacket(const QString& mac)
{
    QString digits = mac;
    // Separators are dropped whatever their style, so "00:1a:2b:3c:4d:5e" and "00-1A-2B-3C-4D-5E"
    // give the same six bytes. The packet is then 6 + 16 * 6 = 102 bytes long.
    digits.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
    const QByteArray macBytes = QByteArray::fromHex(digits.toLatin1()).left(6);
    QByteArray packet(6, char(0xFF));
    for (int i = 0; i < 16; ++i) {
        packet += macBytes;
    }
    return packet;
}

void NetworkTool::wake(const QString& mac, const QHostAddress& address)
{
    QUdpSocket socket;
    const QByteArray packet = wakeOnLanPacket(mac);
    // A failed send returns -1, which differs from the size too. Success means only that the
    // datagram was handed to the system, not that a device woke up.
    if (socket.writeDatagram(packet, address, kWakeOnLanPort) != packet.size()) {
        l.warn(nullptr) << "Wake-on-LAN packet not sent:" << socket.errorString();
    }
}

void NetworkTool::awakeAndroid(const QString& apiKey, const QString& registrationId)
{
    // The request outlives this function, so the manager lives on the heap and is released when
    // its reply finishes. deleteLater() is needed because the handler runs inside the manager's
    // own signal; the calling thread needs a running event loop.
    auto* manager = new QNetworkAccessManager();
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [manager](QNetworkReply* reply) {
        reply->deleteLater();
        manager->deleteLater();
    });
    QNetworkRequest request { QUrl(QString::fromLatin1(kPushServiceUrl)) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "key=" + apiKey.toLatin1());
    const QByteArray body = "{\"registration_ids\": [\"" + registrationId.toLatin1() + "\"]}";
    manager->post(request, body);
}

bool NetworkTool::isSamePrivateNetworkSpace(const char* ip1, const char* ip2)
{
    const quint32 a = ipv4Value(ip1);
    const quint32 b = ipv4Value(ip2);
    struct Block
    {
        quint32 low;
        quint32 high;
    };
    static const Block kPrivate[] = {
        { 0x0A000000u, 0x0AFFFFFFu }, // 10.0.0.0/8
        { 0xAC100000u, 0xAC1FFFFFu }, // 172.16.0.0/12
        { 0xC0A80000u, 0xC0A8FFFFu }, // 192.168.0.0/16
    };
    for (const Block& block : kPrivate) {
        if (inRange(a, block.low, block.high) && inRange(b, block.low, block.high)) {
            return true;
        }
    }
    return false;
}
