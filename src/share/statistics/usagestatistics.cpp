/*
 * Loads or creates the installation's UUID and reports it to the registry, driven by one
 * single-shot timer. The constructor sends at once or, when the stored time is from today, plans
 * the next day. The reply slot records a success and plans again, or arms the timer for a retry;
 * both waits end in tryToSendUuid. The time of the last success is kept in the settings, so a
 * restart on the same UTC day does not send again.
 */
#include "usagestatistics.h"

#include "share/registry/registryconstants.h"
#include "share/registry/registryreply.h"
#include "share/registry/registryrequest.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QUuid>

static Log::Logger l("UsageStatistics");

namespace {
const char kSettingsKeyOrganization[] = "Brevant";
const char kSettingsKeyApplicationUuid[] = "ApplicationUUID";
const char kSettingsKeyLastUpdated[] = "LastUpdated";
const int kDefaultRetryInterval = 300000;

// The value is shared by the instances. handleRegistryReply reads it anew, so setRetryInterval
// also affects existing objects from their next failure on.
int& retryInterval()
{
    static int interval = kDefaultRetryInterval;
    return interval;
}

// The platform's store; on Linux that is an INI file, read there by our own reader.
QSettings::Format storeFormat()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return IniSettings::format();
#else
    return QSettings::NativeFormat;
#endif
}
} // namespace

using namespace BrevantMail;

void UsageStatistics::setRetryInterval(int ms)
{
    retryInterval() = ms;
}

UsageStatistics::UsageStatistics(const QString& applicationName, UsageStatistics::ApplicationType type, QObject* parent)
    : QObject(parent)
    , m_organization(QLatin1String(kSettingsKeyOrganization))
    , m_applicationName(applicationName)
    , m_type(type)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(retryInterval());
    connect(&m_timer, &QTimer::timeout, this, &UsageStatistics::tryToSendUuid);

    QSettings settings(storeFormat(), QSettings::UserScope, m_organization, m_applicationName);
    if (settings.contains(QLatin1String(kSettingsKeyApplicationUuid))) {
        l.debug(this) << "Application's UUID exists in Settings";
        m_uuid = settings.value(QLatin1String(kSettingsKeyApplicationUuid)).toString();
        const QString lastText = settings.value(QLatin1String(kSettingsKeyLastUpdated)).toString();
        QDateTime last = QDateTime::fromString(lastText, Qt::ISODate);
        // Text without a zone suffix is parsed as local time. setTimeSpec keeps the clock reading
        // and declares it UTC, which the comparison with the UTC date needs.
        last.setTimeSpec(Qt::UTC);
        l.debug(this) << "Last UUID updated in Registry time:" << last;
        // Dates are compared, not elapsed hours: a success at 23:59 UTC does not hold back a send
        // at 00:01. Missing or unreadable text gives an invalid time and leads to an immediate
        // send.
        if (last.isValid() && last.date() == QDateTime::currentDateTimeUtc().date()) {
            l.debug(this) << "Application's UUID already updated today at:" << last;
            planNextDay();
        } else {
            tryToSendUuid();
        }
        return;
    }
    l.debug(this) << "Application's UUID doesn't exist in Settings";
    l.debug(this) << "No application's UUID in Settings. Create it.";
    m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    l.debug(this) << "Writing Application's UUID to Settings";
    // Stored before the first send, so a failed attempt does not lead to a different UUID at the
    // next start.
    settings.setValue(QLatin1String(kSettingsKeyApplicationUuid), m_uuid);
    tryToSendUuid();
}

UsageStatistics::~UsageStatistics()
{
    m_timer.stop();
}

QString UsageStatistics::typeText() const
{
    switch (m_type) {
    case Client:
        return QStringLiteral("client");
    case Connect:
        return QStringLiteral("connect");
    }
    return QString();
}

void UsageStatistics::tryToSendUuid()
{
    l.debug(this) << "Trying to send Application's UUID to Registry";
    if (m_uuid.isEmpty()) {
        return;
    }
    l.debug(this) << "Sending UUID to Registry";
    QVariantMap data;
    data.insert(QLatin1String(RegistryConstants::kUID), m_uuid);
    data.insert(QLatin1String(RegistryConstants::kDeviceType), typeText());
    RegistryReply* reply = m_registry.sendRequest(RegistryRequest(RequestStatApplicationUsage, data), Asynchronous);
    connect(reply, &RegistryReply::finished, this, &UsageStatistics::handleRegistryReply);
    connect(reply, &RegistryReply::error, this, &UsageStatistics::handleRegistryReply);
}

void UsageStatistics::handleRegistryReply()
{
    // The reply is known only through sender(), so this slot has to be reached by a signal; a
    // direct call ends here.
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply) {
        l.error(this) << "RegistyReply pointer is null";
        return;
    }
    const RegistryReplyCodes code = reply->replyCode();
    const RegistryRequestType type = reply->requestType();
    // The reply is still emitting its signal, so it must not be deleted inside this slot.
    reply->deleteLater();
    if (type != RequestStatApplicationUsage) {
        return;
    }
    if (code == ReplyOk) {
        l.debug(this) << "UUID updated on Registry";
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        QSettings settings(storeFormat(), QSettings::UserScope, m_organization, m_applicationName);
        l.debug(this) << "Writing Application's UUID last updated time to Settings:" << now;
        settings.setValue(QLatin1String(kSettingsKeyLastUpdated), now);
        planNextDay();
        return;
    }
    l.error(this) << "Registry request to update usage satistics failed with code:" << code;
    m_timer.start(retryInterval());
    l.warn(this) << "Resend UUID to Registry after" << retryInterval() / 1000 << "secs";
}

void UsageStatistics::planNextDay()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate tomorrow = now.date().addDays(1);
    if (m_nextSending.isValid() && m_nextSending.date() == tomorrow) {
        return;
    }
    QRandomGenerator generator(static_cast<quint32>(QTime::currentTime().msec()));
    // The minute is 0 to 59, so the send falls in the first hour of the next UTC day. At 22:30
    // with minute 17 the wait is 107 minutes, or 6420000 ms. The longest wait is below 25 hours,
    // or 90 million ms, which fits the timer's int.
    const int minute = static_cast<int>(generator.bounded(60));
    m_nextSending = QDateTime(tomorrow, QTime(0, minute), Qt::UTC);
    m_timer.start(static_cast<int>(now.msecsTo(m_nextSending)));
    l.debug(this) << "Plan send UUID to Registry tomorrow. Next sending date:" << m_nextSending;
}
