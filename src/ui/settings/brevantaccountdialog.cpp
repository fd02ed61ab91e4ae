/*
 * Adds a service account by a chain of asynchronous steps that share m_account. OK checks the
 * input and asks the manager for the home bridge of the address; onHbConnected takes the servers
 * from the answer and starts the connection test; onTestPassed looks up the account type, fetches
 * the names of a mobile member and ends in saveBrevantAccount. The controls stay disabled from OK
 * onwards, and a home bridge error or a failed test reports itself and enables them again for
 * another try.
 */
#include "ui/settings/brevantaccountdialog.h"

#include "accounttypeutils.h"
#include "engine/manager.h"
#include "registrymanager.h"
#include "share/serviceconstants.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/accounttypelookup.h"
#include "ui/common/common.h"
#include "ui/settings/connectiontest.h"
#include "utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegExp>
#include <QVBoxLayout>

static Log::Logger l("BrevantAccountDialog");

namespace {
void setPointSize(QWidget* widget, int points)
{
    // A copy of the widget's font is changed, so family and style stay as they were and only the
    // size differs.
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}
} // namespace

BrevantAccountDialog::BrevantAccountDialog(QWidget* parent)
    : QDialog(parent)
    , m_test(new ConnectionTest(this))
{
    setupUi();
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_progressBar->hide();
    m_loginLineEdit->setFocus();
    connect(m_test, &ConnectionTest::passed, this, &BrevantAccountDialog::onTestPassed);
    connect(m_test, &ConnectionTest::failed, this, &BrevantAccountDialog::onTestFailed);
    qzconnect(m_okPushButton, SIGNAL(clicked()), this, SLOT(onOkBtnClicked()));
    qzconnect(m_cancelPushButton, SIGNAL(clicked()), this, SLOT(close()));
    // textEdited reports the user's typing but not changes made by code. With textChanged, the
    // clear() in onTestFailed would at once remove the highlight just put on the password field.
    qzconnect(m_loginLineEdit, SIGNAL(textEdited(QString)), this, SLOT(changeStatus()));
    qzconnect(m_passwordLineEdit, SIGNAL(textEdited(QString)), this, SLOT(changeStatus()));
    qzconnect(m_showPasswordCheckBox, SIGNAL(stateChanged(int)), this, SLOT(onShowPassword(int)));
}

BrevantAccountDialog::~BrevantAccountDialog() = default;

void BrevantAccountDialog::setupUi()
{
    setObjectName(QStringLiteral("BrevantAccountDialog"));
    setWindowTitle(tr("Brevant Account Info"));
    resize(370, 161);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Confirm BrevantMail Account Information"), this);
    heading->setObjectName(QStringLiteral("label"));
    heading->setAlignment(Qt::AlignCenter);
    setPointSize(heading, 12);
    layout->addWidget(heading);

    auto* grid = new QGridLayout;
    auto* userLabel = new QLabel(tr("Username"), this);
    userLabel->setObjectName(QStringLiteral("label_2"));
    auto* passwordLabel = new QLabel(tr("Password"), this);
    passwordLabel->setObjectName(QStringLiteral("label_3"));
    m_loginLineEdit = new QLineEdit(this);
    m_loginLineEdit->setObjectName(QStringLiteral("loginLineEdit"));
    m_passwordLineEdit = new QLineEdit(this);
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    // The list type is spelled out because labels and line edits are different pointer types, from
    // which the loop could not deduce a common one.
    for (QWidget* widget : std::initializer_list<QWidget*> { userLabel, passwordLabel, m_loginLineEdit,
             m_passwordLineEdit }) {
        setPointSize(widget, 10);
    }
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_loginLineEdit, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_passwordLineEdit, 1, 1);
    layout->addLayout(grid);

    auto* checkRow = new QHBoxLayout;
    checkRow->addStretch();
    m_showPasswordCheckBox = new QCheckBox(tr("Show password"), this);
    m_showPasswordCheckBox->setObjectName(QStringLiteral("showPasswordCheckBox"));
    checkRow->addWidget(m_showPasswordCheckBox);
    layout->addLayout(checkRow);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 0 makes Qt show a moving busy indicator instead of a percentage, as the
    // length of the wait is unknown.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(-1);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFormat(QString());
    m_progressBar->setInvertedAppearance(false);
    m_okPushButton = new QPushButton(tr("OK"), this);
    m_okPushButton->setObjectName(QStringLiteral("okPushButton"));
    m_cancelPushButton = new QPushButton(tr("Cancel"), this);
    m_cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
    setPointSize(m_okPushButton, 10);
    setPointSize(m_cancelPushButton, 10);
    buttons->addWidget(m_progressBar);
    buttons->addStretch();
    buttons->addWidget(m_okPushButton);
    buttons->addWidget(m_cancelPushButton);
    layout->addLayout(buttons);

    // Each call places its second widget right after its first, so the pairs have to be set in
    // this order to form one chain.
    setTabOrder(m_loginLineEdit, m_passwordLineEdit);
    setTabOrder(m_passwordLineEdit, m_showPasswordCheckBox);
    setTabOrder(m_showPasswordCheckBox, m_okPushButton);
    setTabOrder(m_okPushButton, m_cancelPushButton);
}

// This works in one direction: false leaves the button text as it is and does not bring Cancel
// back.
void BrevantAccountDialog::setFirstStart(bool firstStart)
{
    if (firstStart) {
        m_cancelPushButton->setText(tr("Later"));
    }
}

void BrevantAccountDialog::onOkBtnClicked()
{
    // Normalised first because the comparison with the stored profiles below is exact: " User1 "
    // becomes "user1" before the domain is added.
    QString address = m_loginLineEdit->text().simplified().toLower();
    const QString password = m_passwordLineEdit->text();
    // Both fields are examined before returning, so two empty fields are highlighted in one pass.
    bool valid = true;
    if (address.isEmpty()) {
        highlightWidget(m_loginLineEdit);
        valid = false;
    }
    if (password.isEmpty()) {
        highlightWidget(m_passwordLineEdit);
        valid = false;
    }
    // A bare user name gets the service's mail domain, while an address that already has an @ is
    // left alone. An empty one is extended too, but the check below returns before it is used.
    if (!address.contains(QLatin1Char('@'))) {
        address += QLatin1Char('@') + QLatin1String(BrevantMail::kServiceMailDomain);
    }
    if (!valid) {
        return;
    }
    QRegExp pattern(QLatin1String(regexEmail), Qt::CaseSensitive);
    // indexIn gives the position of the match: -1 means none, and a value above 0 means that the
    // address begins with something the pattern does not accept.
    if (pattern.indexIn(address, 0) != 0) {
        highlightWidget(m_loginLineEdit);
        return;
    }
    for (const Profile& profile : Manager::instance()->profilesList()) {
        if (profile.email() == address) {
            warn(tr("Account with such email already exists."));
            return;
        }
    }
    setBusy(true);
    // From here on the later steps read address and password from m_account, so the field can be
    // emptied. After a failure the user has to type the password again.
    m_account.setEmail(address);
    m_account.setPassword(password);
    m_passwordLineEdit->clear();
    // Connected before the request is sent, so that an answer arriving at once is not missed.
    listenToHomeBridge(true);
    Manager::instance()->requestHbConnection(address);
}

// The manager's signals can concern other addresses as well, so the dialog listens only between
// its request and the answer, and the slots compare the address besides. The signatures must stay
// the same in both branches: a disconnect whose text differs would not find the connection.
void BrevantAccountDialog::listenToHomeBridge(bool listen)
{
    Manager* manager = Manager::instance();
    m_waitingForHomeBridge = listen;
    if (listen) {
        qzconnect(manager, SIGNAL(hbConnected(QString, int, QString, int, QString)), this,
            SLOT(onHbConnected(QString, int, QString, int, QString)));
        qzconnect(manager, SIGNAL(hbError(HBAccessManager::ErrorCode, QString, QString)), this,
            SLOT(onHbError(HBAccessManager::ErrorCode, QString, QString)));
    } else {
        qzdisconnect(manager, SIGNAL(hbConnected(QString, int, QString, int, QString)), this,
            SLOT(onHbConnected(QString, int, QString, int, QString)));
        qzdisconnect(manager, SIGNAL(hbError(HBAccessManager::ErrorCode, QString, QString)), this,
            SLOT(onHbError(HBAccessManager::ErrorCode, QString, QString)));
    }
}

void BrevantAccountDialog::changeStatus()
{
    // The edited field is found through sender(), which lets one slot serve both line edits.
    if (auto* widget = qobject_cast<QWidget*>(sender())) {
        clearHighlightWidget(widget);
    }
}

void BrevantAccountDialog::onHbError(HBAccessManager::ErrorCode errorCode, QString error, QString email)
{
    // An error for another address is ignored, and the dialog goes on waiting for its own.
    if (email != m_account.email()) {
        return;
    }
    listenToHomeBridge(false);
    emit Manager::instance()->disconnectFromHbam(email);
    warn(tr("Login error: %1").arg(error));
    // The controls must be enabled before the lines below, since a disabled widget does not take
    // the focus.
    setBusy(false);
    if (errorCode == HBAccessManager::HbErrorAccountNotFound) {
        highlightWidget(m_loginLineEdit);
        m_loginLineEdit->setFocus();
        m_loginLineEdit->selectAll();
    }
}

void BrevantAccountDialog::onHbConnected(
    QString pop3Address, int pop3Port, QString smtpAddress, int smtpPort, QString email)
{
    // Only the home bridge of the address being added, and only its first answer.
    if (email != m_account.email() || m_test->isRunning()) {
        return;
    }
    // The home bridge has done its part; from here the outcome comes from m_test, through
    // onTestPassed or onTestFailed.
    listenToHomeBridge(false);
    m_account.setPop3Address(pop3Address);
    m_account.setPop3Port(pop3Port);
    m_account.setSmtpAddress(smtpAddress);
    m_account.setSmtpPort(smtpPort);
    // Both directions log in with the full address and the same password over SslTls; only
    // protocol, server and port differ.
    const ConnectionSettings incoming(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming, pop3Address,
        pop3Port, m_account.email(), m_account.password(), ConnectionSettings::SslTls);
    const ConnectionSettings outgoing(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, smtpAddress,
        smtpPort, m_account.email(), m_account.password(), ConnectionSettings::SslTls);
    m_test->start(incoming, outgoing);
}

void BrevantAccountDialog::onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error)
{
    // The bridge connection requested in onOkBtnClicked is given up, and the next attempt requests
    // a new one.
    emit Manager::instance()->disconnectFromHbam(m_account.email());
    const QString side = direction == ConnectionSettings::Incoming ? tr("Incoming") : tr("Outgoing");
    warn(tr("%1 connection failed: %2").arg(side, ProtocolManager::errorText(error)));
    setBusy(false);
    // A refused login points to the password, so that field is marked and emptied. Any other error
    // sends the user back to the address, which is selected ready for retyping.
    if (error == ProtocolManager::AuthError) {
        highlightWidget(m_passwordLineEdit);
        m_passwordLineEdit->setFocus();
        m_passwordLineEdit->clear();
    } else {
        m_loginLineEdit->setFocus();
        m_loginLineEdit->selectAll();
    }
}

// The registry may keep us waiting for its whole time-out, so the account's type (which also
// tells a mobile member, whose names are fetched) is asked off the window's thread.
void BrevantAccountDialog::onTestPassed()
{
    // Checked a second time because the account may have been added while the bridge and the test
    // were being waited for. There is then nothing to store and the dialog is accepted as it is.
    if (Manager::instance()->accountAlreadyExists(m_account.email())) {
        accept();
        return;
    }
    lookUpAccountTypeToStore(this, m_account.email(), [this](AccountType type) {
        // Kept in a member because saveBrevantAccount may run later from a registry signal, which
        // carries no type.
        m_type = type;
        if (isBrevantMobileAccount(m_account.email(), type)) {
            requestAccountName();
        } else {
            saveBrevantAccount();
        }
    });
}

void BrevantAccountDialog::requestAccountName()
{
    // The dialog owns the registry object, so it outlives this method and can deliver its answer
    // later.
    auto* registry = new RegistryManager(this);
    // The signal carries three strings and the slot takes the first two; Qt drops the last one.
    qzconnect(registry, SIGNAL(requestAccountNameFinished(QString, QString, QString)), this,
        SLOT(setProfileName(QString, QString)));
    // The names are optional: when they cannot be fetched, the account is saved without them.
    qzconnect(registry, SIGNAL(requestAccountNameError(QString)), this, SLOT(saveBrevantAccount()));
    registry->requestAccountName(m_account.email());
}

void BrevantAccountDialog::setProfileName(QString firstName, QString lastName)
{
    m_account.setFirstName(firstName);
    m_account.setLastName(lastName);
    saveBrevantAccount();
}

// The last step for each account type, reached directly, after the names arrived or after their
// request failed. The type is tested first, so saveBrevantProfile is not called with one that
// cannot be stored.
void BrevantAccountDialog::saveBrevantAccount()
{
    // After Cancel on a failed look-up there is no type and nothing is stored, as the user chose.
    if (isStorableAccountType(m_type) && !Manager::instance()->saveBrevantProfile(&m_account, m_type)) {
        warn(tr("The account %1 could not be stored in the local database. Nothing was added; please try again.")
                 .arg(m_account.email()));
    }
    accept();
}

void BrevantAccountDialog::onShowPassword(int state)
{
    // Any state other than Checked hides the password again.
    m_passwordLineEdit->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}

// Cancel is disabled too, so the buttons cannot interrupt a running attempt. A step that ends in
// failure therefore has to call setBusy(false), or the dialog would stay locked; the successful
// path closes it instead.
void BrevantAccountDialog::setBusy(bool busy)
{
    m_progressBar->setVisible(busy);
    for (QWidget* widget : std::initializer_list<QWidget*> { m_loginLineEdit, m_passwordLineEdit,
             m_showPasswordCheckBox, m_okPushButton, m_cancelPushButton }) {
        widget->setEnabled(!busy);
    }
}

void BrevantAccountDialog::warn(const QString& text)
{
    DialogSeam::messageBox(this, QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok);
}
