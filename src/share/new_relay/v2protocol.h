#pragma once

#include "share/new_relay/protocol.h"
#include "share/new_relay/v2connection.h"

namespace Relay {
namespace V2 {

class ProtocolImpl : public Protocol
{
public:
    // Every link this factory makes plays the given role.
    explicit ProtocolImpl(Handler::Role role = Handler::AnyRole)
        : m_role(role)
    { }

    Connection* create(QIODevice* device) override;

private:
    Handler::Role m_role;
};

} // namespace V2
} // namespace Relay
