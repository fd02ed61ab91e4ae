/*
 * Collects public keys by sending one asynchronous registry request per member. m_registryReplies
 * holds the replies still awaited: handleRegistryReply() takes each one out as it arrives, and the
 * lookup is finished when the list is empty. Usable keys gather in m_publicKeys, and an address
 * without one is simply missing there. A new request aborts the old one and clears its keys, while
 * the access manager is made once and reused.
 */
#include "ui/compose/publickeylookup.h"

#include "share/homebridgedata.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "share/tools/log/logger.h"

#include <QSslKey>
#include <QVariantMap>

static Log::Logger l("PublicKeyLookup");

using namespace BrevantMail;

PublicKeyLookup::PublicKeyLookup(QObject* parent)
    : QObject(parent)
{
}

PublicKeyLookup::~PublicKeyLookup()
{
    abort();
}

void PublicKeyLookup::requestReceiversPublicKeys(const QStringList& receivers, const QHash<QString, MemberKind>& kinds)
{
    abort();
    m_publicKeys.clear();
    if (!m_registryAccessManager) {
        m_registryAccessManager.reset(new RegistryAccessManager);
    }
    for (const QString& address : receivers) {
        const MemberKind kind = kinds.value(address);
        if (!kind.member) {
            continue;
        }
        QVariantMap data;
        RegistryRequestType type = RequestDomainUserKey;
        // A mobile member is asked for under another field than the rest; handleRegistryReply()
        // picks the field by the same rule to get the address back.
        if (kind.mobile) {
            type = RequestFindHomeBridge;
            data.insert(QLatin1String(RegistryConstants::kName), address);
        } else {
            data.insert(QLatin1String(RegistryConstants::kEmail), address);
        }
        RegistryReply* reply = m_registryAccessManager->sendRequest(RegistryRequest(type, data), Asynchronous);
        m_registryReplies << reply;
        // Both signals lead to one slot, which goes by the reply code and ignores a second signal
        // from the same reply.
        connect(reply, &RegistryReply::finished, this, &PublicKeyLookup::handleRegistryReply);
        connect(reply, &RegistryReply::error, this, &PublicKeyLookup::handleRegistryReply);
    }
    // With no member among the receivers the signal comes before this method returns, so it must
    // be connected before the call.
    if (m_registryReplies.isEmpty()) {
        emit finished();
    }
}

void PublicKeyLookup::abort()
{
    // The list is emptied before any reply is aborted: should abort() emit a signal, the handler
    // no longer finds the reply and returns.
    const QList<RegistryReply*> replies = m_registryReplies;
    m_registryReplies.clear();
    for (RegistryReply* reply : replies) {
        reply->abort();
        reply->deleteLater();
    }
}

QByteArray PublicKeyLookup::keyFromReply(unsigned int requestType, const QString& replyText)
{
    QByteArray key;
    if (requestType == RequestDomainUserKey) {
        key = RegistryReplyParser::getDomainUserKey(replyText);
    } else if (requestType == RequestFindHomeBridge) {
        const QVariantMap fields = RegistryReplyParser::parse(RequestFindHomeBridge, replyText).toMap();
        bool ok = false;
        const HomeBridgeData data
            = HomeBridgeData::fromJson(fields.value(QLatin1String(RegistryConstants::kData)).toString(), &ok);
        if (ok && !data.info().certificate.isNull()) {
            key = data.info().certificate.publicKey().toPem();
        }
    }
    // The key must parse as an RSA public key in PEM form, whichever way it was obtained.
    if (key.isEmpty() || QSslKey(key, QSsl::Rsa, QSsl::Pem, QSsl::PublicKey).isNull()) {
        return QByteArray();
    }
    return key;
}

void PublicKeyLookup::handleRegistryReply()
{
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply || !m_registryReplies.removeOne(reply)) {
        return;
    }
    // Deletion waits for the event loop, because the reply is the sender of the running signal and
    // is still read below.
    reply->deleteLater();
    const QVariantMap data = reply->request().data().toMap();
    const QString address = data.value(QLatin1String(
        reply->requestType() == RequestFindHomeBridge ? RegistryConstants::kName : RegistryConstants::kEmail))
                                .toString();
    switch (reply->replyCode()) {
    case ReplyOk: {
        const QByteArray key = keyFromReply(reply->requestType(), reply->getReply());
        if (key.isEmpty()) {
            l.warn(this) << "No usable public key for" << address;
        } else {
            m_publicKeys.insert(address, key);
        }
        break;
    }
    // An unknown address is not a failure; the other lookups go on.
    case ReplyUserNotExists:
        l.debug(this) << "The registry does not know" << address;
        break;
    default:
        l.error(this) << "void PublicKeyLookup::handleRegistryReply() lookup failed for" << address << "code"
                      << reply->replyCode();
        // One failure ends the whole lookup, and clearing the keys keeps a partial set from being
        // taken for a full one.
        abort();
        m_publicKeys.clear();
        emit failed();
        return;
    }
    if (m_registryReplies.isEmpty()) {
        emit finished();
    }
}
