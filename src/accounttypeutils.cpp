/*
 * Tells what kind of account an address has. Every question that needs the registry goes through
 * checkAccountType(), which looks in a process-wide cache first and otherwise blocks on a
 * synchronous request. The yes/no helpers compare its answer or settle the matter from the address
 * ending alone, and memberKinds() combines two of them for a list. The mutex guards each cache
 * access and is not held during the request.
 */
#include "accounttypeutils.h"

#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "share/serviceconstants.h"
#include "share/tools/log/logger.h"

#include <QHash>
#include <QMutex>
#include <QScopedPointer>
#include <QVariantMap>

static Log::Logger l("Utils");

namespace {
// Read from the GUI, sending and maintenance threads, edited on account removal.
QMutex g_registryCacheMutex;
// Filled only from ReplyOk answers, so it holds nothing but AccountPro, AccountHipaa and
// AccountMobile.
QHash<QString, AccountType> g_registryCache;

// On a miss the output is left as it was.
bool cachedAccountType(const QString& address, AccountType* type)
{
    QMutexLocker locker(&g_registryCacheMutex);
    const auto found = g_registryCache.constFind(address);
    if (found == g_registryCache.constEnd()) {
        return false;
    }
    *type = found.value();
    return true;
}
} // namespace

AccountType checkAccountType(const QString& address)
{
    using namespace BrevantMail;
    const QString domain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
    AccountType type = AccountLookupFailed;
    if (cachedAccountType(address, &type)) {
        return type;
    }

    QVariantMap data;
    data.insert(QLatin1String(RegistryConstants::kName), address);
    l.debug(nullptr) << "1begin sync registry request";
    QScopedPointer<RegistryReply> reply(
        RegistryAccessManager().sendRequest(RegistryRequest(RequestFindHomeBridge, data), Synchronous));
    l.debug(nullptr) << "1end sync registry request";

    switch (reply->replyCode()) {
    case ReplyOk: {
        const QVariantMap fields = RegistryReplyParser::parse(RequestFindHomeBridge, reply->getReply()).toMap();
        const QString hipaa
            = fields.value(QLatin1String(RegistryConstants::kHipaa), QStringLiteral("false")).toString();
        const QString deviceType
            = fields.value(QLatin1String(RegistryConstants::kDeviceType), QStringLiteral("unknown")).toString();
        // The HIPAA flag counts only for "pro"; any other device type, a missing one included,
        // makes the account mobile.
        if (deviceType == QLatin1String("pro")) {
            type = hipaa == QLatin1String("true") ? AccountHipaa : AccountPro;
        } else {
            type = AccountMobile;
        }
        // Locked only now, so other threads can use the cache during the exchange. Two threads
        // that miss together both ask, and the later insert replaces the earlier.
        QMutexLocker locker(&g_registryCacheMutex);
        g_registryCache.insert(address, type);
        return type;
    }
    case ReplyUserNotExists:
        return domain == QLatin1String(kServiceMailDomain) ? AccountUnregisteredService : AccountExternal;
    default:
        return AccountLookupFailed;
    }
}

bool isStorableAccountType(AccountType type)
{
    // Relies on the order of the enumerators: a type added between these two becomes storable.
    return type >= AccountExternal && type <= AccountHipaa;
}

bool isProAccount(const QString& address)
{
    return checkAccountType(address) == AccountPro;
}

bool isHipaaAccount(const QString& address)
{
    return checkAccountType(address) == AccountHipaa;
}

bool isBrevantAccount(const QString& address)
{
    if (address.endsWith(QLatin1String(BrevantMail::kServiceMailDomain))) {
        return true;
    }
    // A failed look-up gives false here, the same as an external address.
    const AccountType type = checkAccountType(address);
    return type == AccountPro || type == AccountHipaa;
}

namespace {
bool isServiceAddress(const QString& address)
{
    return address.endsWith(QLatin1Char('@') + QLatin1String(BrevantMail::kServiceMailDomain));
}
} // namespace

bool isBrevantMobileAccount(const QString& address)
{
    // The address is tested first, so one outside the service domain costs no registry exchange.
    return isServiceAddress(address) && checkAccountType(address) == AccountMobile;
}

bool isBrevantMobileAccount(const QString& address, AccountType type)
{
    return isServiceAddress(address) && type == AccountMobile;
}

QHash<QString, MemberKind> memberKinds(const QStringList& addresses)
{
    QHash<QString, MemberKind> kinds;
    for (const QString& address : addresses) {
        // A repeated address is asked about once, which matters for answers the cache does not
        // keep.
        if (kinds.contains(address)) {
            continue;
        }
        MemberKind kind;
        kind.member = isBrevantAccount(address);
        // A non-member skips the second look-up.
        kind.mobile = kind.member && isBrevantMobileAccount(address);
        kinds.insert(address, kind);
    }
    return kinds;
}

void removeCachedAccountType(const QString& address)
{
    QMutexLocker locker(&g_registryCacheMutex);
    g_registryCache.remove(address);
}
