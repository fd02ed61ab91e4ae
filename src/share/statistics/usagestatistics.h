#pragma once

#include "share/registry/registryaccessmanager.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

// Tells the registry once a UTC day that this installation is in use.
class UsageStatistics : public QObject
{
    Q_OBJECT

public:
    enum ApplicationType : int { Client = 0, Connect = 1 };

    UsageStatistics(const QString& applicationName, UsageStatistics::ApplicationType type, QObject* parent = nullptr);
    ~UsageStatistics() override;

    QString uuid() const { return m_uuid; }
    QDateTime nextSending() const { return m_nextSending; }
    const QTimer& timer() const { return m_timer; }

    // Tests shorten the wait before a failed ping is sent again.
    static void setRetryInterval(int ms);

public slots:
    void tryToSendUuid();
    void handleRegistryReply();

private:
    void planNextDay();
    QString typeText() const;

    QString m_organization;
    QString m_applicationName;
    ApplicationType m_type;
    QString m_uuid;
    QDateTime m_nextSending;
    QTimer m_timer;
    BrevantMail::RegistryAccessManager m_registry;
};
