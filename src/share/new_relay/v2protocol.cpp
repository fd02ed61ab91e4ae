#include "share/new_relay/v2protocol.h"

namespace Relay {
namespace V2 {

Connection* ProtocolImpl::create(QIODevice* device)
{
    return new Handler(device, nullptr, m_role);
}

} // namespace V2
} // namespace Relay
