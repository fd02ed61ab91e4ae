/*
 * Keeps one HBAccessManager per e-mail address in m_hbAccess and turns its signals into Manager's
 * own. A request creates the object, wires its signals and starts the connection; the slots learn
 * which object reported through sender(). When a connection comes up, a stored account has its
 * server rows rewritten and its state announced, while an address without a valid account is
 * passed on together with the servers. Objects leave the hash through take() and are then shut
 * down by dropHbAccess().
 */
#include "engine/manager.h"

#include "share/tools/log/logger.h"

static Log::Logger l("Manager");

// kPro counts as an internet connection, and a value outside the listed ones ends up as the LAN
// state.
Manager::HbState Manager::convertHbConnectionType(BrevantMail::ConnectionType type)
{
    switch (type) {
    case BrevantMail::kLAN:
        return HbStateLan;
    case BrevantMail::kInternet:
    case BrevantMail::kPro:
        return HbStateInternet;
    case BrevantMail::kRelay:
        return HbStateRelay;
    }
    return HbStateLan;
}

void Manager::requestHbConnection(const QString& email)
{
    // One object per address: a newer request replaces the older object.
    if (HBAccessManager* previous = m_hbAccess.take(email)) {
        dropHbAccess(previous);
    }
    auto* access = new HBAccessManager(this);
    access->setRetryInterval(m_hbRetryInterval);
    // Wired before connectToHomeBridge(), so that a signal emitted during that call is already
    // received.
    connect(access, &HBAccessManager::connected, this, &Manager::onHomeBridgeConnected);
    connect(access, &HBAccessManager::disconnected, this, &Manager::onHomeBridgeDisconnected);
    connect(access, &HBAccessManager::error, this, &Manager::onHomeBridgeError);
    l.debug(this) << "request hb connection " << email;
    access->connectToHomeBridge(email, false);
    m_hbAccess.insert(email, access);
}

QString Manager::microAdminAddress(const QString& email) const
{
    const HBAccessManager* access = m_hbAccess.value(email);
    return access ? access->adminAddress() : QString();
}

quint16 Manager::microAdminPort(const QString& email) const
{
    // value() gives null for an address without an entry; the caller then gets port 0.
    const HBAccessManager* access = m_hbAccess.value(email);
    return access ? access->adminPort() : quint16(0);
}

void Manager::onHomeBridgeConnected()
{
    auto* access = qobject_cast<HBAccessManager*>(sender());
    if (!access) {
        return;
    }
    l.debug(this) << "home bridge connected " << access->email();
    bool ok = false;
    const Profile account = m_db->profileByEmail(access->email(), &ok);
    if (ok && account.isValid()) {
        // The rows are written before the state is announced and the resend starts, so that
        // whoever reads them from then on finds the current servers.
        updateConnectionSettings(account.id(), access->pop3Address(), access->pop3Port(), access->smtpAddress(),
            access->smtpPort());
        emit hbStateChanged(account.id(), convertHbConnectionType(access->connectionType()));
        resendEmailsByProfile(account.id());
    } else {
        // An address being signed in: the dialog takes the servers from here.
        emit hbConnected(
            access->pop3Address(), access->pop3Port(), access->smtpAddress(), access->smtpPort(), access->email());
    }
}

void Manager::updateConnectionSettings(
    int profileId, const QString& pop3Host, quint16 pop3Port, const QString& smtpHost, quint16 smtpPort)
{
    bool ok = false;
    const QList<ConnectionSettings> rows = m_db->connectionSettingsList(profileId, &ok);
    if (!ok) {
        return;
    }
    for (ConnectionSettings row : rows) {
        // A row of any protocol other than Pop3 takes the SMTP pair.
        const bool pop3 = row.protocol() == ConnectionSettings::Pop3;
        const QString& host = pop3 ? pop3Host : smtpHost;
        const int port = pop3 ? pop3Port : smtpPort;
        // Only a row that differs is written: same host with port 995 stored and 995 reported is
        // skipped, while 995 against 1995 rewrites it.
        if (row.host() == host && row.port() == port) {
            continue;
        }
        row.setHost(host);
        row.setPort(port);
        m_db->editConnectionSettings(row);
    }
}

void Manager::onHomeBridgeDisconnected()
{
    auto* access = qobject_cast<HBAccessManager*>(sender());
    if (!access) {
        return;
    }
    l.debug(this) << "disconnect from home bridge " << access->email();
    const Profile account = m_db->profileByEmail(access->email());
    emit hbStateChanged(account.id(), HbStateDisconnected);
}

void Manager::onHomeBridgeError(HBAccessManager::ErrorCode errorCode, QString errorMessage)
{
    auto* access = qobject_cast<HBAccessManager*>(sender());
    // Without a sender the error is still logged and emitted, with an empty address.
    const QString email = access ? access->email() : QString();
    l.error(this) << QStringLiteral("home bridge error: %1 %2").arg(errorMessage, email);
    l.error(this) << QStringLiteral("home bridge error code: %1 %2").arg(int(errorCode)).arg(email);
    emit hbError(errorCode, errorString(errorCode, false), email);
}

void Manager::onDisconnectFromHbam(QString email)
{
    if (HBAccessManager* access = m_hbAccess.take(email)) {
        dropHbAccess(access);
    }
}

void Manager::dropHbAccess(HBAccessManager* access)
{
    // Silent: no disconnected() or error() of an object being dropped reaches the windows.
    access->blockSignals(true);
    access->disconnectFromHomeBridge();
    access->blockSignals(false);
    disconnect(access, nullptr, this, nullptr);
    // Deleted from the event loop, because the drop may run inside a slot that this object's own
    // signal called.
    access->deleteLater();
}
