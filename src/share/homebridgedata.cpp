/*
 * Converts a home bridge's description between JSON text and HomeBridgeData. fromJson turns the
 * parsed text into nested maps and fills the info, interface, service and mobile parts through the
 * read helpers; json() builds the same tree with the write helpers and serializes it. Only a text
 * that fails to parse is reported as an error: absent keys become empty texts, zeros or the
 * defaults given here. Both directions share their key names, so a key renamed in one has to be
 * renamed in the other.
 */
#include "homebridgedata.h"

#include "share/3rdparty/json.h"
#include "share/tools/log/logger.h"

#include <QVariantList>
#include <QVariantMap>

static Log::Logger l("HomeBridgeData");

namespace {
const char kBeginCertificate[] = "-----BEGIN CERTIFICATE-----";
const char kEndCertificate[] = "-----END CERTIFICATE-----";

// Service type texts, indexed by HBDServiceSettings::ServiceType.
const char* const kServiceTypes[] = { "PMTP", "POP3", "SMTP", "Relay", "WebMail", "WebServer", "MicroAdmin" };

// Keeps the low 16 bits, so 65561 becomes 25. A missing or non-numeric value gives 0, which the
// access manager takes as a port that is not set.
quint16 port(const QVariant& value)
{
    return static_cast<quint16>(value.toUInt() & 0xffff);
}

HBDRelay readRelay(const QVariantMap& object)
{
    HBDRelay relay;
    relay.address = object.value(QStringLiteral("Address")).toString();
    relay.port = port(object.value(QStringLiteral("Port")));
    relay.sessionId = object.value(QStringLiteral("SessionID")).toString();
    return relay;
}

QVariantMap writeRelay(const HBDRelay& relay)
{
    QVariantMap object;
    object.insert(QStringLiteral("Address"), relay.address);
    object.insert(QStringLiteral("Port"), relay.port);
    object.insert(QStringLiteral("SessionID"), relay.sessionId);
    return object;
}

void readService(const QVariantMap& object, HBDServiceSettings* service)
{
    // LocalPort is preferred, and Port serves descriptions that carry only that key.
    const QString localKey
        = object.contains(QStringLiteral("LocalPort")) ? QStringLiteral("LocalPort") : QStringLiteral("Port");
    service->localPort = port(object.value(localKey));
    service->externalPort = port(object.value(QStringLiteral("ExternalPort")));
    // A missing type is an empty text here, which setType turns into ServicePmtp.
    service->setType(object.value(QStringLiteral("Type")).toString());
}

QVariantMap writeService(const HBDServiceSettings& service)
{
    QVariantMap object;
    // The local port is written under both names, so a reader that knows either key finds it.
    object.insert(QStringLiteral("Port"), service.localPort);
    object.insert(QStringLiteral("LocalPort"), service.localPort);
    object.insert(QStringLiteral("ExternalPort"), service.externalPort);
    object.insert(QStringLiteral("Type"), service.stringType());
    return object;
}

// Accepts a bare Base64 body as well as full PEM, because the parser needs both marker lines. An
// empty text becomes two markers with nothing between them and gives a null certificate.
QSslCertificate readCertificate(QString text)
{
    if (!text.startsWith(QLatin1String(kBeginCertificate))) {
        text.prepend(QLatin1String(kBeginCertificate) + QLatin1Char('\n'));
    }
    if (!text.endsWith(QLatin1String(kEndCertificate))) {
        text.append(QLatin1Char('\n') + QLatin1String(kEndCertificate));
    }
    return QSslCertificate(text.toLatin1(), QSsl::Pem);
}
} // namespace

QString HBDServiceSettings::stringType() const
{
    // A value outside the table reads as PMTP instead of indexing past the array.
    if (type < ServicePmtp || type > ServiceMicroAdmin) {
        return QLatin1String(kServiceTypes[ServicePmtp]);
    }
    return QLatin1String(kServiceTypes[type]);
}

void HBDServiceSettings::setType(const QString& text)
{
    const QString lower = text.toLower();
    // PMTP is the answer for its own name and for unknown text alike, so the search can start at
    // ServicePop3. Case does not matter: "smtp" and "SMTP" both give the SMTP type.
    type = ServicePmtp;
    for (int value = ServicePop3; value <= ServiceMicroAdmin; ++value) {
        if (lower == QString::fromLatin1(kServiceTypes[value]).toLower()) {
            type = value;
            return;
        }
    }
}

HomeBridgeData::HomeBridgeData()
    : d(new HomeBridgeDataShared)
{ }

HomeBridgeData::~HomeBridgeData() = default;

HomeBridgeData HomeBridgeData::fromJson(const QString& json, bool* ok)
{
    HomeBridgeData data;
    bool parsed = true;
    const QVariant document = Json::parse(json, parsed);
    // On a parse failure the caller gets false and an empty description, not a half-filled one.
    if (ok) {
        *ok = parsed;
    }
    if (!parsed) {
        return data;
    }
    // A value that is not an object turns into an empty map, so valid JSON of another shape still
    // counts as success and only leaves the fields blank.
    const QVariantMap root = document.toMap();
    const QVariantMap info = root.value(QStringLiteral("Info")).toMap();
    const QVariantMap settings = root.value(QStringLiteral("Settings")).toMap();
    const QVariantList interfaces = root.value(QStringLiteral("NetworkInterfaces")).toList();

    HBDInfo& hbInfo = data.info();
    hbInfo.certificate = readCertificate(info.value(QStringLiteral("Certificate")).toString());
    hbInfo.host = info.value(QStringLiteral("Host")).toString();
    hbInfo.externalIP = info.value(QStringLiteral("ExternalIP")).toString();
    hbInfo.localIP = info.value(QStringLiteral("LocalIP")).toString();
    hbInfo.addressable = info.value(QStringLiteral("Addressable")).toBool();
    const QVariantMap relay = info.value(QStringLiteral("Relay")).toMap();
    // Without a relay entry the relay keeps its initial values; json() later recognises an unused
    // relay by its empty address.
    if (!relay.isEmpty()) {
        hbInfo.relay = readRelay(relay);
    }
    const QVariantMap relay2 = info.value(QStringLiteral("Relay2")).toMap();
    if (!relay2.isEmpty()) {
        hbInfo.relay2 = readRelay(relay2);
    }

    for (const QVariant& element : interfaces) {
        const QVariantMap object = element.toMap();
        HBDNetworkInterface networkInterface;
        // Interface names travel as Base64 of their UTF-8 bytes, so "d2xhbjA=" reads as "wlan0";
        // json() encodes them the same way.
        networkInterface.name
            = QString::fromUtf8(QByteArray::fromBase64(object.value(QStringLiteral("Name")).toString().toLatin1()));
        networkInterface.ip = object.value(QStringLiteral("IP")).toString();
        networkInterface.mac = object.value(QStringLiteral("MAC")).toString();
        data.networkInterfaces().append(networkInterface);
    }

    HBDSettings& services = data.settings();
    const QVariantMap incoming = settings.value(QStringLiteral("Incoming")).toMap();
    readService(incoming, &services.incoming);
    // readService does not touch the host, so it is taken separately for the incoming and outgoing
    // services, the two whose host json() also writes.
    services.incoming.host = incoming.value(QStringLiteral("Host")).toString();
    const QVariantMap outgoing = settings.value(QStringLiteral("Outgoing")).toMap();
    readService(outgoing, &services.outgoing);
    services.outgoing.host = outgoing.value(QStringLiteral("Host")).toString();
    // The PMTP service is published under the key "Brevant".
    readService(settings.value(QStringLiteral("Brevant")).toMap(), &services.pmtp);
    const QVariantMap relayServer = settings.value(QStringLiteral("RelayServer")).toMap();
    readService(relayServer, &services.relayServer);
    // A relay server that states no version counts as version 1.
    services.relayServer.version = relayServer.value(QStringLiteral("Version"), 1).toInt();
    readService(settings.value(QStringLiteral("WebMail")).toMap(), &services.webMail);
    // "WebSever" is the name home bridges publish.
    if (settings.contains(QStringLiteral("WebSever"))) {
        readService(settings.value(QStringLiteral("WebSever")).toMap(), &services.webServer);
    }
    // readService would overwrite ports and type even from an empty map, so an absent section is
    // skipped to keep the initial values.
    if (settings.contains(QStringLiteral("Admin"))) {
        readService(settings.value(QStringLiteral("Admin")).toMap(), &services.admin);
    }

    if (root.contains(QStringLiteral("Mobile"))) {
        data.mobile().osType = root.value(QStringLiteral("Mobile")).toMap().value(QStringLiteral("OSType")).toString();
    }
    return data;
}

QByteArray HomeBridgeData::json() const
{
    const HBDInfo& hbInfo = info();
    QVariantMap infoObject;
    infoObject.insert(QStringLiteral("Certificate"), QString::fromLatin1(hbInfo.certificate.toPem()));
    infoObject.insert(QStringLiteral("ExternalIP"), hbInfo.externalIP);
    infoObject.insert(QStringLiteral("Host"), hbInfo.host);
    infoObject.insert(QStringLiteral("LocalIP"), hbInfo.localIP);
    infoObject.insert(QStringLiteral("Addressable"), hbInfo.addressable);
    // Relays are published only for a bridge that cannot be reached directly. Parsing the
    // description of an addressable bridge and writing it again therefore drops its relay entries.
    if (!hbInfo.addressable) {
        if (!hbInfo.relay.address.isEmpty()) {
            infoObject.insert(QStringLiteral("Relay"), writeRelay(hbInfo.relay));
        }
        if (!hbInfo.relay2.address.isEmpty()) {
            infoObject.insert(QStringLiteral("Relay2"), writeRelay(hbInfo.relay2));
        }
    }

    QVariantList interfaces;
    for (const HBDNetworkInterface& networkInterface : networkInterfaces()) {
        QVariantMap object;
        object.insert(QStringLiteral("Name"), QString::fromLatin1(networkInterface.name.toUtf8().toBase64()));
        object.insert(QStringLiteral("IP"), networkInterface.ip);
        object.insert(QStringLiteral("MAC"), networkInterface.mac);
        interfaces.append(object);
    }

    const HBDSettings& services = settings();
    QVariantMap settingsObject;
    QVariantMap incoming = writeService(services.incoming);
    incoming.insert(QStringLiteral("Host"), services.incoming.host);
    settingsObject.insert(QStringLiteral("Incoming"), incoming);
    QVariantMap outgoing = writeService(services.outgoing);
    outgoing.insert(QStringLiteral("Host"), services.outgoing.host);
    settingsObject.insert(QStringLiteral("Outgoing"), outgoing);
    settingsObject.insert(QStringLiteral("Brevant"), writeService(services.pmtp));
    QVariantMap relayServer = writeService(services.relayServer);
    relayServer.insert(QStringLiteral("Version"), services.relayServer.version);
    settingsObject.insert(QStringLiteral("RelayServer"), relayServer);
    settingsObject.insert(QStringLiteral("WebMail"), writeService(services.webMail));
    // A local port of 0 means there is no web server; the section is then left out, which fromJson
    // accepts.
    if (services.webServer.localPort != 0) {
        settingsObject.insert(QStringLiteral("WebSever"), writeService(services.webServer));
    }
    settingsObject.insert(QStringLiteral("Admin"), writeService(services.admin));

    QVariantMap root;
    root.insert(QStringLiteral("Info"), infoObject);
    root.insert(QStringLiteral("NetworkInterfaces"), interfaces);
    root.insert(QStringLiteral("Settings"), settingsObject);
    // Written only when the system type is known, to match the optional section in fromJson.
    if (!mobile().osType.isEmpty()) {
        QVariantMap mobileObject;
        mobileObject.insert(QStringLiteral("OSType"), mobile().osType);
        root.insert(QStringLiteral("Mobile"), mobileObject);
    }

    bool ok = true;
    const QByteArray text = Json::serialize(root, ok);
    l.trace(this) << text;
    return text;
}
