#include "share/new_relay/v2protocol.h"

#include "share/new_relay/v2connection.h"

namespace Relay {
namespace V2 {

Connection* ProtocolImpl::create(QIODevice* device)
{
    return new Handler(device, nullptr);
}

} // namespace V2
} // namespace Relay
