#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace BrevantMail {

enum RegistryRequestType : unsigned int {
    RequestNone = 0,
    RequestCheckRelay = 1,
    RequestCheckCode = 2,
    RequestGetIp = 3,
    RequestSendWebMailWithUrl = 4,
    RequestRelayList = 5,
    RequestFindHomeBridge = 6,
    RequestUpdateHomeBridgeData = 7,
    RequestDomainUserKey = 8,
    RequestDomainInfo = 9,
    RequestStatExtMailReceived = 10,
    RequestStatExtMailSent = 11,
    RequestStatBrevantMailSent = 12,
    RequestStatBrevantMailReceived = 13,
    RequestStatWebMailRead = 14,
    RequestStatWebMailReplied = 15,
    RequestSendBulkInvite = 16,
    RequestStatApplicationUsage = 17
};

// One question to the registry: a type and its named parameters (a QVariantMap
// keyed by the RegistryConstants names). It renders the request line.
class RegistryRequest
{
public:
    RegistryRequest();
    explicit RegistryRequest(RegistryRequestType type);
    RegistryRequest(RegistryRequestType type, const QVariant& data);

    // The request line without its line end; empty for an unknown type, an
    // incomplete request or one whose values would break the line apart.
    QString requestString() const;
    // The bytes written to the registry: the line in Latin-1 and CR LF.
    QByteArray requestBytes() const;
    // The line with secrets (password digests, message keys) masked, for logs.
    QString logString() const;
    // True when a value holds a control character or a parameter separator:
    // such a request is never sent.
    bool hasUnsafeValue() const;

    RegistryRequestType requestType() const { return m_type; }
    QVariant data() const { return m_data; }

    static QString toUnderscoreBase64(const QString& text);
    static QString passwordDigest(const QString& password);

private:
    struct Context;

    QString build(Context& ctx) const;
    QString checkRelayRequest(Context& ctx) const;
    QString checkPortAddressableRequest(Context& ctx) const;
    QString getIpRequest(Context& ctx) const;
    QString sendWebMailWithURLRequest(Context& ctx) const;
    QString relayListRequest(Context& ctx) const;
    QString findHomeBridgeRequest(Context& ctx) const;
    QString updateHomeBridgeDataRequest(Context& ctx) const;
    QString getDomainUserKey(Context& ctx) const;
    QString getDomainInfo(Context& ctx) const;
    QString statExtMailReceivedRequest(Context& ctx) const;
    QString statExtMailSentRequest(Context& ctx) const;
    QString statBrevantMailSentRequest(Context& ctx) const;
    QString statBrevantMailReceivedRequest(Context& ctx) const;
    QString statWebMailReadRequest(Context& ctx) const;
    QString statWebMailRepliedRequest(Context& ctx) const;
    QString sendBulkInvite(Context& ctx) const;
    QString statApplicationUsage(Context& ctx) const;

    RegistryRequestType m_type;
    QVariant m_data;
};

} // namespace BrevantMail
