/*
 * Sets up and clears what engine tests work on: account rows go in through the database manager,
 * events go out through the shared bus, and numbered account folders are removed.
 */
#include "enginetestsupport.h"

#include "database/connectionsettings.h"
#include "database/dbmanager.h"
#include "share/bus/eventbus.h"
#include "utils.h"

#include <QDir>

namespace EngineTest {

void publish(const EventBase& event)
{
    EventBus::instance()->publish(event);
}

int addPop3Account(DbManager& db, const QString& email, quint16 port, int type, bool active)
{
    Profile profile(email, QString(), QString(), email, false, active, 0, 0, type);
    if (!db.addProfile(&profile)) {
        return 0;
    }
    // The settings refer to the account by profile.id(), so the profile is added first.
    ConnectionSettings incoming(profile.id(), ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QStringLiteral("127.0.0.1"), port, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
    return db.addConnectionSettings(&incoming) ? profile.id() : 0;
}

void removeAccountFolders()
{
    QDir data(brevantDataDirPath());
    for (const QString& name : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toInt(&number);
        // toInt clears the flag unless the whole name is an integer: "12" goes, "files" stays.
        if (number) {
            QDir(data.filePath(name)).removeRecursively();
        }
    }
}

} // namespace EngineTest
