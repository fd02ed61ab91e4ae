#include "configurelog.h"
#include "share/keystore/keystore.h"
#include "share/settingsprovider.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QApplication>

static Log::Logger l("main");

namespace {
const char kOrganizationName[] = "Brevant";
const char kApplicationName[] = "BrevantMailClient";
const char kApplicationVersion[] = "2.5.0.68be907f";
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QApplication::setApplicationName(QLatin1String(kApplicationName));
    QApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything is written: folders made by earlier versions may be open to others.
    restrictUserFolders();
    configureLog();
    l.info(nullptr) << "Starting" << QApplication::applicationName() << QApplication::applicationVersion();
    SettingsProvider::setConfigDir(QApplication::applicationDirPath());
    KeyStore::setKeysDir(keyStoreDirPath());

    // The main window and the engine hook in here; until they exist there is
    // nothing to run an event loop for.
    return 0;
}
