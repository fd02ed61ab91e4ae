#pragma once

#include "registryreply.h"
#include "registryrequest.h"

namespace BrevantMail {

// Entry point of every registry question: creates an exchange and starts it.
class RegistryAccessManager
{
public:
    RegistryAccessManager() = default;

    // The caller owns the reply; asynchronous callers release it with
    // deleteLater() in the slot that receives finished() or error().
    RegistryReply* sendRequest(const RegistryRequest& request, RegistryMode mode);
};

} // namespace BrevantMail
