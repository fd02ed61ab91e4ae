/*
 * Gives each connection route its enumerator's name; a value outside the enumeration yields an
 * error text rather than an empty one.
 */
#include "share/globals.h"

namespace BrevantMail {

QString toString(ConnectionType type)
{
    switch (type) {
    case kLAN:
        return QStringLiteral("kLAN");
    case kInternet:
        return QStringLiteral("kInternet");
    case kRelay:
        return QStringLiteral("kRelay");
    case kPro:
        return QStringLiteral("kPro");
    }
    return QStringLiteral("ERROR Invalid Connection Type");
}

} // namespace BrevantMail
