/*
 * Holds what a home bridge says of itself as plain records behind one implicitly shared pointer,
 * read from JSON text and written back to it. A reader goes through the const accessors, which
 * touch the shared record directly. The non-const ones detach first, so a change never shows in
 * other copies.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QSslCertificate>
#include <QString>

struct HBDRelay
{
    QString address;
    quint16 port = 0;
    QString sessionId;
};

struct HBDInfo
{
    HBDRelay relay;
    HBDRelay relay2;
    QString externalIP;
    QString localIP;
    QString host;
    bool addressable = false;
    QSslCertificate certificate;
};

struct HBDNetworkInterface
{
    QString ip;
    QString mac;
    QString name;
};

struct HBDServiceSettings
{
    enum ServiceType {
        // Also the default of every HBDServiceSettings, so a record for another service reads as
        // this type until its type is set.
        ServicePmtp = 0,
        ServicePop3 = 1,
        ServiceSmtp = 2,
        ServiceRelay = 3,
        ServiceWebMail = 4,
        ServiceWebServer = 5,
        ServiceMicroAdmin = 6
    };

    QString stringType() const;
    void setType(const QString& text);

    quint16 localPort = 0;
    quint16 externalPort = 0;
    QString host;
    // A plain int, so it can hold a number outside ServiceType; code that switches on it needs a
    // default case.
    int type = ServicePmtp;
    qint32 version = 0;
};

struct HBDSettings
{
    HBDServiceSettings incoming;
    HBDServiceSettings outgoing;
    HBDServiceSettings pmtp;
    HBDServiceSettings relayServer;
    HBDServiceSettings webMail;
    HBDServiceSettings webServer;
    HBDServiceSettings admin;
};

struct HBDMobile
{
    QString osType;
};

class HomeBridgeDataShared : public QSharedData
{
public:
    HBDInfo info;
    QList<HBDNetworkInterface> networkInterfaces;
    HBDSettings settings;
    HBDMobile mobile;
};

// The description a home bridge publishes of itself (certificate, addresses,
// relays, interfaces, service ports), as the registry hands it out in JSON.
// Copies share one record until one of them is written.
class HomeBridgeData
{
public:
    HomeBridgeData();
    HomeBridgeData(const HomeBridgeData& other) = default;
    HomeBridgeData& operator=(const HomeBridgeData& other) = default;
    // No move constructor is declared beside this, so constructing from a temporary copies the
    // pointer: one reference more, no deep copy.
    HomeBridgeData& operator=(HomeBridgeData&& other) = default;
    ~HomeBridgeData();

    const HBDInfo& info() const { return d->info; }
    // On a non-const object this overload is chosen even for a mere read and copies the whole
    // record if it is shared. Read through a const reference to avoid that.
    HBDInfo& info() { return d->info; }
    const QList<HBDNetworkInterface>& networkInterfaces() const { return d->networkInterfaces; }
    QList<HBDNetworkInterface>& networkInterfaces() { return d->networkInterfaces; }
    const HBDSettings& settings() const { return d->settings; }
    HBDSettings& settings() { return d->settings; }
    const HBDMobile& mobile() const { return d->mobile; }
    HBDMobile& mobile() { return d->mobile; }

    // Always returns a description; `ok` tells whether the text was valid JSON.
    static HomeBridgeData fromJson(const QString& json, bool* ok = nullptr);
    QByteArray json() const;

private:
    QSharedDataPointer<HomeBridgeDataShared> d;
};
