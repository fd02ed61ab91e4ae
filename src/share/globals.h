#pragma once

#include <QString>

namespace BrevantMail {

// The route by which a home bridge is reached.
enum ConnectionType : int {
    kLAN = 0, // the home bridge's own relay server at its local address
    kInternet = 1, // the home bridge's own relay server at its external address
    kRelay = 2, // a relay server that joins the home bridge's relay session
    kPro = 3 // a pro account's server, reached directly
};

// The enumerator's name, for log lines.
QString toString(ConnectionType type);

} // namespace BrevantMail
