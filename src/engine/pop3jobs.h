#pragma once

#include "protocols/pop3protocolmanager.h"

#include "database/profile.h"

#include <QList>
#include <QMap>

class DbManager;
class SubscriptionManager;

namespace Pop3Jobs {

// A job without parent on the account's incoming server (host, port, login,
// password and transport security of its stored settings). Null, with
// "Cannot get settings for profile" logged under `signature`, when the
// settings cannot be read. `timeoutLimit` (0: none) caps the job's time-outs.
Pop3ProtocolManager* create(DbManager* db, int profileId, Pop3ProtocolManager::Pop3ProtocolCommand command,
    int timeoutLimit, const QString& signature);

// Drops the job that reported its end from `jobs` (when it is the one recorded
// for its account) and schedules its deletion. False for a sender that is no job.
bool release(QObject* sender, QMap<int, Pop3ProtocolManager*>* jobs);

// The accounts of one pass: that account (none when it is gone), or every
// account for id 0. On a failed read "Cannot get profile" or "Cannot get
// profiles list" is logged under `signature` and `ok` is false.
QList<Profile> accounts(DbManager* db, int profileId, const QString& signature, bool* ok);

// Cancels the worker's event-bus subscriptions.
void unsubscribe(QList<SubscriptionManager*>* subscriptions);

} // namespace Pop3Jobs
