/*
 * Gives typed access to config.cfg, filling in defaults, and loads or replaces the TLS certificate
 * and key files beside it. setConfigDir() must come first, because instance() creates the shared
 * provider only once a directory is known; the constructor then calls reload(), which opens the
 * file and reads the registry settings. Most getters are thin wrappers that end in value(), where
 * m_mutex is taken and the settings group is entered. That lock matters because the current group
 * is state inside the one shared QSettings object. Failures in the TLS functions leave their text
 * in m_lastError.
 */
#include "share/settingsprovider.h"

#include "share/certificategenerator.h"
#include "share/serviceconstants.h"
#include "share/tools/fileutils.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegExp>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

static Log::Logger l("SettingsProvider");

namespace {
const char CfgFileName[] = "config.cfg";
const char CfgGroupMain[] = "Main";
// The second group of the file: the db_ keys and enable_statistics are looked up here, the other
// keys in Main.
const char CfgDataBase[] = "DataBase";

const char CfgRegistryHost[] = "registry_host";
const char CfgRegistryPort[] = "registry_port";
const char CfgRegistryCertFilePath[] = "registry_cert_file";

const char CfgIpEchoHost[] = "ip_echo_host";
const char CfgIpEchoPort[] = "ip_echo_port";
const char CfgGoogleAccountsHost[] = "google_accounts_host";
const char CfgGoogleContactsHost[] = "google_contacts_host";
const char CfgYahooOAuthHost[] = "yahoo_oauth_host";
const char CfgYahooContactsHost[] = "yahoo_contacts_host";

const char CfgRegistryServerType[] = "registry_server_type";
const char CfgPMTPPort[] = "pmtp_port";
const char CfgPOPPort[] = "pop3_port";
const char CfgSMTPPort[] = "smtp_port";
const char CfgNonAuthSMTPPort[] = "non_auth_smtp_port";
const char CfgRelayPort[] = "relay_port";
const char CfgWebMailPort[] = "web_mail_port";
const char CfgWebServerPort[] = "webserver_port";
const char CgfDefaultMessageSize[] = "max_message_size";
const char CfgMsgSizeRulesFilePath[] = "msg_size_rules_cfg_path";
const char CfgExtEmailsPrivacy[] = "external_emails_privacy";
const char CfgUseUPnP[] = "use_upnp";
const char CfgUseWakeOnLan[] = "wake_on_lan";
const char CfgDataPath[] = "data_path";
const char CfgSslPKey[] = "ssl_pkey";
const char CfgSslCert[] = "ssl_cert";
const char CfgSslCACert[] = "ssl_ca_cert";
const char CfgUPnPRemap[] = "upnp_remap_ports";
const char CfgProxyHost[] = "proxy_host";
const char CfgProxyPort[] = "proxy_port";
const char CfgProxyUser[] = "proxy_user";
const char CfgProxyPassword[] = "proxy_password";
const char CfgHostname[] = "host";
const char CfgExternalIp[] = "external_ip";
const char CfgDeliveryNotifications[] = "delivery_notifications";
const char CfgSendSubjectInWebLink[] = "send_subject_in_weblink";
const char CfgLogsKeepTime[] = "logs_keep_time";
const char CfgSpamd[] = "spamd";
const char CfgSpamDelete[] = "spam_delete";
const char CfgSpamMaxSize[] = "spam_max_size";
const char CfgParalleRecipients[] = "parallel_recipients";
const char CfgMessagesPerRecipient[] = "messages_per_recipient";
const char CfgSmallMessagesPerRecipient[] = "small_messages_per_recipient";
const char CfgSenderThreadCount[] = "sender_thread_count";

const char CfgDbType[] = "db_type";
const char CfgDbName[] = "db_name";
const char CfgDbHostName[] = "db_host_name";
const char CfgDbPassword[] = "db_password";
const char CfgDbPort[] = "db_port";
const char CfgDbUserName[] = "db_user_name";
const char CfgStatisticsStatus[] = "enable_statistics";
// Looked up in the Main group, like the salt below, although listed next to the database keys.
const char CfgCheckerPassword[] = "checker_password";
const char CfgCheckerSalt[] = "checker_salt";

const char sslPKeyFileName[] = "homebridge.key";
const char sslCertFileName[] = "homebridge.crt";
const char sslCACertFileName[] = "BrevantCA.crt";

// Upper limit for one read of a key or certificate file, in bytes; what lies beyond it is not
// returned.
const qint64 kMaxTlsFileSize = 1024000;

// Dotted IPv4 with each part from 0 to 255 and no leading zeros: 25 and 255 fit, while 256 and 025
// do not.
const char kExternalIpPattern[] = "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                                  "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$";

// Enters a group of the settings for one scope.
class GroupScope
{
public:
    GroupScope(QSettings* settings, const char* group)
        : m_settings(settings)
    {
        // beginGroup() nests, so each call needs its endGroup(). With Main left open, entering
        // DataBase would look for Main/DataBase/db_type and find nothing. Doing this in a
        // destructor also covers the early returns.
        m_settings->beginGroup(QLatin1String(group));
    }
    ~GroupScope() { m_settings->endGroup(); }
    // A copy would end the same group twice.
    Q_DISABLE_COPY(GroupScope)

private:
    QSettings* m_settings;
};
} // namespace

std::atomic<SettingsProvider*> SettingsProvider::m_instance { nullptr };
QString SettingsProvider::m_configDir;
QString SettingsProvider::m_iOSHomeDir;

// Only stores the directory. A provider that already exists goes on using its old file and path
// until reload() is called.
void SettingsProvider::setConfigDir(const QString& dir)
{
    l.debug(nullptr) << "Config dir:" << dir;
    m_configDir = dir;
}

void SettingsProvider::setiOSHomeDir(const QString& dir)
{
    m_iOSHomeDir = dir;
}

// Returns null as long as no provider exists and the config directory is empty, so early callers
// must check. The first load avoids the mutex once the provider is there; the second, under the
// mutex, keeps two threads that both saw null from creating two. The pointer is stored only after
// the constructor has finished, so no thread picks up a half-loaded provider here.
SettingsProvider* SettingsProvider::instance()
{
    static QMutex mutex;
    SettingsProvider* provider = m_instance.load();
    if (provider) {
        return provider;
    }
    QMutexLocker locker(&mutex);
    if (m_configDir.isEmpty()) {
        return nullptr;
    }
    provider = m_instance.load();
    if (!provider) {
        provider = new SettingsProvider();
        m_instance.store(provider);
    }
    return provider;
}

// The pointer is cleared as it is taken, so a second call deletes null and does nothing. Pointers
// obtained from instance() before must not be used any more, and the next instance() builds a new
// provider from the file.
void SettingsProvider::drop()
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    delete m_instance.exchange(nullptr);
}

// The built-in registry is set before reload(), which overwrites it only when the file holds a
// full registry entry.
SettingsProvider::SettingsProvider()
    : m_registryHost(QLatin1String(BrevantMail::kRegistryHost))
    , m_registryPort(BrevantMail::kRegistryPort)
{
    reload();
}

SettingsProvider::~SettingsProvider()
{
    delete m_settings;
}

void SettingsProvider::reload()
{
    {
        // The inner block releases the mutex before readRegistrySettings(), which takes it itself;
        // holding it across that call would lock it twice from the same thread.
        QMutexLocker locker(&m_mutex);
        delete m_settings;
        m_settings = new QSettings(m_configDir + QLatin1Char('/') + QLatin1String(CfgFileName), IniSettings::format());
        // Ends with a slash, so file names can be appended to it directly.
        m_configPath = m_configDir + QLatin1Char('/');
    }
    readRegistrySettings();
}

// Takes host, port and certificate file from the config only as a set, so one registry's host is
// never combined with another's root certificate. A file with just registry_host is treated as
// having none of them, and the members then keep the values they hold, which on the first load are
// the built-in ones.
void SettingsProvider::readRegistrySettings()
{
    QMutexLocker locker(&m_mutex);
    GroupScope group(m_settings, CfgGroupMain);
    const char* const keys[] = { CfgRegistryCertFilePath, CfgRegistryPort, CfgRegistryHost };
    bool present = true;
    for (const char* key : keys) {
        const QString name = QLatin1String(key);
        if (!m_settings->contains(name) || m_settings->value(name).isNull()) {
            present = false;
        }
    }
    if (present) {
        m_registryHost = m_settings->value(QLatin1String(CfgRegistryHost)).toString();
        m_registryPort = static_cast<quint16>(m_settings->value(QLatin1String(CfgRegistryPort)).toUInt());
        m_registryCertFile = m_settings->value(QLatin1String(CfgRegistryCertFilePath)).toString();
        l.debug(this) << "Reading registry settings from config file" << m_registryHost << m_registryCertFile
                      << m_registryPort;
    } else {
        l.debug(this) << "There is no registry settings in config file using default" << m_registryHost
                      << m_registryCertFile << m_registryPort;
    }
}

QVariant SettingsProvider::value(const char* group, const char* key)
{
    QMutexLocker locker(&m_mutex);
    // Declared after the locker, so it is destroyed first and the group is left while the mutex is
    // still held.
    GroupScope scope(m_settings, group);
    const QString name = QLatin1String(key);
    if (!m_settings->contains(name)) {
        // An invalid QVariant means that the key is absent. boolValue(), getDbPort() and
        // getProxySettings() rely on this to tell a missing key from one set to 0 or false.
        return QVariant();
    }
    return m_settings->value(name);
}

// A missing key, text that is not a number and an explicit 0 all end as 0 and give the fallback.
// The cast keeps the low 16 bits: 65536 becomes 0 and so the fallback, while 70000 becomes 4464.
quint16 SettingsProvider::portValue(const char* key, quint16 fallback)
{
    const quint16 port = static_cast<quint16>(value(CfgGroupMain, key).toUInt());
    return port == 0 ? fallback : port;
}

// Here too 0 stands for "not set", so a count cannot be configured as zero: spam_max_size=0 still
// yields the default of 10485760 bytes, which is 10 MiB.
quint32 SettingsProvider::countValue(const char* key, quint32 fallback)
{
    const quint32 count = value(CfgGroupMain, key).toUInt();
    return count == 0 ? fallback : count;
}

// The fallback applies only when the key is missing. For a value held as text, QVariant takes an
// empty string, "0" and "false" as false and everything else as true, so use_upnp=no switches UPnP
// on.
bool SettingsProvider::boolValue(const char* key, bool fallback)
{
    const QVariant v = value(CfgGroupMain, key);
    return v.isValid() ? v.toBool() : fallback;
}

QString SettingsProvider::textValue(const char* group, const char* key)
{
    return value(group, key).toString();
}

// Relative paths count from the config directory, not from the working directory of the process.
// Takes no lock, because readTlsFile() calls it with m_mutex held.
QString SettingsProvider::resolvePath(const QString& path) const
{
    if (QFileInfo(path).isRelative()) {
        return m_configPath + path;
    }
    return path;
}

QString SettingsProvider::getIpEchoHost()
{
    const QString host = textValue(CfgGroupMain, CfgIpEchoHost);
    return host.isEmpty() ? QString::fromLatin1(BrevantMail::kIpEchoHost) : host;
}

quint16 SettingsProvider::getIpEchoPort()
{
    return portValue(CfgIpEchoPort, BrevantMail::kIpEchoPort);
}

// A key that is present but empty counts as missing, so a host cannot be blanked out in the file.
QString SettingsProvider::textValueOr(const char* key, const char* fallback)
{
    const QString value = textValue(CfgGroupMain, key);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString SettingsProvider::getGoogleAccountsHost()
{
    return textValueOr(CfgGoogleAccountsHost, BrevantMail::kGoogleAccountsHost);
}

QString SettingsProvider::getGoogleContactsHost()
{
    return textValueOr(CfgGoogleContactsHost, BrevantMail::kGoogleContactsHost);
}

QString SettingsProvider::getYahooOAuthHost()
{
    return textValueOr(CfgYahooOAuthHost, BrevantMail::kYahooOAuthHost);
}

QString SettingsProvider::getYahooContactsHost()
{
    return textValueOr(CfgYahooContactsHost, BrevantMail::kYahooContactsHost);
}

QString SettingsProvider::getRegistryServerType()
{
    return textValue(CfgGroupMain, CfgRegistryServerType);
}

quint16 SettingsProvider::getPMTPServerPort()
{
    return portValue(CfgPMTPPort, 8556);
}

quint16 SettingsProvider::getEncryptedPOPServerPort()
{
    return portValue(CfgPOPPort, 995);
}

quint16 SettingsProvider::getEncryptedSMTPServerPort()
{
    return portValue(CfgSMTPPort, 465);
}

quint16 SettingsProvider::getExternalSMTPPort()
{
    return portValue(CfgNonAuthSMTPPort, 25);
}

quint16 SettingsProvider::getRelayServerPort()
{
    return portValue(CfgRelayPort, 17000);
}

quint16 SettingsProvider::getWebMailServerPort()
{
    return portValue(CfgWebMailPort, 18000);
}

quint16 SettingsProvider::getWebServerPort()
{
    // With a fallback of 0 the caller gets 0 when no port is configured.
    return portValue(CfgWebServerPort, 0);
}

qint64 SettingsProvider::getMaxMessageSize()
{
    // There is no default: a missing or unreadable number comes back as 0.
    return value(CfgGroupMain, CgfDefaultMessageSize).toLongLong();
}

// Reads one rule per line in the form address:size, with lines that start with a semicolon as
// comments. An unset path and a file that cannot be opened both give an empty map. When an address
// occurs twice, the later line wins.
QMap<QString, qint64> SettingsProvider::getMsgSizeRules()
{
    QMap<QString, qint64> rules;
    QString path = textValue(CfgGroupMain, CfgMsgSizeRulesFilePath);
    if (path.isEmpty()) {
        return rules;
    }
    path = resolvePath(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return rules;
    }
    const QRegExp email { QLatin1String(regexEmail) };
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        const QStringList parts = line.split(QLatin1Char(':'));
        // split() returns at least one part even without a colon, so at(0) exists.
        if (email.indexIn(parts.at(0)) < 0) {
            continue;
        }
        // An address without a colon is stored with size 0. One with a colon needs a whole decimal
        // number after it: "5000" is taken, while "5MB" or nothing at all skips the line.
        qint64 size = 0;
        if (parts.size() > 1) {
            bool ok = false;
            size = parts.at(1).toLongLong(&ok, 10);
            if (!ok) {
                continue;
            }
        }
        rules.insert(parts.at(0), size);
    }
    return rules;
}

bool SettingsProvider::isExtEmailsPrivacy()
{
    return boolValue(CfgExtEmailsPrivacy, true);
}

bool SettingsProvider::isUPnPEnabled()
{
    return boolValue(CfgUseUPnP, false);
}

bool SettingsProvider::isWakeOnLanEnabled()
{
    return boolValue(CfgUseWakeOnLan, true);
}

// A configured path is returned exactly as written, without resolvePath(); the default is the
// config directory with its trailing slash.
QString SettingsProvider::getDataPath()
{
    const QString path = textValue(CfgGroupMain, CfgDataPath);
    return path.isEmpty() ? m_configPath : path;
}

// Reads the setting directly instead of through value(), which would lock m_mutex a second time.
// An absent or empty setting leads to the default file name, which resolvePath() then places in
// the config directory. An empty result can mean a file that would not open or one with no
// content; only the former sets m_lastError.
QByteArray SettingsProvider::readTlsFile(const char* key, const char* defaultFileName)
{
    QMutexLocker locker(&m_mutex);
    QString name;
    {
        GroupScope scope(m_settings, CfgGroupMain);
        if (m_settings->contains(QLatin1String(key))) {
            name = m_settings->value(QLatin1String(key)).toString();
        }
    }
    if (name.isEmpty()) {
        name = QLatin1String(defaultFileName);
    }
    const QString path = resolvePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("Cannot open file %1").arg(path);
        return QByteArray();
    }
    return file.read(kMaxTlsFileSize);
}

QByteArray SettingsProvider::getSslPrivateKey()
{
    return readTlsFile(CfgSslPKey, sslPKeyFileName);
}

QByteArray SettingsProvider::getSslCertificate()
{
    return readTlsFile(CfgSslCert, sslCertFileName);
}

QByteArray SettingsProvider::getSslCACertificate()
{
    return readTlsFile(CfgSslCACert, sslCACertFileName);
}

bool SettingsProvider::getUPnPRemapPorts()
{
    return boolValue(CfgUPnPRemap, true);
}

ProxySettings SettingsProvider::getProxySettings()
{
    ProxySettings proxy;
    const QVariant host = value(CfgGroupMain, CfgProxyHost);
    const QVariant port = value(CfgGroupMain, CfgProxyPort);
    // Host and port count only together, and so do user and password below. A proxy_host without
    // proxy_port leaves both fields as ProxySettings initialises them, but the credentials are
    // still read.
    if (host.isValid() && port.isValid()) {
        proxy.host = host.toString();
        proxy.port = static_cast<quint16>(port.toUInt());
    }
    const QVariant user = value(CfgGroupMain, CfgProxyUser);
    const QVariant password = value(CfgGroupMain, CfgProxyPassword);
    if (user.isValid() && password.isValid()) {
        proxy.user = user.toString();
        proxy.password = password.toString();
    }
    return proxy;
}

QString SettingsProvider::getHostname()
{
    return textValue(CfgGroupMain, CfgHostname);
}

QString SettingsProvider::getExternalIp()
{
    const QString ip = textValue(CfgGroupMain, CfgExternalIp);
    // A value that is not a complete IPv4 address is reported as empty, the same as an unset one.
    return QRegExp(QLatin1String(kExternalIpPattern)).exactMatch(ip) ? ip : QString();
}

bool SettingsProvider::isDeliveryNotificationsEnabled()
{
    return boolValue(CfgDeliveryNotifications, false);
}

bool SettingsProvider::isSubjectUsedInWebLink()
{
    return boolValue(CfgSendSubjectInWebLink, true);
}

quint16 SettingsProvider::getLogsKeepTime()
{
    // Not a port: portValue() is used for its 16-bit range and its handling of 0, so
    // logs_keep_time=0 gives 14.
    return portValue(CfgLogsKeepTime, 14);
}

QString SettingsProvider::getSpamdAddress()
{
    return textValue(CfgGroupMain, CfgSpamd);
}

bool SettingsProvider::getSpamDelete()
{
    return boolValue(CfgSpamDelete, false);
}

quint32 SettingsProvider::getSpamMaxSize()
{
    return countValue(CfgSpamMaxSize, 10485760);
}

quint32 SettingsProvider::senderParallelRecipients()
{
    return countValue(CfgParalleRecipients, 5);
}

quint32 SettingsProvider::senderMessagesPerRecipient()
{
    return countValue(CfgMessagesPerRecipient, 2);
}

quint32 SettingsProvider::senderSmallMessagesPerRecipient()
{
    return countValue(CfgSmallMessagesPerRecipient, 1);
}

quint32 SettingsProvider::senderThreadCount()
{
    return countValue(CfgSenderThreadCount, 3);
}

QString SettingsProvider::getDbType()
{
    return textValue(CfgDataBase, CfgDbType);
}

QString SettingsProvider::getDbName()
{
    return textValue(CfgDataBase, CfgDbName);
}

QString SettingsProvider::getDbHostName()
{
    return textValue(CfgDataBase, CfgDbHostName);
}

QString SettingsProvider::getDbPassword()
{
    return textValue(CfgDataBase, CfgDbPassword);
}

quint16 SettingsProvider::getDbPort()
{
    const QVariant port = value(CfgDataBase, CfgDbPort);
    // Unlike portValue(), the default stands in only for a missing key; a db_port of 0 is returned
    // as 0.
    return port.isValid() ? static_cast<quint16>(port.toInt()) : quint16(3306);
}

QString SettingsProvider::getDbUserName()
{
    return textValue(CfgDataBase, CfgDbUserName);
}

bool SettingsProvider::getStatisticStatus()
{
    // Read by hand because boolValue() looks only in Main, while this key is in the DataBase
    // group.
    const QVariant v = value(CfgDataBase, CfgStatisticsStatus);
    return v.isValid() ? v.toBool() : true;
}

// Checks everything before touching the disk: both texts must parse and the key must belong to the
// certificate, so rejected input leaves the files and settings as they were. What gets stored is
// the parsed objects encoded again, which means only the first certificate of a PEM text with
// several.
bool SettingsProvider::setSSLCertificate(const QByteArray& certificatePem, const QByteArray& privateKeyPem)
{
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    // Accepts RSA keys only. The passphrase is empty, so a key protected by one is read as null
    // and refused below, and the key is later written unencrypted, which is why its file is
    // limited to the owner.
    const QSslKey key(privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    if (certificate.isNull()) {
        m_lastError = QStringLiteral("Invalid PEM-encoded certificate");
        return false;
    }
    if (key.isNull()) {
        m_lastError = QStringLiteral("Invalid PEM-encoded RSA key");
        return false;
    }
    if (!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(certificate, key)) {
        m_lastError = QStringLiteral("Private key doesnt correspond to certificate");
        return false;
    }

    // Whole files or the old ones: a full disk must not leave a cut certificate or key.
    if (!FileUtils::writeWhole(m_configPath + QLatin1String(sslCertFileName), certificate.toPem())) {
        m_lastError = QStringLiteral("Failed to store certificate");
        return false;
    }

    QMutexLocker locker(&m_mutex);
    {
        GroupScope scope(m_settings, CfgGroupMain);
        // Stores the bare file name, which resolvePath() later finds in the config directory. A
        // custom ssl_cert path set earlier is replaced, so readTlsFile() picks up the new file
        // from now on.
        m_settings->setValue(QLatin1String(CfgSslCert), QLatin1String(sslCertFileName));
    }

    // Owner only before the key goes in.
    if (!FileUtils::writeWhole(m_configPath + QLatin1String(sslPKeyFileName), key.toPem(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_lastError = QStringLiteral("Failed to store private key");
        return false;
    }

    {
        GroupScope scope(m_settings, CfgGroupMain);
        m_settings->setValue(QLatin1String(CfgSslPKey), QLatin1String(sslPKeyFileName));
    }
    // setValue() changes only the copy in memory at first; sync() writes the two names to
    // config.cfg now instead of at some later point.
    m_settings->sync();
    return true;
}

// The text as UTF-8 bytes, empty when the key is not set.
QByteArray SettingsProvider::getCheckerPassword()
{
    return textValue(CfgGroupMain, CfgCheckerPassword).toUtf8();
}

QByteArray SettingsProvider::getCheckerSalt()
{
    return textValue(CfgGroupMain, CfgCheckerSalt).toUtf8();
}
