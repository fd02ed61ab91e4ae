#include "app/qtsingleapplication.h"
#include "app/startupguard.h"
#include "client/clientstart.h"
#include "share/tools/log/appender.h"
#include "utils.h"

#include <QtPlugin>

// Spell checking in every editable web view of the process.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

int main(int argc, char* argv[])
{
    // Lines written before log.cfg is read go to the per-user logs folder, never
    // into the folder the client was started from.
    Log::appender()->setLogsDirPath(logsDirPath());

    StartupGuard guard;
    QtSingleApplication app(argc, argv);
    guard.release();
    return ClientStart::run(app);
}
