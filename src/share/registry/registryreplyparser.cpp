/*
 * Pulls values out of registry reply text by searching it with unanchored regular expressions;
 * only a relay list is first cut into pieces, at ";". The lookups go through capture(), where a
 * null result means no match and an empty one means a key with nothing after it. parse() turns its
 * captures into a map of typed values, while the other methods fetch one value or a list of relays
 * straight from the text.
 */
#include "registryreplyparser.h"

#include "registryconstants.h"
#include "registryrequest.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QRegularExpression>
#include <QVariantMap>

namespace BrevantMail {

static Log::Logger l("BrevantMail::RegistryReplyParser");

using namespace RegistryConstants;

namespace {
// At least one digit or dot is needed, so a lone "IP=" leaves the field absent; kAnyIpPattern
// accepts the empty value.
const QRegularExpression kIpPattern(QStringLiteral("IP=([0-9\\.]+)"));
const QRegularExpression kPortPattern(QStringLiteral("PORT=(\\d+)"));
const QRegularExpression kDataPattern(QStringLiteral("DATA=([A-Za-z0-9_\\+/=]*)"));
// The class holds comma, space and underscore, so the match runs on to the next "=" and then backs
// up to the last comma before it: "FIRST_NAME=Ann, Jr, LAST_NAME=Lee," gives "Ann, Jr". A name
// with no comma after it is not found.
const QRegularExpression kFirstNamePattern(
    QStringLiteral("FIRST_NAME=([\\w ,.'-]*),"), QRegularExpression::UseUnicodePropertiesOption);
const QRegularExpression kLastNamePattern(
    QStringLiteral("LAST_NAME=([\\w ,.'-]*),"), QRegularExpression::UseUnicodePropertiesOption);
const QRegularExpression kLapsedPattern(QStringLiteral("LAPSED=(\\d+)"));
const QRegularExpression kDeviceTypePattern(QStringLiteral("DEVICE_TYPE=([\\w'\\.-]+)"),
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
const QRegularExpression kHipaaPattern(QStringLiteral("HIPAA=(true|false)"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kKeyPattern(QStringLiteral("KEY=([A-Za-z0-9_\\+/=]*)"));
const QRegularExpression kAnyIpPattern(QStringLiteral("IP=([0-9\\.]*)"));
const QRegularExpression kRelayIpPattern(QStringLiteral("IP\\s*=\\s*([0-9\\.]*)"));
const QRegularExpression kRelayPortPattern(QStringLiteral("PORT\\s*=\\s*(\\d+)"));
const QRegularExpression kRelayCapacityPattern(QStringLiteral("CAPACITY\\s*=\\s*(\\d+)"));
const QRegularExpression kRelayCountryPattern(
    QStringLiteral("COUNTRY_CODE\\s*=\\s*(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);

// The first capture of the pattern, or a null text when it does not match.
QString capture(const QRegularExpression& pattern, const QString& text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}
} // namespace

QVariant RegistryReplyParser::parse(unsigned int requestType, const QString& text)
{
    // The text holds names and the home bridge's description: only its size is logged.
    l.debug(nullptr) << "parse" << requestType << "reply of" << text.size() << "characters";
    QVariantMap fields;
    if (requestType != RequestFindHomeBridge) {
        return fields;
    }
    using Convert = QVariant (*)(const QString&);
    struct Field
    {
        const char* name;
        const QRegularExpression& pattern;
        Convert convert;
    };
    // The converters fix the type callers get: the port is unsigned, LAPSED an int, DATA decoded
    // bytes, and HIPAA the lower-case text "true" or "false", not a bool. Digits too large for
    // their type become 0.
    static const Field kFields[] = {
        { kIP, kIpPattern, [](const QString& v) { return QVariant(v); } },
        { kPort, kPortPattern, [](const QString& v) { return QVariant(v.toUInt()); } },
        { kData, kDataPattern, [](const QString& v) { return QVariant(decodeUnderscoreBase64(v.toLatin1())); } },
        { kFirstName, kFirstNamePattern, [](const QString& v) { return QVariant(v); } },
        { kLastName, kLastNamePattern, [](const QString& v) { return QVariant(v); } },
        { kLapsed, kLapsedPattern, [](const QString& v) { return QVariant(v.toInt()); } },
        { kDeviceType, kDeviceTypePattern, [](const QString& v) { return QVariant(v.simplified().toLower()); } },
        { kHipaa, kHipaaPattern, [](const QString& v) { return QVariant(v.toLower()); } },
    };
    // Each field is an independent search of the whole text; a missing one stays absent.
    for (const Field& field : kFields) {
        const QString value = capture(field.pattern, text);
        // Tests for null, not for empty, so that "DATA=" with no value still gets its entry in the
        // map.
        if (!value.isNull()) {
            fields.insert(QLatin1String(field.name), field.convert(value));
        }
    }
    return fields;
}

QByteArray RegistryReplyParser::getDomainUserKey(const QString& text)
{
    if (text.isEmpty()) {
        return QByteArray();
    }
    return decodeUnderscoreBase64(capture(kKeyPattern, text).toLatin1());
}

QString RegistryReplyParser::getDomainInfo(const QString& text)
{
    const QByteArray bytes = decodeUnderscoreBase64(capture(kDataPattern, text).toLatin1());
    // The text ends at the first zero byte: decoded bytes "ab", 0, "cd" give "ab".
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString RegistryReplyParser::getIP(const QString& text)
{
    if (text.isEmpty()) {
        return QString();
    }
    const QString ip = capture(kAnyIpPattern, text);
    return ip.isNull() ? QString() : ip;
}

bool RegistryReplyParser::createRelayList(const QString& text, QList<RelayParameters>* list)
{
    // Relays are appended to what the list already holds, and the result tells whether it is
    // non-empty afterwards. Pass an empty list to learn whether this reply held a usable relay.
    l.trace(nullptr) << "createRelayList";
    l.trace(nullptr) << "Reply of" << text.size() << "characters";
    const QStringList parts = text.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        RelayParameters relay;
        relay.ip = capture(kRelayIpPattern, part);
        const uint port = capture(kRelayPortPattern, part).toUInt();
        // The range is tested before the cast, which would otherwise wrap 65537 to port 1. A
        // missing or overflowing number is already 0 from toUInt().
        relay.port = port > 0xffff ? 0 : static_cast<quint16>(port);
        relay.capacity = capture(kRelayCapacityPattern, part).toLongLong();
        relay.countryCode = capture(kRelayCountryPattern, part);
        // A missing or zero capacity, address or port drops the entry, as does the empty piece
        // after a trailing ";". The country code may be missing.
        if (relay.capacity != 0 && !relay.ip.isEmpty() && relay.port != 0) {
            list->append(relay);
        }
    }
    return !list->isEmpty();
}

} // namespace BrevantMail
