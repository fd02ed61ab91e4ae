/*
 * Asks the registry for the name behind an e-mail address and reports the outcome by signal. Both
 * ends of a reply lead to one slot, which goes by the reply code and emits either the names or an
 * error text. Nothing about a lookup is stored in the manager, so several can run at once.
 */
#include "registrymanager.h"

#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "share/tools/log/logger.h"

#include <QVariantMap>

static Log::Logger l("RegistryManager");

using namespace BrevantMail;

RegistryManager::RegistryManager(QObject* parent)
    : QObject(parent)
{ }

void RegistryManager::requestAccountName(const QString& email)
{
    QVariantMap data;
    data.insert(QLatin1String(RegistryConstants::kName), email);
    RegistryReply* reply
        = RegistryAccessManager().sendRequest(RegistryRequest(RequestFindHomeBridge, data), Asynchronous);
    // Owned here too, so a lookup still running when the manager goes is not leaked.
    reply->setParent(this);
    connect(reply, &RegistryReply::finished, this, &RegistryManager::handleRegistryReply);
    connect(reply, &RegistryReply::error, this, &RegistryManager::handleRegistryReply);
}

void RegistryManager::handleRegistryReply()
{
    // Tells which lookup has ended; null when the slot is called directly instead of through a
    // signal.
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply) {
        return;
    }
    if (reply->replyCode() != ReplyOk) {
        const QString text = RegistryReply::replyCodeToString(reply->replyCode());
        // The reply may carry names: only its size is logged.
        l.error(this) << "Get firstname and lastname error. Registry error " + text + ". Request "
                + reply->request().logString() + ". Reply of" << reply->getReply().size() << "characters";
        emit requestAccountNameError(text);
    } else if (reply->requestType() == RequestFindHomeBridge) {
        const QVariantMap fields = RegistryReplyParser::parse(RequestFindHomeBridge, reply->getReply()).toMap();
        // Taken from the request, so a receiver can match the names to the address it asked about.
        const QString email = reply->request().data().toMap().value(QLatin1String(RegistryConstants::kName)).toString();
        emit requestAccountNameFinished(fields.value(QLatin1String(RegistryConstants::kFirstName)).toString(),
            fields.value(QLatin1String(RegistryConstants::kLastName)).toString(), email);
    }
    // Not deleted at once, since the reply is still emitting the signal that led here.
    reply->deleteLater();
}
