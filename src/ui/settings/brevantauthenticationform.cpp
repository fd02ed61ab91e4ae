/*
 * Lets the user change the password of a profile whose user name is fixed, and ties storing it to
 * a passed login test. fillUi() loads the profile's server rows and serverRows() later combines
 * them with the typed password. applyChanges() either stores at once or starts a ConnectionTest,
 * whose passed signal comes back to onTestPassed() and does the storing there.
 * m_connectionCheckedFromApplyBtn carries the difference between a test that should end in a save
 * and one that just reports. fillUi() has to run before a test or a save, since both take their
 * rows from m_connectionSettings.
 */
#include "ui/settings/brevantauthenticationform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/settings/connectiontest.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

static Log::Logger l("BrevantAuthenticationForm");

BrevantAuthenticationForm::BrevantAuthenticationForm(QWidget* parent)
    : QWidget(parent)
    , m_test(new ConnectionTest(this))
{
    setupUi();
    m_test->setBusyDialogParent(this);
    connect(m_test, &ConnectionTest::passed, this, &BrevantAuthenticationForm::onTestPassed);
    connect(m_test, &ConnectionTest::failed, this, &BrevantAuthenticationForm::onTestFailed);
    // textEdited fires on typing but not on setText(), so fillUi() can fill the field without
    // marking the password as changed.
    qzconnect(m_passwordLineEdit, SIGNAL(textEdited(QString)), this, SLOT(onPasswordEdited(QString)));
    qzconnect(m_checkConnectionBtn, SIGNAL(clicked()), this, SLOT(onCheckConnectionBtnClicked()));
}

void BrevantAuthenticationForm::setupUi()
{
    setObjectName(QStringLiteral("BrevantAuthenticationForm"));
    setWindowTitle(tr("Form"));
    resize(530, 407);
    auto* grid = new QGridLayout(this);
    auto* heading = new QLabel(tr("Authentication"), this);
    setFontSizeForWidget(heading, FontSize12);
    grid->addWidget(heading, 0, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 20), 1, 0);
    m_usernameLineEdit = new QLineEdit(this);
    m_usernameLineEdit->setObjectName(QStringLiteral("usernameLineEdit"));
    m_usernameLineEdit->setEnabled(false);
    m_passwordLineEdit = new QLineEdit(this);
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(tr("Username"), this), 2, 0);
    grid->addWidget(m_usernameLineEdit, 2, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Password"), this), 3, 0);
    grid->addWidget(m_passwordLineEdit, 3, 1, 1, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding), 4, 1);
    m_checkConnectionBtn = new QPushButton(tr("Check Connection"), this);
    m_checkConnectionBtn->setObjectName(QStringLiteral("checkConnectionBtn"));
    // Stays off until onPasswordEdited() sees a password that is not empty.
    m_checkConnectionBtn->setEnabled(false);
    grid->addWidget(m_checkConnectionBtn, 4, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);
}

void BrevantAuthenticationForm::fillUi()
{
    bool ok = false;
    m_connectionSettings = Manager::instance()->connectionSettingsList(pageProfileId(this), &ok);
    if (!ok) {
        l.error(this) << "Can't read the server rows of profile" << pageProfileId(this);
    }
    // With no rows the fields keep their contents. Otherwise the first row supplies both values,
    // whichever protocol it has, because both servers share one login.
    if (!m_connectionSettings.isEmpty()) {
        m_usernameLineEdit->setText(m_connectionSettings.first().username());
        m_passwordLineEdit->setText(m_connectionSettings.first().password());
    }
}

// The account's POP3 row and its SMTP row; false when either is missing.
bool BrevantAuthenticationForm::serverRows(ConnectionSettings* incoming, ConnectionSettings* outgoing) const
{
    // The first row of each protocol wins: for the rows Pop3, Smtp, Pop3 the third matches neither
    // branch and is skipped.
    bool haveIncoming = false;
    bool haveOutgoing = false;
    for (const ConnectionSettings& row : m_connectionSettings) {
        if (row.protocol() == ConnectionSettings::Pop3 && !haveIncoming) {
            *incoming = row;
            haveIncoming = true;
        } else if (row.protocol() == ConnectionSettings::Smtp && !haveOutgoing) {
            *outgoing = row;
            haveOutgoing = true;
        }
    }
    // The typed password goes into the caller's copies, even when a row is missing, so
    // m_connectionSettings keeps what fillUi() loaded.
    incoming->setPassword(m_passwordLineEdit->text());
    outgoing->setPassword(m_passwordLineEdit->text());
    return haveIncoming && haveOutgoing;
}

void BrevantAuthenticationForm::onPasswordEdited(const QString& password)
{
    m_passwordChanged = true;
    setButtonsEnabled(!password.isEmpty());
}

void BrevantAuthenticationForm::setButtonsEnabled(bool enabled)
{
    m_checkConnectionBtn->setEnabled(enabled);
    emit applyEnabledChanged(enabled);
}

void BrevantAuthenticationForm::onCheckConnectionBtnClicked()
{
    // Clears a request left by an earlier applyChanges(); otherwise a pass of this test would also
    // store the password.
    m_connectionCheckedFromApplyBtn = false;
    checkConnection();
}

void BrevantAuthenticationForm::applyChanges()
{
    // A password edited after the passed test is tested again before it is stored.
    if (isConnectionCheckedSuccessfully()) {
        saveConnectionsToDb();
        return;
    }
    // Set before checkConnection(), which returns early if a test is already running: that test's
    // pass then stores its password too.
    m_connectionCheckedFromApplyBtn = true;
    checkConnection();
}

void BrevantAuthenticationForm::checkConnection()
{
    ConnectionSettings incoming;
    ConnectionSettings outgoing;
    if (!serverRows(&incoming, &outgoing)) {
        l.error(this) << "Profile" << pageProfileId(this) << "lacks a server row; nothing to test";
        m_connectionCheckedSuccessfully = false;
        // The text for InternalError names no server, so it can be built although the incoming row
        // may be missing.
        emit connectionError(IncomingConnection, ConnectionTest::failureText(incoming, ProtocolManager::InternalError));
        return;
    }
    if (m_test->isRunning()) {
        return;
    }
    setButtonsEnabled(false);
    // Copied before start(), which may begin the test at once. The field can be edited afterwards,
    // and the save must use the password that was tested.
    m_testedPassword = m_passwordLineEdit->text();
    m_test->start(incoming, outgoing);
}

bool BrevantAuthenticationForm::isConnectionCheckedSuccessfully() const
{
    // A pass counts for the password it was made with: after "abc" passed, "abcd" in the field
    // gives false, and typing "abc" again gives true without a new test.
    return m_connectionCheckedSuccessfully && m_testedPassword == m_passwordLineEdit->text();
}

bool BrevantAuthenticationForm::isTestRunning() const
{
    return m_test->isRunning();
}

void BrevantAuthenticationForm::onTestPassed()
{
    m_connectionCheckedSuccessfully = true;
    // Saving comes before the signal, so slots of connectionsOk() can already read the outcome
    // from isStoreFailed(). The signal itself reports the test, not the save.
    if (m_connectionCheckedFromApplyBtn) {
        saveConnectionsToDb();
    }
    emit connectionsOk();
}

void BrevantAuthenticationForm::onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError)
{
    setButtonsEnabled(true);
    m_connectionCheckedSuccessfully = false;
    // The direction is converted by its number, so both enums must number incoming and outgoing
    // alike. The test sets its failure text before it emits failed(), so the text belongs to this
    // failure.
    emit connectionError(ConnectionDirection(direction), m_test->failureText());
}

void BrevantAuthenticationForm::saveConnectionsToDb()
{
    ConnectionSettings incoming;
    ConnectionSettings outgoing;
    if (!serverRows(&incoming, &outgoing)) {
        return;
    }
    // The tested password, which is what the field holds unless it was edited since.
    incoming.setPassword(m_testedPassword);
    outgoing.setPassword(m_testedPassword);
    Manager* manager = Manager::instance();
    const QString account = manager->profile(pageProfileId(this)).email();
    // Both servers take the password, or neither does.
    m_storeFailed = !manager->editConnectionSettings(QList<ConnectionSettings> { incoming, outgoing });
    if (m_storeFailed) {
        l.error(this) << "Can't store the password of profile" << pageProfileId(this);
        showStoreFailure(this, tr("The password of %1 could not be saved.").arg(account));
        // Still to be stored: the next OK stores it again.
        m_connectionCheckedFromApplyBtn = false;
    }
    // Something is left to apply if the save failed or the field has moved on: with "abc" stored
    // and "abcd" in the field this is true, and Apply stays enabled.
    m_passwordChanged = m_storeFailed || m_testedPassword != m_passwordLineEdit->text();
    emit applyEnabledChanged(m_passwordChanged);
}
