#pragma once

#include "protocols/pop3protocolmanager.h"
#include "trywait.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <QtTest>

// Sets a job up for a server on 127.0.0.1 and writes down every report it
// makes, in order, as short words ("error 5", "received b", ...).
class Pop3JobRecorder
{
public:
    static constexpr int kProfileId = 7;

    explicit Pop3JobRecorder(quint16 port, ProtocolManager::ConnectionType type = ProtocolManager::Plain)
        : job(kProfileId)
    {
        job.setHost(QStringLiteral("127.0.0.1"));
        job.setPort(port);
        job.setLogin(QStringLiteral("joe"));
        job.setPassword(QStringLiteral("pw"));
        job.setConnectionType(type);
        Pop3ProtocolManager* j = &job;
        QObject::connect(j, &ProtocolManager::connected, [this] { events << "connected"; });
        QObject::connect(j, &ProtocolManager::authenticated, [this] { events << "authenticated"; });
        QObject::connect(j, &ProtocolManager::disconnected, [this] { events << "disconnected"; ++ends; });
        QObject::connect(j, &ProtocolManager::error, [this](ProtocolManager::ProtocolError e) {
            events << QStringLiteral("error %1").arg(int(e));
            errorMessages << job.errorMessage();
            ++ends;
        });
        QObject::connect(j, &ProtocolManager::authError, [this](int id) { events << QStringLiteral("authError %1").arg(id); });
        QObject::connect(j, &Pop3ProtocolManager::messageReceived, [this](const QString& uid, const QString& path) {
            events << "received " + uid;
            files << path;
        });
        QObject::connect(j, &Pop3ProtocolManager::removeUids,
            [this](const QStringList& uids) { events << "removeUids " + uids.join(','); });
        QObject::connect(j, &Pop3ProtocolManager::uidsDeletedFromServer,
            [this](const QStringList& uids) { events << "deletedFromServer " + uids.join(','); });
        QObject::connect(j, &Pop3ProtocolManager::networkProgress, [this](int p) { progress << p; });
        QObject::connect(j, &Pop3ProtocolManager::networkFinished, [this] { events << "finished"; });
        QObject::connect(j, &Pop3ProtocolManager::progressChanged,
            [this](int done, int total) { counts << QStringLiteral("%1/%2").arg(done).arg(total); });
    }

    // Runs the job until it reports its end (disconnected() or an error that ends it).
    bool run(int timeoutMs = kTryWaitMs)
    {
        job.start();
        return waitFor([this] { return ends > 0; }, timeoutMs);
    }

    // Runs the event loop until the condition holds after one of the job's
    // reports, or the time is up. (QTest::qWaitFor pauses between checks.)
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kTryWaitMs)
    {
        if (condition()) {
            return true;
        }
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        auto check = [&] {
            if (condition()) {
                loop.quit();
            }
        };
        Pop3ProtocolManager* j = &job;
        const QList<QMetaObject::Connection> connections { QObject::connect(j, &ProtocolManager::disconnected, &loop, check),
            QObject::connect(j, &ProtocolManager::error, &loop, check),
            QObject::connect(j, &Pop3ProtocolManager::messageReceived, &loop, check) };
        loop.exec();
        return condition();
    }

    Pop3ProtocolManager job;
    QStringList events;
    QStringList files;
    // The job's errorMessage() at each error().
    QStringList errorMessages;
    QList<int> progress;
    QStringList counts;
    int ends = 0;
};
