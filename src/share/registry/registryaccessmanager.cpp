/*
 * Gives each request its own parentless reply and starts it; a synchronous exchange is over when
 * the reply is returned, an asynchronous one is not.
 */
#include "registryaccessmanager.h"

#include "share/tools/log/logger.h"

namespace BrevantMail {

static Log::Logger l("BrevantMail::RegistryAccessManager");

RegistryReply* RegistryAccessManager::sendRequest(const RegistryRequest& request, RegistryMode mode)
{
    auto* reply = new RegistryReply(mode, nullptr);
    l.trace(this) << "sending request" << request.logString();
    reply->sendRequest(request);
    return reply;
}

} // namespace BrevantMail
