#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class DbManager;
class RegistryManager;

// Keeps the owner's names of every active mobile service account in step with
// the registry: asks for them once shortly after construction and then every
// hour, stores names that changed and publishes a ProfileUpdatedEvent.
class ProfileSynchronizerWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFirstDelay = 5000;
    static constexpr int kSyncInterval = 3600000;

    explicit ProfileSynchronizerWorker(QObject* parent = nullptr);
    ~ProfileSynchronizerWorker() override;

    // Tests shorten the first delay (re-arming it from now) and the period.
    void setFirstDelay(int msec);
    void setInterval(int msec);

public slots:
    void start();
    void stop();
    void onTimerEvent();
    void updateProfileName(const QString& firstName, const QString& lastName, const QString& email);

private:
    void syncProfiles();

    QTimer m_timer;
    QTimer m_firstRun;
    int m_interval = kSyncInterval;
    DbManager* m_db;
    RegistryManager* m_registry;
};
