#pragma once

#include "share/registry/accounttype.h"

#include <QHash>
#include <QString>
#include <QStringList>

// How the service's registry classes an address. Registered addresses (mobile,
// pro, HIPAA) are asked once and cached for the life of the process; the other
// answers are asked again each time. Safe to call from any thread; blocks for a
// synchronous registry exchange unless the answer is cached.
AccountType checkAccountType(const QString& address);
// A type the registry told, which an account may be stored with: not a failed look-up, nor a
// service address nobody registered.
bool isStorableAccountType(AccountType type);
bool isProAccount(const QString& address);
bool isHipaaAccount(const QString& address);
// A pro or HIPAA member, or any address in the service's own mail domain.
bool isBrevantAccount(const QString& address);
// An address in the service's own mail domain whose owner is a mobile member.
bool isBrevantMobileAccount(const QString& address);
// The same for an address whose type is known; asks nothing.
bool isBrevantMobileAccount(const QString& address, AccountType type);
// What the registry says of a recipient: a member of the service, and a mobile member.
struct MemberKind
{
    bool member = false;
    bool mobile = false;
};
// isBrevantAccount and isBrevantMobileAccount of each address; blocks for the registry, so
// windows run it off their thread.
QHash<QString, MemberKind> memberKinds(const QStringList& addresses);
// Forgets the cached type of an address, for an account being removed.
void removeCachedAccountType(const QString& address);
