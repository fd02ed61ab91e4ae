/*
 * Leads the user through two pages, identity and servers, and stores the resulting external
 * account. checkIdentityPage vets the first page, fills m_userName, m_password and m_connection,
 * and then calls the step it was given: the server page or an automatic connection test. A passed
 * automatic test and Finish on the server page both end in addNewProfile, which looks up the
 * account type, and storeProfile, which writes the account and closes the dialog. Both look-ups
 * answer later through callbacks; while m_lookingUp is set, Next on the first page, Prev and
 * Finish do nothing.
 */
#include "ui/settings/addnewaccountdialog.h"

#include "accounttypeutils.h"
#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/accounttypelookup.h"
#include "ui/common/backgroundcall.h"
#include "ui/common/common.h"
#include "ui/settings/accountidentityform.h"
#include "ui/settings/connectiontest.h"
#include "ui/settings/serversettingsform.h"

#include <QApplication>
#include <QGridLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

static Log::Logger l("AddNewAccountDialog");

namespace {
QMessageBox::StandardButton box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons)
{
    return DialogSeam::messageBox(parent, icon, title, text, buttons);
}
} // namespace

AddNewAccountDialog::AddNewAccountDialog(QWidget* parent)
    : QDialog(parent)
    , m_test(new ConnectionTest(this))
{
    setupUi();
    m_test->setBusyDialogParent(this);
    // A passed automatic test stores the account at once, without another click.
    connect(m_test, &ConnectionTest::passed, this, &AddNewAccountDialog::addNewProfile);
    connect(m_test, &ConnectionTest::failed, this, &AddNewAccountDialog::onAutoTestFailed);
    qzconnect(m_pushButtonCancel, SIGNAL(clicked()), this, SLOT(reject()));
    qzconnect(m_pushButtonFinish, SIGNAL(clicked()), this, SLOT(createNewAccount()));
    qzconnect(m_pushButtonNext, SIGNAL(clicked()), this, SLOT(showNextForm()));
    qzconnect(m_pushButtonPrev, SIGNAL(clicked()), this, SLOT(showPrevForm()));
    qzconnect(m_stackedWidget, SIGNAL(currentChanged(int)), this, SLOT(setNextPrevFinishActiveStatus(int)));
    initStackedWidget();
}

void AddNewAccountDialog::setupUi()
{
    setObjectName(QStringLiteral("AddNewAccountDialog"));
    setWindowTitle(tr("Create New Account"));
    setWindowIcon(QIcon(QStringLiteral(":/res/images/settings.png")));
    resize(456, 418);
    auto* grid = new QGridLayout(this);
    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    grid->addWidget(m_stackedWidget, 0, 0, 1, 2);
    // The expanding spacer in the left column pushes the buttons to the right edge.
    grid->addItem(new QSpacerItem(415, 20, QSizePolicy::Expanding), 1, 0);
    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString& text, const char* name) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QLatin1String(name));
        buttons->addWidget(pushButton);
        return pushButton;
    };
    m_pushButtonPrev = button(tr("Prev"), "pushButtonPrev");
    m_pushButtonNext = button(tr("Next"), "pushButtonNext");
    m_pushButtonCancel = button(tr("Cancel"), "pushButtonCancel");
    m_pushButtonFinish = button(tr("Finish"), "pushButtonFinish");
    grid->addLayout(buttons, 1, 1);
}

// removeWidget only takes a page out of the stack, so it must be deleted as well. The remaining
// pages move up, which is why index 0 is taken each time until widget(0) returns null.
void AddNewAccountDialog::clearStackedWidget()
{
    while (QWidget* page = m_stackedWidget->widget(0)) {
        m_stackedWidget->removeWidget(page);
        page->deleteLater();
    }
}

void AddNewAccountDialog::initStackedWidget()
{
    clearStackedWidget();
    m_identityForm = new AccountIdentityForm(this);
    qzconnect(m_identityForm, SIGNAL(autoConfigureStateChanged(int)), this, SLOT(onAutoConfigureStateChanged(int)));
    m_serverForm = new ServerSettingsForm(this);
    qzconnect(m_serverForm, SIGNAL(connectionsOk()), this, SLOT(onConnectionsOk()));
    qzconnect(m_serverForm, SIGNAL(connectionError(ConnectionDirection, QString)), this,
        SLOT(onConnectionError(ConnectionDirection, QString)));
    // Adding the first page makes it current and emits currentChanged. The connected slot reads
    // m_identityForm, so the form has to exist before this line.
    m_stackedWidget->addWidget(m_identityForm);
    m_stackedWidget->addWidget(m_serverForm);
    m_stackedWidget->setCurrentIndex(0);
    // Selecting a page that is already current emits nothing, so the button states are set
    // directly.
    setNextPrevFinishActiveStatus(0);
    m_identityForm->setFocus();
}

void AddNewAccountDialog::setDefaults()
{
    m_serverForm->setDefaults();
}

// On the first page exactly one of Next and Finish is enabled, depending on the check box. With
// two pages, index 1 equals count() - 1, so there Next is off and Finish is on.
void AddNewAccountDialog::setNextPrevFinishActiveStatus(int index)
{
    const bool last = index == m_stackedWidget->count() - 1;
    if (index == 0) {
        const bool automatic = m_identityForm->isConfigureAutomatically();
        m_pushButtonPrev->setEnabled(false);
        m_pushButtonNext->setEnabled(!automatic);
        m_pushButtonFinish->setEnabled(automatic);
        return;
    }
    m_pushButtonPrev->setEnabled(true);
    m_pushButtonNext->setEnabled(!last);
    m_pushButtonFinish->setEnabled(last);
}

// Applies the first page's rule again when the box changes while that page is open, since no page
// change calls setNextPrevFinishActiveStatus then.
void AddNewAccountDialog::onAutoConfigureStateChanged(int state)
{
    m_pushButtonNext->setEnabled(state != Qt::Checked);
    m_pushButtonFinish->setEnabled(state == Qt::Checked);
}

bool AddNewAccountDialog::alreadyExists(const QString& email)
{
    return Manager::instance()->profileByEmail(email).id() > 0;
}

// The checks run from local to remote: filled fields, the stored accounts, then the registry. The
// method returns while the registry is still being asked; next is called from the answer, and only
// if every check passed.
void AddNewAccountDialog::checkIdentityPage(void (AddNewAccountDialog::*next)())
{
    if (m_lookingUp || !m_identityForm->validateFilledData()) {
        return;
    }
    if (alreadyExists(m_identityForm->email())) {
        box(this, QMessageBox::Warning, tr("Already exists"),
            tr("Account with such email address already exists. New account won't be created."), QMessageBox::Close);
        return;
    }
    // The whole address: a pro member may have any domain, and the registry tells by address.
    // It may keep us waiting for its whole time-out, so it is asked off the window's thread.
    const QString address = m_identityForm->email();
    // The work captures a copy of the address because it runs on another thread, where widgets
    // must not be touched.
    lookUp(
        tr("Checking the address..."), [address] { return isBrevantAccount(address); },
        [this, next](bool member) {
            if (member) {
                box(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("You can't add BrevantMail account as external account.Please, use Add Brevant Account to "
                       "add BrevantMail account."),
                    QMessageBox::Ok);
                return;
            }
            // Both possible next steps read m_connection, m_userName and m_password, so these are
            // set before next is called. The servers are chosen by the domain part alone.
            m_connection = ConnectionSettingsHelper::instance()->connection(m_identityForm->domain());
            takeIdentity();
            (this->*next)();
        });
}

template<typename Work, typename Done> void AddNewAccountDialog::lookUp(const QString& label, Work work, Done done)
{
    m_lookingUp = true;
    // Window-modal: the pages keep what was checked until the answer is in. Cancel stops waiting
    // and leaves the pages as they are; the answer is then dropped.
    auto cancelled = std::make_shared<bool>(false);
    // Both callbacks outlive this call, so they share the flag through a shared pointer. Each
    // look-up has its own flag: after Cancel and a new attempt, the late answer of the first is
    // still recognised as cancelled, which m_lookingUp alone could not tell.
    QPointer<QProgressDialog> busy = showBusyDialog(this, label, [this, cancelled] {
        *cancelled = true;
        m_lookingUp = false;
    });
    runInBackground(this, std::move(work), [this, busy, cancelled, done = std::move(done)](const auto& result) {
        if (*cancelled) {
            return;
        }
        // Cleared before done runs; clearing it afterwards would wipe the mark of a look-up
        // started from within done.
        m_lookingUp = false;
        // The busy window goes first because done may open a message box. If it no longer exists
        // the pointer is null, and deleting null does nothing.
        delete busy.data();
        done(result);
    });
}

// One rule for the login name, whether the user goes on to the server page or lets the wizard
// test the provider's servers: the part of the address before the "@".
void AddNewAccountDialog::takeIdentity()
{
    m_userName = m_identityForm->username();
    m_password = m_identityForm->password();
}

void AddNewAccountDialog::setConnectionSettings()
{
    m_serverForm->setSettings(m_userName, m_password, m_connection.pop3Host, m_connection.pop3Port,
        m_connection.smtpHost, m_connection.smtpPort);
}

void AddNewAccountDialog::showServerPage()
{
    m_stackedWidget->setCurrentWidget(m_serverForm);
}

// What the user typed on the server page stays; the other fields follow the identity page.
void AddNewAccountDialog::showSuggestedServerPage()
{
    m_serverForm->suggestSettings(m_userName, m_password, m_connection.pop3Host, m_connection.pop3Port,
        m_connection.smtpHost, m_connection.smtpPort);
    showServerPage();
}

void AddNewAccountDialog::showNextForm()
{
    // From the first page the switch happens later, once the look-up has answered, and not at all
    // if a check fails. On the last of two pages 1 + 1 < 2 is false, so nothing happens.
    const int index = m_stackedWidget->currentIndex();
    if (index == 0) {
        checkIdentityPage(&AddNewAccountDialog::showSuggestedServerPage);
        return;
    }
    if (index + 1 < m_stackedWidget->count()) {
        m_stackedWidget->setCurrentIndex(index + 1);
    }
}

void AddNewAccountDialog::showPrevForm()
{
    const int index = m_stackedWidget->currentIndex();
    // Going back is blocked during a look-up, so the page stays as it was when the question was
    // asked.
    if (index > 0 && !m_lookingUp) {
        m_stackedWidget->setCurrentIndex(index - 1);
    }
}

// Finish has two meanings. On the server page it stores what is shown there, after offering a
// test. On the identity page it starts the automatic route, where storing depends on the test's
// outcome.
void AddNewAccountDialog::createNewAccount()
{
    if (m_lookingUp) {
        return;
    }
    if (m_stackedWidget->currentWidget() == m_serverForm) {
        if (!m_serverForm->validateFilledData() || m_serverForm->isTestRunning()) {
            return;
        }
        if (!m_serverForm->isCheckedConnection()) {
            const QMessageBox::StandardButton answer = box(this, QMessageBox::Question, QApplication::applicationName(),
                tr("Do you want to check the connection settings?"), QMessageBox::Yes | QMessageBox::No);
            if (answer == QMessageBox::Yes) {
                // Only starts the test. Its result is merely reported by onConnectionsOk or
                // onConnectionError, so the user has to click Finish again to store. Answering No
                // stores without a test.
                m_serverForm->checkConnection();
                return;
            }
        }
        addNewProfile();
        return;
    }
    if (!m_identityForm->isConfigureAutomatically() || m_test->isRunning()) {
        return;
    }
    // Here checkConnection is the step to run after the look-up; m_test then reports to
    // addNewProfile or onAutoTestFailed.
    checkIdentityPage(&AddNewAccountDialog::checkConnection);
}

// The servers tested are the ones stored, and the ones shown should the user then set them up by hand.
void AddNewAccountDialog::checkConnection()
{
    // The server page is filled even though it is not on screen, because storeProfile reads the
    // servers from that page and not from m_connection.
    setConnectionSettings();
    const ConnectionSettings incoming(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming, m_connection.pop3Host,
        m_connection.pop3Port, m_userName, m_password, ConnectionSettings::SslTls);
    const ConnectionSettings outgoing(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, m_connection.smtpHost,
        m_connection.smtpPort, m_userName, m_password, ConnectionSettings::SslTls);
    m_test->start(incoming, outgoing);
}

void AddNewAccountDialog::onAutoTestFailed(ConnectionSettings::Direction, ProtocolManager::ProtocolError error)
{
    // Both values go into one arg() call, so a "%2" inside the address is not taken for a
    // placeholder.
    const QString failure = tr("%1: %2").arg(m_identityForm->email(), m_test->failureText());
    // With wrong credentials the wizard stays on the identity page, where they can be corrected;
    // other server settings are not offered.
    if (error == ProtocolManager::AuthError) {
        DialogSeam::messageBox(this, QMessageBox::Warning, QApplication::applicationName(),
            tr("Incorrect Email and/or Password"), failure, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    const QMessageBox::StandardButton answer
        = DialogSeam::messageBox(this, QMessageBox::Question, QApplication::applicationName(),
            tr("Failed to configure the account automatically. Would you like to configure it manually?"), failure,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        // checkConnection has already filled the page, so it is shown without new suggestions.
        // Answering No closes the whole wizard.
        showServerPage();
    } else {
        reject();
    }
}

void AddNewAccountDialog::onConnectionsOk()
{
    box(this, QMessageBox::Information, QApplication::applicationName(),
        tr("Connection settings are filled correctly! To save settings click Finish button."), QMessageBox::Ok);
}

void AddNewAccountDialog::onConnectionError(ConnectionDirection, QString reason)
{
    showConnectionWarning(m_identityForm->email(), reason, tr("If You still wish to proceed, click Finish button."));
}

// Stores only an address whose type the registry told; Cancel on a failed look-up leaves the
// wizard as the user filled it.
void AddNewAccountDialog::addNewProfile()
{
    Profile profile;
    m_identityForm->readFromUi(&profile);
    // This look-up does not go through lookUp, so the flag is handled by hand. Both callbacks must
    // clear it, or Next, Prev and Finish would stay without effect.
    m_lookingUp = true;
    lookUpAccountTypeToStore(
        this, profile.email(),
        [this, profile](AccountType type) {
            m_lookingUp = false;
            if (!isStorableAccountType(type)) {
                return;
            }
            // The captured profile is const inside the lambda, so the type is set on a second
            // copy.
            Profile typed = profile;
            typed.setType(type);
            storeProfile(typed);
        },
        [this] { m_lookingUp = false; });
}

void AddNewAccountDialog::storeProfile(Profile profile)
{
    // Nothing is stored unless all is; the wizard then stays as the user filled it, to try again.
    QList<ConnectionSettings> list;
    // The order matters: list[0] and list[1] are touched only after the reading has confirmed that
    // there are two entries.
    if (!readConnectionSettingsList(&list)
        || !Manager::instance()->addProfileWithServers(&profile, &list[0], &list[1])) {
        l.error(this) << "Can't store the new account and its servers";
        box(this, QMessageBox::Warning, QApplication::applicationName(),
            tr("The account %1 could not be stored in the local database. Nothing was added; please try again.")
                .arg(profile.email()),
            QMessageBox::Ok);
        return;
    }
    // Reached only once the account and both servers are stored. The id for the greeting is read
    // after addProfileWithServers, which was given the address of this local copy.
    m_profile = profile;
    Manager::instance()->sendGreetingMessage(profile.id());
    accept();
}

bool AddNewAccountDialog::readConnectionSettingsList(QList<ConnectionSettings>* list)
{
    m_serverForm->setProperty(kPropertyWidgetId, int(ServerSettingsFormId));
    m_serverForm->readFromUi(list);
    // The caller uses entries 0 and 1, so any other number counts as a failure and ends in
    // storeProfile's warning.
    if (list->size() != 2) {
        return false;
    }
    // New rows: the page's row ids are those of no stored row.
    (*list)[0].setId(0);
    (*list)[1].setId(0);
    return true;
}
