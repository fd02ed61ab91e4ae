#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace BrevantMail {

// One relay server of a relay-list reply.
struct RelayParameters
{
    QString ip;
    quint16 port = 0;
    qint64 capacity = 0;
    QString countryCode;
};

// Reads the key=value fields of registry replies; stateless and reentrant.
class RegistryReplyParser
{
public:
    // The fields of a HOMEBRIDGE_FIND reply as a map keyed by the
    // RegistryConstants names; an empty map for every other request type.
    static QVariant parse(unsigned int requestType, const QString& text);
    static QByteArray getDomainUserKey(const QString& text);
    static QString getDomainInfo(const QString& text);
    static QString getIP(const QString& text);
    static bool createRelayList(const QString& text, QList<RelayParameters>* list);
};

} // namespace BrevantMail
