/*
 * Renders a registry request as one text line of the form "COMMAND: KEY=value, KEY=value". The
 * public methods each start build() with a fresh Context; it loads the parameter map and picks the
 * builder for the request type. Builders read their values through the Context, which records
 * whether one of them would break the line and replaces secrets when the line is meant for a log.
 * An empty line is the common sign that there is nothing to send, whether a required value is
 * missing or one was refused.
 */
#include "registryrequest.h"

#include "registryconstants.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QVariantMap>

namespace BrevantMail {

using namespace RegistryConstants;

namespace {
const QString kMasked = QStringLiteral("***");

// A value that goes into the line as it is must not carry a line end, another
// control character or the separator between parameters.
bool isSafeValue(const QString& value, const QString& extraSeparators = QString())
{
    for (const QChar c : value) {
        const ushort u = c.unicode();
        // Refuses the controls below 0x20 (CR and LF among them), 0x7f, the range 0x80-0x9f and
        // the comma. "=" passes, so "a=b" is accepted and "a,b" is not. An empty value passes too;
        // builders test for missing values themselves.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c == QLatin1Char(',') || extraSeparators.contains(c)) {
            return false;
        }
    }
    return true;
}

// Characters outside ASCII reach the registry as "?".
QString asciiOnly(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() > 0x7f) {
            c = QLatin1Char('?');
        }
    }
    return text;
}
} // namespace

// Working state of one rendering. The unsafe flag is only ever set, not cleared, so one bad value
// marks the whole line, and it means something only after build() has returned.
struct RegistryRequest::Context
{
    QVariantMap map;
    bool unsafe = false;
    bool masked = false;

    QVariant value(const char* name, const QVariant& fallback = QString()) const
    {
        // The fallback stands in for a missing key only; a key stored with an empty value stays
        // empty.
        return map.contains(QLatin1String(name)) ? map.value(QLatin1String(name)) : fallback;
    }
    QString text(const char* name, const QVariant& fallback = QString()) const
    {
        return value(name, fallback).toString();
    }
    bool flag(const char* name) const { return value(name, false).toBool(); }
    // A value that is put into the line verbatim.
    QString verbatim(const char* name, const QVariant& fallback = QString())
    {
        const QString result = text(name, fallback);
        // The bad value is still returned and the builder carries on; the callers of build() drop
        // the finished line because of the flag.
        if (!isSafeValue(result)) {
            unsafe = true;
        }
        return result;
    }
    QString secret(const QString& value) const { return masked ? kMasked : value; }
};

RegistryRequest::RegistryRequest()
    : m_type(RequestNone)
    , m_data(QVariantMap())
{ }

RegistryRequest::RegistryRequest(RegistryRequestType type)
    : m_type(type)
    , m_data(QVariantMap())
{ }

RegistryRequest::RegistryRequest(RegistryRequestType type, const QVariant& data)
    : m_type(type)
    , m_data(data)
{ }

// Encodes the Latin-1 bytes of the text, one per character, so characters above U+00FF do not
// survive.
QString RegistryRequest::toUnderscoreBase64(const QString& text)
{
    return QString::fromLatin1(encodeUnderscoreBase64(text.toLatin1()));
}

QString RegistryRequest::passwordDigest(const QString& password)
{
    // The 20 raw bytes of the SHA-1 digest are encoded, not their hexadecimal form.
    const QByteArray digest = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1);
    return QString::fromLatin1(encodeUnderscoreBase64(digest));
}

QString RegistryRequest::requestString() const
{
    Context ctx;
    const QString line = build(ctx);
    // Refused and incomplete requests both end up empty here; hasUnsafeValue() tells them apart.
    return ctx.unsafe ? QString() : line;
}

QByteArray RegistryRequest::requestBytes() const
{
    // An empty line still gives the two bytes CR LF, so look at requestString() to learn whether
    // there is anything to send.
    return requestString().toLatin1() + "\r\n";
}

QString RegistryRequest::logString() const
{
    Context ctx;
    // Masks only what builders pass through secret(); names, addresses and DATA appear in the log
    // line as they are sent. A new secret parameter has to go through secret() as well.
    ctx.masked = true;
    const QString line = build(ctx);
    return ctx.unsafe ? QString() : line;
}

bool RegistryRequest::hasUnsafeValue() const
{
    Context ctx;
    // Builders read their values before they test for missing ones, so a bad value is reported
    // even when a required one is absent.
    build(ctx);
    return ctx.unsafe;
}

QString RegistryRequest::build(Context& ctx) const
{
    // Has to come before the switch, since the builders look their values up in this map. Data
    // that does not convert to a map leaves it empty, as if no parameters were given.
    ctx.map = m_data.toMap();
    // A new request type needs its own case here; without one it falls through to the empty line.
    switch (m_type) {
    case RequestCheckRelay:
        return checkRelayRequest(ctx);
    case RequestCheckCode:
        return checkPortAddressableRequest(ctx);
    case RequestGetIp:
        return getIpRequest(ctx);
    case RequestSendWebMailWithUrl:
        return sendWebMailWithURLRequest(ctx);
    case RequestRelayList:
        return relayListRequest(ctx);
    case RequestFindHomeBridge:
        return findHomeBridgeRequest(ctx);
    case RequestUpdateHomeBridgeData:
        return updateHomeBridgeDataRequest(ctx);
    case RequestDomainUserKey:
        return getDomainUserKey(ctx);
    case RequestDomainInfo:
        return getDomainInfo(ctx);
    case RequestStatExtMailReceived:
        return statExtMailReceivedRequest(ctx);
    case RequestStatExtMailSent:
        return statExtMailSentRequest(ctx);
    case RequestStatBrevantMailSent:
        return statBrevantMailSentRequest(ctx);
    case RequestStatBrevantMailReceived:
        return statBrevantMailReceivedRequest(ctx);
    case RequestStatWebMailRead:
        return statWebMailReadRequest(ctx);
    case RequestStatWebMailReplied:
        return statWebMailRepliedRequest(ctx);
    case RequestSendBulkInvite:
        return sendBulkInvite(ctx);
    case RequestStatApplicationUsage:
        return statApplicationUsage(ctx);
    case RequestNone:
        break;
    }
    return QString();
}

QString RegistryRequest::checkRelayRequest(Context& ctx) const
{
    const QString ip = ctx.verbatim(kIP);
    const QString port = ctx.verbatim(kPort);
    if (ip.isEmpty() || port.isEmpty()) {
        return QString();
    }
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a "%2" inside the first value would be taken for a place to fill.
    return QStringLiteral("CHECK_RELAY: IP=%1, PORT=%2").arg(ip, port);
}

QString RegistryRequest::checkPortAddressableRequest(Context& ctx) const
{
    const QString port = ctx.verbatim(kPort);
    const QString code = ctx.verbatim(kCheckingCode);
    const QString externalIp = ctx.verbatim(kExternalIP);
    const bool ssl = ctx.flag(kSSL);
    if (port.isEmpty() || code.isEmpty()) {
        return QString();
    }
    // The optional part brings its own leading comma, so the line ends cleanly without it: port
    // 443, code 77 and no address give "CHECK_CODE: PORT=443, CODE=77, SSL=false".
    const QString ipPart = externalIp.isEmpty() ? QString() : QStringLiteral(", IP=%1").arg(externalIp);
    return QStringLiteral("CHECK_CODE: PORT=%1, CODE=%2, SSL=%3%4")
        .arg(port, code, ssl ? QStringLiteral("true") : QStringLiteral("false"), ipPart);
}

QString RegistryRequest::getIpRequest(Context&) const
{
    return QStringLiteral("GET_IP");
}

QString RegistryRequest::sendWebMailWithURLRequest(Context& ctx) const
{
    const QString type = ctx.verbatim(kType);
    const QString sender = ctx.verbatim(kSender);
    const QString recipient = ctx.verbatim(kRecipient);
    const QString fileName = ctx.verbatim(kFileName);
    const QString server = ctx.verbatim(kServer);
    // Read without the check because the name is encoded below, so a comma in it does not refuse
    // the request.
    const QString fullName = ctx.text(kSenderFullName);
    const QString subject = ctx.verbatim(kSubject);
    const QString key = ctx.verbatim(kKey);
    if (type.isEmpty() || sender.isEmpty() || recipient.isEmpty() || fileName.isEmpty()) {
        return QString();
    }
    QString line = QStringLiteral("SEND_WEBMAIL_WITH_URL: TYPE=%1, FROM=%2, TO=%3, EMAIL_ID=%4")
                       .arg(type, sender, recipient, fileName);
    if (!server.isEmpty()) {
        // The check has already run on the original text: U+0085 refuses the request, while U+00E9
        // goes out as "?".
        line += QStringLiteral(", SERVER=") + asciiOnly(server);
    }
    if (!fullName.isEmpty()) {
        line += QStringLiteral(", FROM_FULL_NAME=") + toUnderscoreBase64(fullName);
    }
    if (ctx.flag(kRequireAuth)) {
        line += QStringLiteral(", REQUIRE_AUTH=true");
    }
    if (!subject.isEmpty()) {
        // "=" is replaced, but a comma has already marked the request as refused: "Rent=5" is sent
        // as "Rent_5", while "Hi, all" gives no line at all.
        line += QStringLiteral(", SUBJECT=") + asciiOnly(subject).replace(QLatin1Char('='), QLatin1Char('_'));
    }
    if (ctx.flag(kIsPro)) {
        line += QStringLiteral(", PRO_USER=true");
    }
    if (!key.isEmpty()) {
        line += QStringLiteral(", KEY=") + ctx.secret(key);
    }
    return line;
}

QString RegistryRequest::relayListRequest(Context& ctx) const
{
    const QString name = ctx.verbatim(kName);
    const QString password = ctx.text(kPassword);
    const QString version = ctx.verbatim(kVersion, QStringLiteral("1"));
    if (name.isEmpty() || password.isEmpty()) {
        return QString();
    }
    // The password itself does not enter the line, only its digest, or the mask in a log line.
    return QStringLiteral("HOMEBRIDGE_REQUEST_RELAY_LIST: NAME=%1, PASSWORD=%2, VERSION=%3")
        .arg(name, ctx.secret(passwordDigest(password)), version);
}

QString RegistryRequest::findHomeBridgeRequest(Context& ctx) const
{
    // The reply to this request is the one RegistryReplyParser::parse() breaks into fields.
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=%1").arg(ctx.verbatim(kName));
}

QString RegistryRequest::updateHomeBridgeDataRequest(Context& ctx) const
{
    const QString name = ctx.verbatim(kName);
    const QString password = ctx.text(kPassword);
    const QString ip = ctx.verbatim(kIP);
    const QString data = ctx.text(kData);
    const QString uid = ctx.verbatim(kUID);
    const QString port = ctx.verbatim(kPort);
    const QString deviceType = ctx.verbatim(kDeviceType, QStringLiteral("unknown"));
    const QString version = ctx.verbatim(kVersion, 0);
    // UID, device type and version are not required: without them the line carries an empty UID,
    // "unknown" and 0.
    if (name.isEmpty() || password.isEmpty() || ip.isEmpty() || data.isEmpty() || port.isEmpty()) {
        return QString();
    }
    return QStringLiteral("HOMEBRIDGE_UPDATE_DATA: NAME=%1, PASSWORD=%2, IP=%3, DATA=%4, UID=%5, PORT=%6, "
                          "DEVICE_TYPE=%7, VERSION=%8")
        .arg(name, ctx.secret(passwordDigest(password)), ip, toUnderscoreBase64(data), uid, port, deviceType, version);
}

QString RegistryRequest::getDomainUserKey(Context& ctx) const
{
    const QString email = ctx.verbatim(kEmail);
    if (email.isEmpty()) {
        return QString();
    }
    const QString lower = email.toLower();
    const int firstAt = lower.indexOf(QLatin1Char('@'));
    // The address is brought to one spelling: local part "Ann.Lee" becomes "annlee", while the
    // domain is lower-cased and keeps its dots. The local part ends at the first "@" and the
    // domain starts after the last, so anything between two of them is dropped.
    QString local = (firstAt < 0 ? lower : lower.left(firstAt)).simplified();
    local.remove(QLatin1Char('.'));
    const QString domain = lower.mid(lower.lastIndexOf(QLatin1Char('@')) + 1).simplified();
    return QStringLiteral("GET_DOMAIN_USER_INFO: EMAIL=%1@%2").arg(local, domain);
}

QString RegistryRequest::getDomainInfo(Context& ctx) const
{
    const QString domain = ctx.verbatim(kDomain);
    if (domain.isEmpty()) {
        return QString();
    }
    return QStringLiteral("DOMAIN_INFO: DOMAIN=%1").arg(domain);
}

// This and the next five requests take no parameters and leave the Context alone, so their lines
// cannot be refused or incomplete and look the same in the log.
QString RegistryRequest::statExtMailReceivedRequest(Context&) const
{
    return QStringLiteral("STAT_EXTMAIL_RECEIVED");
}

QString RegistryRequest::statExtMailSentRequest(Context&) const
{
    return QStringLiteral("STAT_EXTMAIL_SENT");
}

QString RegistryRequest::statBrevantMailSentRequest(Context&) const
{
    return QStringLiteral("STAT_VORPT_SENT");
}

QString RegistryRequest::statBrevantMailReceivedRequest(Context&) const
{
    return QStringLiteral("STAT_VORPT_RECEIVED");
}

QString RegistryRequest::statWebMailReadRequest(Context&) const
{
    return QStringLiteral("STAT_WEBMAIL_READ");
}

QString RegistryRequest::statWebMailRepliedRequest(Context&) const
{
    return QStringLiteral("STAT_WEBMAIL_REPLIED");
}

QString RegistryRequest::sendBulkInvite(Context& ctx) const
{
    // The inviter's name travels as its UTF-8 bytes, one character per byte: 0x80-0x9f are bytes of
    // a character there, not control characters; line ends, controls and "," are still refused.
    const QString from = ctx.text(kFrom);
    // verbatim() would not do here: the UTF-8 form of U+00C9 is C3 89, and isSafeValue() refuses
    // 0x89. requestBytes() turns each of these characters back into its single byte.
    for (const QChar c : from) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c == QLatin1Char(',')) {
            ctx.unsafe = true;
        }
    }
    QString to;
    const QVariantList recipients = ctx.value(kTo).toList();
    for (const QVariant& recipient : recipients) {
        const QString text = recipient.toString();
        // Each address is one list element: ";" inside it would add another.
        if (!isSafeValue(text, QStringLiteral(";"))) {
            ctx.unsafe = true;
        }
        to += text + QLatin1Char(';');
    }
    // Removes the ";" left after the last address: "a;b;" becomes "a;b". With no recipients the
    // text is already empty, chop() does nothing and the request counts as incomplete.
    to.chop(1);
    if (from.isEmpty() || to.isEmpty()) {
        return QString();
    }
    return QStringLiteral("SEND_BULK_INVITE: FROM=%1, TO=%2").arg(from, to);
}

QString RegistryRequest::statApplicationUsage(Context& ctx) const
{
    const QString uid = ctx.verbatim(kUID);
    const QString deviceType = ctx.verbatim(kDeviceType);
    // Neither value is required; a missing one leaves nothing after its "=". The comma has no
    // space after it, unlike in the other lines.
    return QStringLiteral("STAT_DEVICE: UID=%1,DEVICE_TYPE=%2").arg(uid, deviceType);
}

} // namespace BrevantMail
