// The client started as main() starts it (ClientStart::run), in a process of its own, so that a
// test can end it from outside at a moment it chose:
//   quitrunner <account id> [--hold=<step>] [--hold-box=<text>] [--grace=<seconds>]
//              [--ending-wait=<ms>]
// It prints "started" once the engine has started and the window shows, and "migrating <step>"
// when the start's migration enters a step ("rekey", "files", "update", "conversations"); with
// --hold=<step> the migration waits inside that step until it is asked to stop. Message boxes
// are printed ("box <text>") and answered Yes, but the one whose text begins with --hold-box,
// which opens as a real box and is printed as "held <text>"; a busy dialog is printed as it
// shows ("busy <text>"). It prints "quitting" when its event loop ends and "ended" once the
// window, and with it the engine, is gone (or once a later start has handed over). --grace
// shortens the orderly end's grace after a further signal, --ending-wait how long a start waits
// for an instance that is ending. Commands on its standard input, one a line:
//   queue          Mark All Unread of the account's Inbox ("queued", or "not queued")
//   compose <to>\t<cc>\t<bcc>\t<subject>\t<text>\t<file>\t<opener>
//                  a compose window of the account with the lines typed, the text written and
//                  <file> attached when one is named ("composed", or "not composed"); with an
//                  opener a window for no account in particular, with nothing selected in the
//                  tree: the address book's Compose on a contact (book) or a mail link (link)
//   save           Save as draft in every compose window ("saved" once each letter is stored or refused)
//   click-save     Save as draft clicked in every compose window ("clicked"; the letters are stored meanwhile)
//   windows        the number of compose windows shown ("windows <n>")
//   drafts         every draft of the account reopened in its compose window, one line for each:
//                  "draft <to>|<cc>|<bcc>|<subject>|<text>|<attached names, comma-separated>"
//   remove <id>    that account's removal, as the window's Remove asks it; the removal prints
//                  "removing" once the account's files are gone and holds there, before its rows,
//                  until the process is asked to end (or killed)
//   import <port>  the messages import into the account from the POP3 server on 127.0.0.1:<port>,
//                  in the wizard the window's Import and Export opens, on its progress page
//                  ("importing", or "not importing"); from then on it prints "import gone" when
//                  the wizard goes and "engine gone" when the engine does
//   sweep          "swept" once the start's sweep of what earlier runs left is done
//   watch          from then on each status bar message is printed ("status <text>")
//   show           what the window shows of the account: "shown <the list's count label>|<busy or
//                  idle>|<its folders' texts, comma-separated>"
//   update         a click on Update Mailbox ("updating")
//   send           a letter to ann@example.org typed in a compose window of the account and sent
//                  with its Send button ("sending", or "not sending")
//   quit           the tray's Quit
//   close          the window's close button
//   stall          the process stops for good once its event loop has ended ("stalled")
//   hold-end       once its event loop has ended the process waits ("held end") until a line
//                  "end" comes on its standard input ("holding end")
// The password is the saved one, as settings.ini and the checker say; the test's working folder
// names its registry.
#include "app/qtsingleapplication.h"
#include "app/quitsignals.h"
#include "childoutput.h"
#include "client/clientstart.h"
#include "database/connectionsettings.h"
#include "engine/backgroundtasksthread.h"
#include "engine/manager.h"
#include "engine/migrationworker.h"
#include "keyboardtyping.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/common/trayseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "ui/importexport/importmessageswizard.h"
#include "ui/mainwindow/mainwindow.h"
#include "updatemanager.h"
#include "utils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <unistd.h>

using ChildOutput::quietLog;
using ChildOutput::say;

namespace {

bool triggerInboxEntry(MainWindow* window, int account, const QString& text)
{
    QStandardItem* row = window->profileItem(account);
    std::unique_ptr<QMenu> menu(row ? window->createFolderItemMenu(row->child(MainWindow::StandartFolderInbox - 1))
                                    : nullptr);
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

void triggerTrayEntry(MainWindow* window, const QString& text)
{
    auto* tray = window->findChild<TraySeam*>();
    QMenu* menu = tray ? tray->contextMenu() : nullptr;
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    say(QStringLiteral("no tray entry ") + text);
}

// Every compose window, those of the address book too.
QList<SendMailForm*> composeWindows()
{
    QList<SendMailForm*> forms;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<SendMailForm*>(widget)) {
            forms << form;
        }
    }
    return forms;
}

// Opens a compose window as `opener` says (see compose above).
void openCompose(MainWindow* window, int account, const QString& opener)
{
    if (opener.isEmpty()) {
        window->showSendMailDialogFor(account);
        return;
    }
    window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"))->setCurrentIndex(QModelIndex());
    if (opener == QLatin1String("link")) {
        window->processClickedLinks(QUrl(QStringLiteral("mailto:")));
    } else if (opener == QLatin1String("book")) {
        Manager* manager = Manager::instance();
        if (manager->contactsList().isEmpty()) {
            Contact contact;
            for (const AddressBook& book : manager->addressBookList()) {
                if (!book.isCollected()) {
                    contact.setAddressBookId(book.id());
                }
            }
            contact.setEmailHome(QStringLiteral("ann@example.org"));
            manager->addContact(&contact);
        }
        window->showAddressBookWindow();
        auto* book = window->findChild<AddressBookWindow*>();
        auto* contacts = book ? book->findChild<QTableView*>(QStringLiteral("contactsTableView")) : nullptr;
        if (contacts) {
            contacts->selectAll();
            QTest::mouseClick(book->findChild<QToolButton*>(QStringLiteral("writeBtn")), Qt::LeftButton);
        }
    }
}

QLineEdit* lineEdit(SendMailForm* form, const char* name)
{
    return form->findChild<QLineEdit*>(QLatin1String(name));
}

// The letter's fields, tab-separated: to, cc, bcc, subject, text, the file to attach, the opener.
bool compose(MainWindow* window, int account, const QString& letter)
{
    const QStringList fields = letter.split(QLatin1Char('\t'));
    const QList<SendMailForm*> before = composeWindows();
    openCompose(window, account, fields.value(6));
    QList<SendMailForm*> forms = composeWindows();
    for (SendMailForm* form : before) {
        forms.removeAll(form);
    }
    if (forms.size() != 1) {
        return false;
    }
    SendMailForm* form = forms.first();
    // The lines as typed, whatever the opener put there.
    lineEdit(form, "lineEditTo")->clear();
    typeKeys(lineEdit(form, "lineEditTo"), fields.value(0));
    typeKeys(lineEdit(form, "lineEditCc"), fields.value(1));
    typeKeys(lineEdit(form, "lineEditBcc"), fields.value(2));
    typeKeys(lineEdit(form, "lineEditSubject"), fields.value(3));
    if (!fields.value(4).isEmpty()) {
        form->findChild<WysiwygEditor*>()->setHtml(
            QStringLiteral("<p>%1</p>").arg(fields.value(4)), QUrl::fromLocalFile(filesDirPath()));
    }
    const QString file = fields.value(5);
    if (!file.isEmpty() && !form->addAttachmentToTree(QFileInfo(file).fileName(), file, false, 0)) {
        return false;
    }
    return form->isWindowModified();
}

// The store writer stores the letters; with `wait` the answer comes once each store has ended.
void saveDrafts(bool wait)
{
    for (SendMailForm* form : composeWindows()) {
        if (form->isVisible()) {
            QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("saveToDraftButton")), Qt::LeftButton);
        }
    }
    if (!wait) {
        say(QStringLiteral("clicked"));
        return;
    }
    const auto storing = [] {
        for (SendMailForm* form : composeWindows()) {
            if (form->isStoring()) {
                return true;
            }
        }
        return false;
    };
    (void)TryWait::until([&] { return !storing(); }, kTryWaitMs);
    say(QStringLiteral("saved"));
}

int shownComposeWindows()
{
    int shown = 0;
    for (SendMailForm* form : composeWindows()) {
        shown += form->isVisible() ? 1 : 0;
    }
    return shown;
}

void reopenDrafts(MainWindow* window, int account)
{
    const QList<Email> drafts = Manager::instance()->emailsList(account, Drafts, QString(), 0, Qt::AscendingOrder, 0);
    for (const Email& draft : drafts) {
        window->showSendDraftDialog(draft.id());
        SendMailForm* form = window->findChildren<SendMailForm*>(QString(), Qt::FindDirectChildrenOnly).last();
        QStringList attached;
        const auto* model = qobject_cast<QStandardItemModel*>(form->findChild<QTreeView*>()->model());
        for (int row = 0; model && row < model->rowCount(); ++row) {
            attached << model->item(row)->text();
        }
        say(QStringLiteral("draft ")
            + QStringList { lineEdit(form, "lineEditTo")->text(), lineEdit(form, "lineEditCc")->text(),
                lineEdit(form, "lineEditBcc")->text(), lineEdit(form, "lineEditSubject")->text(),
                form->findChild<WysiwygEditor*>()->toPlainText().trimmed(), attached.join(QLatin1Char(',')) }
                  .join(QLatin1Char('|')));
    }
}

bool send(MainWindow* window, int account)
{
    if (!compose(window, account,
            QStringLiteral("Ann <ann@example.org>\t\t\tAfter the start\tWritten when the session ended\t"))) {
        return false;
    }
    auto* button = composeWindows().last()->findChild<QAbstractButton*>(QStringLiteral("sendButton"));
    if (!button || !button->isEnabled()) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// The count label of the list, whether the busy bar shows, and the account's folders as the tree
// names them.
QString shown(MainWindow* window, int account)
{
    QStringList folders;
    if (QStandardItem* row = window->profileItem(account)) {
        for (int i = 0; i < row->rowCount(); ++i) {
            folders << row->child(i)->text();
        }
    }
    auto* busy = window->statusBar()->findChild<QProgressBar*>();
    return QStringList { window->findChild<QLabel*>(QStringLiteral("emailCountLabel"))->text(),
        busy && busy->isVisibleTo(window) ? QStringLiteral("busy") : QStringLiteral("idle"),
        folders.join(QStringLiteral(", ")) }
        .join(QLatin1Char('|'));
}

bool startImport(MainWindow* window, int account, int port)
{
    auto* wizard = new ImportMessagesWizard(window);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->show();
    auto* accounts = wizard->findChild<QComboBox*>(QStringLiteral("comboBox"));
    accounts->setCurrentIndex(accounts->findData(account));
    wizard->next();
    QTest::keyClicks(wizard->findChild<QLineEdit*>(QStringLiteral("emailLineEdit")), QStringLiteral("joe@example.net"));
    wizard->next();
    wizard->findChild<QComboBox*>(QStringLiteral("serverComboBox"))->setCurrentText(QStringLiteral("127.0.0.1"));
    wizard->findChild<QSpinBox*>(QStringLiteral("portSpinBox"))->setValue(port);
    auto* security = wizard->findChild<QComboBox*>(QStringLiteral("securityComboBox"));
    security->setCurrentIndex(security->findData(ConnectionSettings::Plain));
    wizard->findChild<QLineEdit*>(QStringLiteral("usernameLineEdit"))->setText(QStringLiteral("joe"));
    QTest::keyClicks(wizard->findChild<QLineEdit*>(QStringLiteral("passwordLineEdit")), QStringLiteral("pw"));
    wizard->next();
    wizard->next();
    QObject::connect(wizard, &QObject::destroyed, [] { say(QStringLiteral("import gone")); });
    QObject::connect(Manager::instance(), &QObject::destroyed, [] { say(QStringLiteral("engine gone")); });
    return wizard->currentId() == ImportMessagesWizard::ImportProgress;
}

// The removal held between its files and its rows: the stop it waits for is a flag, looked at
// every few milliseconds.
void holdRemoval(int)
{
    say(QStringLiteral("removing"));
    while (!QThread::currentThread()->isInterruptionRequested()) {
        QThread::msleep(5);
    }
}

void sayWhenSwept(QObject* context)
{
    for (QThread* thread : Manager::instance()->backgroundThreads()) {
        auto* tasks = qobject_cast<BackgroundTasksThread*>(thread);
        if (!tasks) {
            continue;
        }
        auto said = std::make_shared<bool>(false);
        const auto sayOnce = [said] {
            if (!*said) {
                *said = true;
                say(QStringLiteral("swept"));
            }
        };
        QObject::connect(tasks, &BackgroundTasksThread::earlierRunsCleaned, context, sayOnce);
        if (tasks->isEarlierRunsCleaned()) {
            sayOnce();
        }
        return;
    }
    say(QStringLiteral("not swept"));
}

// Says each busy dialog's text as the dialog shows.
class BusyDialogs : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* busy = qobject_cast<QProgressDialog*>(watched)) {
                say(QStringLiteral("busy ") + busy->labelText());
            }
        }
        return false;
    }
};

// Reads the standard input until a line "end" (or its end).
void waitForEndLine()
{
    QByteArray input;
    char buffer[64];
    ssize_t count = 0;
    while (!input.contains("end\n") && (count = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        input.append(buffer, int(count));
    }
}

QString option(const QStringList& arguments, const QString& name)
{
    const QString prefix = QStringLiteral("--%1=").arg(name);
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix)) {
            return argument.mid(prefix.size());
        }
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    QtSingleApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    const QStringList arguments = app.arguments();
    const int account = arguments.value(1).toInt();
    const QString holdStep = option(arguments, QStringLiteral("hold"));
    const QString holdBox = option(arguments, QStringLiteral("hold-box"));
    if (!option(arguments, QStringLiteral("grace")).isEmpty()) {
        QuitSignals::setEndingGrace(option(arguments, QStringLiteral("grace")).toInt());
    }
    BusyDialogs busyDialogs;
    app.installEventFilter(&busyDialogs);
    TraySeam::setSystemTrayDisabled(true);
    // Nothing leaves the machine: the update check finds nobody listening.
    UpdateManager::setCheckUpdateUrl(QStringLiteral("https://127.0.0.1:9/checkupdate.php"));
    DialogSeam::setMessageBoxResponder([holdBox](const DialogSeam::MessageBoxRequest& request) {
        if (!holdBox.isEmpty() && request.text.startsWith(holdBox)) {
            QMessageBox box;
            DialogSeam::fillMessageBox(&box, request);
            say(QStringLiteral("held ") + request.text);
            return static_cast<QMessageBox::StandardButton>(box.exec());
        }
        say(QStringLiteral("box ") + request.text);
        return QMessageBox::Yes;
    });
    MigrationWorker::setProbe([holdStep](const QString& step) {
        say(QStringLiteral("migrating ") + step);
        return step == holdStep;
    });

    bool stall = false;
    bool holdEnd = false;
    QByteArray input;
    std::unique_ptr<QSocketNotifier> commands;
    ClientStart::Options options;
    options.configDir = QDir::currentPath();
    if (!option(arguments, QStringLiteral("ending-wait")).isEmpty()) {
        options.endingWaitMs = option(arguments, QStringLiteral("ending-wait")).toInt();
    }
    options.windowMade = [&](MainWindow* window) {
        // In the table's view nothing is selected by itself: a first message's preview shown after
        // the change was queued would mark it read again.
        window->findChild<QComboBox*>(QStringLiteral("viewModeComboBox"))->setCurrentIndex(MainWindow::TableViewMode);
        // After the window's own handler: the window shows its accounts.
        QObject::connect(Manager::instance(), &Manager::started, window, [] { say(QStringLiteral("started")); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [&stall, &holdEnd] {
            say(QStringLiteral("quitting"));
            if (stall) {
                say(QStringLiteral("stalled"));
                for (;;) {
                    ::pause();
                }
            }
            if (holdEnd) {
                say(QStringLiteral("held end"));
                waitForEndLine();
            }
        });
        commands.reset(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read));
        QObject::connect(commands.get(), &QSocketNotifier::activated, window, [&, window] {
            char buffer[256];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                commands->setEnabled(false);
                return;
            }
            input.append(buffer, int(count));
            for (int end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
                const QString line = QString::fromUtf8(input.left(end)).trimmed();
                input.remove(0, end + 1);
                const QString command = line.section(QLatin1Char(' '), 0, 0);
                if (command == QLatin1String("queue")) {
                    say(triggerInboxEntry(window, account, QStringLiteral("Mark All Unread"))
                            ? QStringLiteral("queued")
                            : QStringLiteral("not queued"));
                } else if (command == QLatin1String("compose")) {
                    say(compose(window, account, line.mid(command.size() + 1))
                            ? QStringLiteral("composed")
                            : QStringLiteral("not composed"));
                } else if (command == QLatin1String("save") || command == QLatin1String("click-save")) {
                    saveDrafts(command == QLatin1String("save"));
                } else if (command == QLatin1String("windows")) {
                    say(QStringLiteral("windows %1").arg(shownComposeWindows()));
                } else if (command == QLatin1String("drafts")) {
                    reopenDrafts(window, account);
                } else if (command == QLatin1String("remove")) {
                    Manager::setRemovalHook(holdRemoval);
                    window->removeCurrentAccount(line.section(QLatin1Char(' '), 1).toInt());
                } else if (command == QLatin1String("import")) {
                    say(startImport(window, account, line.section(QLatin1Char(' '), 1).toInt())
                            ? QStringLiteral("importing")
                            : QStringLiteral("not importing"));
                } else if (command == QLatin1String("sweep")) {
                    sayWhenSwept(window);
                } else if (command == QLatin1String("watch")) {
                    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window, [](const QString& text) {
                        if (!text.isEmpty()) {
                            say(QStringLiteral("status ") + text);
                        }
                    });
                } else if (command == QLatin1String("show")) {
                    say(QStringLiteral("shown ") + shown(window, account));
                } else if (command == QLatin1String("update")) {
                    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("updateToolButton")), Qt::LeftButton);
                    say(QStringLiteral("updating"));
                } else if (command == QLatin1String("send")) {
                    say(send(window, account) ? QStringLiteral("sending") : QStringLiteral("not sending"));
                } else if (command == QLatin1String("quit")) {
                    triggerTrayEntry(window, QStringLiteral("Quit"));
                } else if (command == QLatin1String("close")) {
                    window->close();
                } else if (command == QLatin1String("stall")) {
                    stall = true;
                } else if (command == QLatin1String("hold-end")) {
                    holdEnd = true;
                    say(QStringLiteral("holding end"));
                }
            }
        });
    };
    const int code = ClientStart::run(app, options);
    commands.reset();
    say(QStringLiteral("ended"));
    return code;
}
