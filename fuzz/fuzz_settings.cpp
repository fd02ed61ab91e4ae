// config.cfg: every value the client reads from it. The TLS file getters are left out: they
// read whatever file a path names, which is no parsing.
#include "fuzzsupport.h"
#include "share/settingsprovider.h"
#include "share/tools/inisettings.h"

#include <QBuffer>

namespace {
QByteArray written(const QSettings::SettingsMap& map)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    IniSettings::write(buffer, map);
    return buffer.data();
}

QSettings::SettingsMap readBack(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    IniSettings::read(buffer, map);
    return map;
}

// What the reader keeps, refused values included, comes back unchanged once written.
void checkWriteBack(const QByteArray& input)
{
    const QByteArray once = written(readBack(input));
    if (written(readBack(once)) != once) {
        std::abort();
    }
}
} // namespace

// QtGui loaded as in the client: it registers the value types whose stream decoding crashed.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::guiApplication(argc, argv);
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A folder of its own per run: QSettings keeps a parsed file cached by path, size and time.
    static quint64 run = 0;
    const QString name = QString::number(++run);
    QDir(FuzzSupport::scratchDir()).mkdir(name);
    FuzzSupport::writeScratchFile(name + QStringLiteral("/config.cfg"), FuzzSupport::bytes(data, size));
    SettingsProvider::drop();
    SettingsProvider::setConfigDir(FuzzSupport::scratchDir() + QLatin1Char('/') + name);
    SettingsProvider* settings = SettingsProvider::instance();
    settings->getRegistryHost();
    settings->getRegistryPort();
    settings->getRegistryCertFile();
    settings->getIpEchoHost();
    settings->getIpEchoPort();
    settings->getRegistryServerType();
    settings->getPMTPServerPort();
    settings->getEncryptedPOPServerPort();
    settings->getEncryptedSMTPServerPort();
    settings->getExternalSMTPPort();
    settings->getRelayServerPort();
    settings->getWebMailServerPort();
    settings->getWebServerPort();
    settings->getMaxMessageSize();
    settings->getMsgSizeRules();
    settings->isExtEmailsPrivacy();
    settings->isUPnPEnabled();
    settings->isWakeOnLanEnabled();
    settings->getDataPath();
    settings->getUPnPRemapPorts();
    settings->getProxySettings();
    settings->getHostname();
    settings->getExternalIp();
    settings->isDeliveryNotificationsEnabled();
    settings->isSubjectUsedInWebLink();
    settings->getLogsKeepTime();
    settings->getSpamdAddress();
    settings->getSpamDelete();
    settings->getSpamMaxSize();
    settings->senderParallelRecipients();
    settings->senderMessagesPerRecipient();
    settings->senderSmallMessagesPerRecipient();
    settings->senderThreadCount();
    settings->getDbType();
    settings->getDbName();
    settings->getDbHostName();
    settings->getDbPassword();
    settings->getDbPort();
    settings->getDbUserName();
    settings->getStatisticStatus();
    settings->getCheckerPassword();
    settings->getCheckerSalt();
    SettingsProvider::drop();
    QDir(FuzzSupport::scratchDir() + QLatin1Char('/') + name).removeRecursively();
    checkWriteBack(FuzzSupport::bytes(data, size));
    return 0;
}
