#pragma once

#include <QObject>
#include <QString>

// Fetches a member's first and last name from the registry without blocking.
class RegistryManager : public QObject
{
    Q_OBJECT

public:
    explicit RegistryManager(QObject* parent = nullptr);

    void requestAccountName(const QString& email);

signals:
    void requestAccountNameFinished(const QString& firstName, const QString& lastName, const QString& email);
    void requestAccountNameError(const QString& errorText);

private slots:
    void handleRegistryReply();
};
