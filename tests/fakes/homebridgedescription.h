#pragma once

#include <QJsonDocument>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

// A home bridge's description as the registry hands it out, written from plain maps so
// tests can leave out or garble any field. `info` and `settings` become "Info" and "Settings".
inline QByteArray homeBridgeJson(const QVariantMap& info, const QVariantMap& settings = QVariantMap())
{
    QVariantMap root;
    root.insert(QStringLiteral("Info"), info);
    root.insert(QStringLiteral("Settings"), settings);
    return QJsonDocument::fromVariant(root).toJson(QJsonDocument::Compact);
}

inline QString certificateText(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.toPem());
}

// A HOMEBRIDGE_FIND answer: "OK", the given fields and the description in underscore Base64.
inline QString homeBridgeFindReply(const QByteArray& json, const QString& fields = QString())
{
    QByteArray data = json.toBase64();
    data.replace('=', '_');
    return QStringLiteral("OK: ") + fields + QStringLiteral("DATA=") + QString::fromLatin1(data);
}
