// Runs the mail engine in a process of its own, as the client does, for one command:
//   e2erunner <application password> fetch <account id>
//   e2erunner <application password> send <account id> <message id>
//   e2erunner <application password> fetch+import <account id> <port>
// The last one fetches the account's mail and, beside it, imports into the account the mailbox
// of user "joe" (password "pw") on 127.0.0.1:<port>, as the messages import wizard does.
// It starts the engine facade with its background threads in the per-user folder of its
// environment, gives the command once the facade has started and ends when the account's
// fetch or send cycle (and the import) has ended and the cleaner's first run (what earlier runs
// left) is over. It prints each step the account's progress record reports,
// one per line ("in finished <message id>", "out error <message id> <text>", ...), so that a
// test can count them; a test kills it with SIGKILL to see what the next start makes of it.
// With BREVANT_KILL_AFTER_COMMIT set it kills itself so right after the first received message's
// store has committed, before that message's received file is removed.
#include "childoutput.h"
#include "engine/backgroundtasksthread.h"
#include "engine/manager.h"
#include "engine/receivedmessagestore.h"
#include "importexport/messagesimporterworker.h"
#include "progress.h"
#include "secure/passwordkeeper.h"
#include "share/settingsprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <csignal>
#include <memory>

using ChildOutput::quietLog;
using ChildOutput::say;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(2);
    if (args.size() < 4 || !QStringList({ "fetch", "send", "fetch+import" }).contains(command)) {
        say(QStringLiteral("usage: e2erunner <password> fetch|send|fetch+import <account> [<message>|<port>]"));
        return 2;
    }
    qInstallMessageHandler(quietLog);
    if (qEnvironmentVariableIsSet("BREVANT_KILL_AFTER_COMMIT")) {
        ReceivedMessageStore::setCommittedHook([] { std::raise(SIGKILL); });
    }
    const bool fetch = command != QLatin1String("send");
    const bool import = command == QLatin1String("fetch+import");
    const int profileId = args.at(3).toInt();
    const int emailId = args.value(4).toInt();
    // The cycle, the import beside it and the cleaner's first run, still to end.
    int running = import ? 3 : 2;
    const auto ended = [&app, &running] {
        if (--running == 0) {
            app.quit();
        }
    };
    QThread importThread;
    PasswordKeeper::instance()->setUserPassword(args.at(1).toUtf8());
    // config.cfg in the working folder names the test's registry.
    SettingsProvider::setConfigDir(QDir::currentPath());

    Manager* manager = Manager::instance();
    QObject::connect(manager, &Manager::started, manager, [&] {
        Progress* record = manager->profileProgress(profileId);
        QObject::connect(record, &Progress::incomingFinished, &app, [&ended](int id) {
            say(QStringLiteral("in finished %1").arg(id));
            if (id == 0) {
                ended();
            }
        });
        QObject::connect(record, &Progress::incomingError, &app,
            [](int id, const QString& text) { say(QStringLiteral("in error %1 %2").arg(id).arg(text)); });
        QObject::connect(record, &Progress::outgoingFinished, &app, [&ended](int id) {
            say(QStringLiteral("out finished %1").arg(id));
            if (id == 0) {
                ended();
            }
        });
        QObject::connect(record, &Progress::outgoingError, &app,
            [](int id, const QString& text) { say(QStringLiteral("out error %1 %2").arg(id).arg(text)); });
        say(QStringLiteral("started"));
        for (QThread* thread : manager->backgroundThreads()) {
            if (auto* tasks = qobject_cast<BackgroundTasksThread*>(thread)) {
                auto cleaned = std::make_shared<bool>(false);
                const auto once = [cleaned, &ended] {
                    if (!*cleaned) {
                        *cleaned = true;
                        ended();
                    }
                };
                QObject::connect(tasks, &BackgroundTasksThread::earlierRunsCleaned, &app, once);
                if (tasks->isEarlierRunsCleaned()) {
                    once();
                }
            }
        }
        if (import) {
            ConnectionSettings settings(profileId, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
                QStringLiteral("127.0.0.1"), args.value(4).toInt(), QStringLiteral("joe"), QStringLiteral("pw"),
                ConnectionSettings::Plain);
            auto* worker = new MessagesImporterWorker(nullptr);
            worker->setConnectionSettings(settings);
            worker->moveToThread(&importThread);
            QObject::connect(&importThread, &QThread::started, worker, &MessagesImporterWorker::startProcessing);
            QObject::connect(&importThread, &QThread::finished, worker, &QObject::deleteLater);
            QObject::connect(worker, &MessagesImporterWorker::importFinished, &app, [&ended](bool success) {
                say(QStringLiteral("import finished %1").arg(success));
                ended();
            });
            importThread.start();
        }
        if (fetch) {
            manager->updateMailbox(profileId);
        } else {
            manager->sendMessage(profileId, emailId);
        }
    });
    app.exec();
    importThread.quit();
    importThread.wait();
    delete manager;
    say(QStringLiteral("finished"));
    return 0;
}
