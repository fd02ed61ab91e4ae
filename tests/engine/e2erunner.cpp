// Runs the mail engine in a process of its own, as the client does, for one command:
//   e2erunner <application password> fetch <account id>
//   e2erunner <application password> send <account id> <message id>
// It starts the engine facade with its background threads in the per-user folder of its
// environment, gives the command once the facade has started and ends when the account's
// fetch or send cycle has ended. It prints each step the account's progress record reports,
// one per line ("in finished <message id>", "out error <message id> <text>", ...), so that a
// test can count them; a test kills it with SIGKILL to see what the next start makes of it.
#include "engine/manager.h"
#include "progress.h"
#include "secure/passwordkeeper.h"
#include "share/settingsprovider.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void quietLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args.at(2) != QLatin1String("fetch") && args.at(2) != QLatin1String("send"))) {
        say(QStringLiteral("usage: e2erunner <password> fetch|send <account> [<message>]"));
        return 2;
    }
    qInstallMessageHandler(quietLog);
    const bool fetch = args.at(2) == QLatin1String("fetch");
    const int profileId = args.at(3).toInt();
    const int emailId = args.value(4).toInt();
    PasswordKeeper::instance()->setUserPassword(args.at(1).toUtf8());
    // config.cfg in the working folder names the test's registry.
    SettingsProvider::setConfigDir(QDir::currentPath());

    Manager* manager = Manager::instance();
    QObject::connect(manager, &Manager::started, manager, [&] {
        Progress* record = manager->profileProgress(profileId);
        QObject::connect(record, &Progress::incomingFinished, &app, [&app](int id) {
            say(QStringLiteral("in finished %1").arg(id));
            if (id == 0) {
                app.quit();
            }
        });
        QObject::connect(record, &Progress::incomingError, &app,
            [](int id, const QString& text) { say(QStringLiteral("in error %1 %2").arg(id).arg(text)); });
        QObject::connect(record, &Progress::outgoingFinished, &app, [&app](int id) {
            say(QStringLiteral("out finished %1").arg(id));
            if (id == 0) {
                app.quit();
            }
        });
        QObject::connect(record, &Progress::outgoingError, &app,
            [](int id, const QString& text) { say(QStringLiteral("out error %1 %2").arg(id).arg(text)); });
        say(QStringLiteral("started"));
        if (fetch) {
            manager->updateMailbox(profileId);
        } else {
            manager->sendMessage(profileId, emailId);
        }
    });
    app.exec();
    delete manager;
    say(QStringLiteral("finished"));
    return 0;
}
