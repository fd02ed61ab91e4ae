#pragma once

#include "share/new_relay/protocol.h"

namespace Relay {
namespace V2 {

class ProtocolImpl : public Protocol
{
public:
    Connection* create(QIODevice* device) override;
};

} // namespace V2
} // namespace Relay
