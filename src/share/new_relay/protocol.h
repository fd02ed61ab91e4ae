#pragma once

class QIODevice;

namespace Relay {

class Connection;

// Makes the relay connection object that speaks over a device; the caller owns it.
class Protocol
{
public:
    virtual ~Protocol() = default;
    virtual Connection* create(QIODevice* device) = 0;
};

} // namespace Relay
