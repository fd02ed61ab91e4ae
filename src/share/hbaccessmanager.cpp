/*
 * Leads from an e-mail address to usable mail service hosts and ports. tryConnecting asks the
 * registry and handleRegistryReply reads the description; a pro server is then ready at once
 * through takeProSettings, while a mobile bridge goes through the external-address lookup and the
 * route search to onFound, which opens the forwards. A failed request, a bad description or a
 * failed search arms the retry timer, and a lost link retries at once; an unknown account stops.
 * reset ends whatever is under way, and m_attempt tells late answers from current ones.
 */
#include "share/hbaccessmanager.h"

#include "share/new_relay/connectionmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreply.h"
#include "share/registry/registryreplyparser.h"
#include "share/serviceconstants.h"
#include "share/tools/log/logger.h"

#include <QVariantMap>

static Log::Logger l("HBAccessManager");

namespace {
const char kLocalHost[] = "127.0.0.1";

// The external port wins when it is set: external 0 and local 110 give 110, external 2110 and
// local 110 give 2110. Both unset gives 0.
quint16 servicePort(const HBDServiceSettings& service)
{
    return service.externalPort != 0 ? service.externalPort : service.localPort;
}
} // namespace

QString errorString(HBAccessManager::ErrorCode code, bool flag)
{
    switch (code) {
    case HBAccessManager::HbErrorAccountNotFound:
        return QObject::tr("Incorrect username and/or password");
    case HBAccessManager::HbErrorBridgeOutdated:
        return QObject::tr("Your BrevantMail Server is not up to date! Please update your BrevantMail server.");
    case HBAccessManager::HbErrorBadBridgeData:
        return QObject::tr("Something was wrong with getting BrevantMail settings. Please, check your internet "
                           "connection.");
    case HBAccessManager::HbErrorConnectFailed:
        // With the flag set, the case falls through to the plain internet-connection text that a
        // registry failure also uses.
        if (!flag) {
            // A failed mobile connection points at the application on the phone.
            return errorString(HBAccessManager::HbErrorBridgeNotRunning, flag);
        }
        Q_FALLTHROUGH();
    case HBAccessManager::HbErrorRegistryFailed:
        return QObject::tr("Connection to email server\ncannot be established. Please check your\nInternet connection");
    case HBAccessManager::HbErrorBridgeNotRunning:
        return QObject::tr("Connection to email server\ncannot be established. Please check your\nInternet "
                           "connection and make sure that\nour application is running on your phone.\nNote: keep in "
                           "mind that your mobile phone is\nyour own email server; the application\nshould always be "
                           "running to send/receive emails");
    }
    return QString();
}

// m_relay is taken from m_routeFinder, so m_routeFinder has to stay declared before it in the
// class.
HBAccessManager::HBAccessManager(QObject* parent)
    : QObject(parent)
    , m_relay(m_routeFinder.connectionManager())
{
    // Registered so that the two enumerations can travel as signal arguments over queued
    // connections.
    qRegisterMetaType<HBAccessManager::ErrorCode>();
    qRegisterMetaType<HBAccessManager::State>();
    // Runs before the connections below exist, so nothing it triggers can reach this object's
    // slots.
    reset();
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kRetryInterval);
    connect(&m_retryTimer, &QTimer::timeout, this, &HBAccessManager::tryConnecting);
    connect(&m_routeFinder, &Relay::RelayConnectionHelper::found, this, &HBAccessManager::onFound);
    connect(&m_routeFinder, &Relay::RelayConnectionHelper::failed, this, &HBAccessManager::onFailed);
    connect(&m_ipLookup, &ExternalIpLookup::finished, this, &HBAccessManager::onExternalIp);
}

HBAccessManager::~HBAccessManager()
{
    // Members are destroyed in reverse order, so the lookup and the timer go before the route
    // finder. Cutting the signals first keeps a late one from entering slots that use members
    // already gone.
    disconnect(&m_routeFinder, nullptr, nullptr, nullptr);
    disconnect(m_relay, nullptr, nullptr, nullptr);
    disconnect(&m_retryTimer, nullptr, nullptr, nullptr);
    disconnect(&m_ipLookup, nullptr, nullptr, nullptr);
    m_ipLookup.abort();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
}

void HBAccessManager::connectToHomeBridge(const QString& email, bool usePmtp)
{
    // Has to come first, because reset clears the address that is stored below.
    reset();
    m_usePmtp = usePmtp;
    m_email = email.trimmed();
    // Even the first attempt runs from the event loop, so this call returns before any registry
    // request is made. Starting the timer again also replaces a retry armed while the old link was
    // closed.
    m_retryTimer.start(0);
}

void HBAccessManager::disconnectFromHomeBridge()
{
    l.debug(this) << "disconnectFromHomeBridge()" << m_email;
    reset();
}

QString HBAccessManager::pop3Address() const
{
    // A server may publish a separate host for this service; without one, the general host is
    // used. For a mobile bridge the forwards listen on this machine.
    if (m_direct) {
        return m_pop3Host.isEmpty() ? m_host : m_pop3Host;
    }
    return QLatin1String(kLocalHost);
}

QString HBAccessManager::smtpAddress() const
{
    if (m_direct) {
        return m_smtpHost.isEmpty() ? m_host : m_smtpHost;
    }
    return QLatin1String(kLocalHost);
}

QString HBAccessManager::pmtpAddress() const
{
    return m_direct ? m_host : QLatin1String(kLocalHost);
}

bool HBAccessManager::isConnected() const
{
    return m_descriptionAccepted && m_relay->isConnected();
}

void HBAccessManager::reset()
{
    m_retryTimer.stop();
    // Whatever the attempt under way was waiting for no longer counts.
    ++m_attempt;
    m_ipLookup.abort();
    if (m_reply) {
        if (m_reply->isInProgress()) {
            m_reply->abort();
        }
        delete m_reply;
        m_reply = nullptr;
    }
    m_pop3Port = 0;
    m_smtpPort = 0;
    m_pmtpPort = 0;
    m_accountType = AccountUnregisteredService;
    m_direct = false;
    m_descriptionAccepted = false;
    m_host.clear();
    m_smtpHost.clear();
    m_pop3Host.clear();
    m_email.clear();
    m_homeBridgeData = HomeBridgeData();
    setState(HbIdle);
    // Ends the relay link once, with its QUIT. With a found route this reports the lost link at once;
    // its retry finds no address.
    m_routeFinder.clear();
}

void HBAccessManager::tryConnecting()
{
    l.trace(this) << "tryConnecting()";
    // An empty address means that nobody wants a connection any more; this is where retries end
    // after a reset.
    if (m_email.isEmpty()) {
        return;
    }
    // An external-address answer still on its way for the previous attempt becomes stale with
    // this.
    ++m_attempt;
    m_ipLookup.abort();
    if (m_reply) {
        // A retry never overlaps a lookup; an exchange still held here is dropped.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    QVariantMap data;
    data.insert(QLatin1String(BrevantMail::RegistryConstants::kName), m_email);
    m_reply = m_registry.sendRequest(
        BrevantMail::RegistryRequest(BrevantMail::RequestFindHomeBridge, data), BrevantMail::Asynchronous);
    // Both outcomes lead to the same slot, which tells them apart by the reply code.
    connect(m_reply, &BrevantMail::RegistryReply::finished, this, &HBAccessManager::handleRegistryReply);
    connect(m_reply, &BrevantMail::RegistryReply::error, this, &HBAccessManager::handleRegistryReply);
}

void HBAccessManager::handleRegistryReply()
{
    using namespace BrevantMail;
    l.trace(this) << "handleRegistryReply()";
    // Once the first signal of a reply is handled, m_reply is null or belongs to a newer attempt,
    // so a second signal from the old reply is ignored.
    if (!m_reply || sender() != m_reply) {
        return;
    }
    const RegistryReplyCodes code = m_reply->replyCode();
    const RegistryRequestType type = m_reply->requestType();
    const QString text = m_reply->getReply();
    m_reply->deleteLater();
    // Cleared before any signal goes out: a reset, made below or by a receiver, would otherwise
    // delete the reply while it is still the sender.
    m_reply = nullptr;
    if (type != RequestFindHomeBridge) {
        return;
    }

    // The reply text holds the member's names and home-bridge description: only its code and size are logged.
    if (code == ReplyUserNotExists) {
        l.error(this) << "Registry request failed, code" << code << "reply of" << text.size() << "characters";
        // Unlike the other registry failures this one arms no retry. The address is still readable
        // while the signal goes out and is cleared afterwards.
        emit error(HbErrorAccountNotFound, errorString(HbErrorAccountNotFound, false));
        reset();
        return;
    }
    if (code != ReplyOk) {
        l.error(this) << "Registry request failed, code" << code << "reply of" << text.size() << "characters";
        l.error(this) << "Failed connecting to HomeBridge will retry in " << m_retryInterval << "ms";
        // Armed before the signal, so a receiver that answers the error with
        // disconnectFromHomeBridge really stops the retry. The other failure paths keep the same
        // order.
        arrangeRetry();
        emit error(HbErrorRegistryFailed, errorString(HbErrorRegistryFailed, false));
        return;
    }

    const QVariantMap fields = RegistryReplyParser::parse(RequestFindHomeBridge, text).toMap();
    const QString description = QString::fromUtf8(fields.value(QLatin1String(RegistryConstants::kData)).toByteArray());
    l.debug(this) << "HomeBridge found, description of" << description.size() << "characters";

    m_direct = false;
    m_accountType = AccountMobile;
    const QStringList parts = m_email.split(QLatin1Char('@'), Qt::KeepEmptyParts);
    if (parts.size() == 2) {
        m_host = parts.at(1);
        if (m_host != QLatin1String(kServiceMailDomain)) {
            m_direct = true;
            m_accountType = AccountPro;
        }
    }
    const QString deviceType = fields.value(QLatin1String(RegistryConstants::kDeviceType)).toString();
    const QString hipaa = fields.value(QLatin1String(RegistryConstants::kHipaa), QStringLiteral("false")).toString();
    // The registry's device type can turn a mobile guess into a pro account, and only here does an
    // account become HIPAA. Another device type does not undo a pro guess made from the domain.
    if (deviceType == QLatin1String("pro")) {
        m_direct = true;
        m_accountType = hipaa == QLatin1String("true") ? AccountHipaa : AccountPro;
    }

    // Exactly 3000 still passes and 3001 does not; a missing field counts as 0 and passes. Direct
    // servers are not checked.
    if (!m_direct && fields.value(QLatin1String(RegistryConstants::kLapsed), 0).toInt() > kMaxLapsed) {
        arrangeRetry();
        emit error(HbErrorBridgeNotRunning, errorString(HbErrorBridgeNotRunning, false));
        return;
    }

    bool ok = false;
    m_homeBridgeData = HomeBridgeData::fromJson(description, &ok);
    if (!ok) {
        arrangeRetry();
        emit error(HbErrorBadBridgeData, errorString(HbErrorBadBridgeData, false));
        return;
    }
    emit found();
    m_descriptionAccepted = true;

    if (m_direct) {
        // Hosts and ports are filled in before connected() goes out, so receivers can read them
        // right away. No route search or forward is needed on this path.
        takeProSettings();
        setState(HbConnected);
        emit connected();
        return;
    }
    // The route search needs our own external address first; its answer comes from the event loop.
    m_routeFinder.setHomeBridgeData(m_homeBridgeData);
    // Notes which attempt asked, for the comparison in onExternalIp.
    m_lookupAttempt = m_attempt;
    m_ipLookup.start();
}

void HBAccessManager::onExternalIp(const QString& address)
{
    l.trace(this) << "External address:" << address;
    // If attempt 5 started the lookup and a reset has since moved the counter to 6, the answer
    // belongs to nobody and must not start a search.
    if (m_lookupAttempt != m_attempt) {
        l.debug(this) << "External address of a cancelled attempt; no route search";
        return;
    }
    m_routeFinder.setExternalIP(address);
    m_routeFinder.findBestConnection();
}

void HBAccessManager::takeProSettings()
{
    m_connectionType = BrevantMail::kPro;
    const HBDInfo& info = m_homeBridgeData.info();
    const HBDSettings& settings = m_homeBridgeData.settings();
    // Replaces the mail domain that handleRegistryReply put here; the external address serves when
    // no host name is published.
    m_host = info.host.isEmpty() ? info.externalIP : info.host;
    m_smtpHost = settings.outgoing.host;
    m_smtpPort = servicePort(settings.outgoing);
    m_pop3Host = settings.incoming.host;
    m_pop3Port = servicePort(settings.incoming);
    m_adminHost = settings.admin.host.isEmpty() ? info.host : settings.admin.host;
    m_adminPort = servicePort(settings.admin);
    // Without PMTP the port keeps the 0 from the last reset.
    if (m_usePmtp) {
        m_pmtpPort = servicePort(settings.pmtp);
    }
}

void HBAccessManager::onFound()
{
    l.trace(this) << "onFound()";
    m_connectionType = m_routeFinder.currentConnectionType();
    // This slot runs again after each reconnect; the unique connection keeps one lost link from
    // being handled twice.
    connect(m_relay, &Relay::ConnectionManager::disconnected, this, &HBAccessManager::onDisconnectedFromRelay,
        Qt::UniqueConnection);
    const quint64 sessionId = m_routeFinder.relaySessionId();
    // Only a route through a joined relay session needs watching for the end of that session.
    if (m_connectionType == BrevantMail::kRelay) {
        connect(m_relay, &Relay::ConnectionManager::sessionClosed, this, &HBAccessManager::onSessionClosed,
            Qt::UniqueConnection);
        m_relay->watch(sessionId);
    }
    m_pop3Port = m_relay->addForward(sessionId, Relay::kServicePOP3);
    m_smtpPort = m_relay->addForward(sessionId, Relay::kServiceSMTP);
    if (m_usePmtp) {
        m_pmtpPort = m_relay->addForward(sessionId, Relay::kServicePMTP);
    }
    setState(HbConnected);
    emit connected();
}

void HBAccessManager::onFailed()
{
    l.trace(this) << "onFailed()";
    arrangeRetry();
    l.error(this) << "Failed connecting to HomeBridge will retry in " << m_retryInterval << "ms";
    const bool pro = m_accountType == AccountPro || m_accountType == AccountHipaa;
    emit error(HbErrorConnectFailed, errorString(HbErrorConnectFailed, pro));
}

void HBAccessManager::onSessionClosed(qulonglong sessionId)
{
    l.trace(this) << "onSessionClosed(" << sessionId << ")";
    // Only the end of our own session drops the link; starting over is left to
    // onDisconnectedFromRelay.
    if (sessionId == m_routeFinder.relaySessionId()) {
        m_relay->disconnectFromRelay();
    }
}

void HBAccessManager::onDisconnectedFromRelay()
{
    l.debug(this) << "disconnected from relay";
    // Detached first, so that closing the link below cannot enter this slot again; onFound
    // attaches it anew.
    disconnect(m_relay, &Relay::ConnectionManager::disconnected, this, &HBAccessManager::onDisconnectedFromRelay);
    if (m_relay->isConnected()) {
        m_relay->disconnectFromRelay();
    }
    setState(HbDisconnected);
    // A lost link is retried without the usual wait. The timer is armed before disconnected() goes
    // out, so a receiver can still cancel it.
    m_retryTimer.start(0);
    emit disconnected();
}

void HBAccessManager::arrangeRetry(int msec)
{
    // Zero stands for the configured interval. It is set each time because a start(0) elsewhere
    // leaves the timer's interval at 0. Starting a running timer restarts it, so at most one retry
    // is pending.
    m_retryTimer.setInterval(msec == 0 ? m_retryInterval : msec);
    l.trace(this) << "arrange retry after" << m_retryTimer.interval() << "msec";
    m_retryTimer.start();
}

void HBAccessManager::setState(State state)
{
    // Repeated states are swallowed, so a reset while idle emits nothing. The new state is stored
    // before the signal, so a nested change is compared with the current value.
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged(state);
}
