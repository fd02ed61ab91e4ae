/*
 * Collects the settings of a POP3 server and hands them out as one ConnectionSettings object. The
 * constructor opens the database access, fills both combo boxes and only then connects the fields
 * to validateSettings(), which keeps the flag that both isComplete() and validatePage() return.
 * Setting an email address overwrites the server and user name with guesses derived from it. The
 * profile id is merely stored and passed on with the settings.
 */
#include "ui/importexport/connectionsettingspage.h"

#include "database/dbmanager.h"
#include "share/tools/log/logger.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace {
Log::Logger l("ConnectionSettingsPage");
}

ConnectionSettingsPage::ConnectionSettingsPage(QWidget* parent)
    : QWizardPage(parent)
    , m_db(nullptr)
    , m_serverComboBox(new QComboBox(this))
    , m_portSpinBox(new QSpinBox(this))
    , m_securityComboBox(new QComboBox(this))
    , m_usernameLineEdit(new QLineEdit(this))
    , m_passwordLineEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("ConnectionSettingsPage"));
    setTitle(tr("Connection Settings"));
    setSubTitle(tr("Fill fields below to connect server:"));
    m_serverComboBox->setObjectName(QStringLiteral("serverComboBox"));
    m_serverComboBox->setEditable(true);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    m_portSpinBox->setRange(1, 999999);
    // The standard port for POP3 over TLS, matching the security type preselected below. Choosing
    // another security type does not change the port.
    m_portSpinBox->setValue(995);
    m_securityComboBox->setObjectName(QStringLiteral("securityComboBox"));
    m_usernameLineEdit->setObjectName(QStringLiteral("usernameLineEdit"));
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setMaxLength(100);
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("POP3 Server:"), m_serverComboBox);
    layout->addRow(tr("POP3 Port:"), m_portSpinBox);
    layout->addRow(tr("Security:"), m_securityComboBox);
    layout->addRow(tr("Username:"), m_usernameLineEdit);
    layout->addRow(tr("Password:"), m_passwordLineEdit);

    l.debug(this) << "Connecting to DB";
    // Must exist before fillServerComboBox(), which reads the server list through it.
    m_db = new DbManager(nullptr);
    l.debug(this) << "connected to DB";
    fillSecurityComboBox();
    // Looked up by its data, so the preselection survives a change in the order of the entries.
    m_securityComboBox->setCurrentIndex(m_securityComboBox->findData(ConnectionSettings::SslTls));
    fillServerComboBox();
    connect(m_serverComboBox, &QComboBox::editTextChanged, this, &ConnectionSettingsPage::validateSettings);
    connect(m_portSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ConnectionSettingsPage::validateSettings);
    // textEdited fires for typing but not for setText(), so code that fills these fields has to
    // call validateSettings() itself.
    connect(m_usernameLineEdit, &QLineEdit::textEdited, this, &ConnectionSettingsPage::validateSettings);
    connect(m_passwordLineEdit, &QLineEdit::textEdited, this, &ConnectionSettingsPage::validateSettings);
}

ConnectionSettingsPage::~ConnectionSettingsPage()
{
    // Created without a parent, so this page has to delete it.
    delete m_db;
}

void ConnectionSettingsPage::fillSecurityComboBox()
{
    m_securityComboBox->clear();
    m_securityComboBox->addItem(tr("No Security"), ConnectionSettings::Plain);
    m_securityComboBox->addItem(tr("STARTTLS"), ConnectionSettings::StartTls);
    m_securityComboBox->addItem(tr("SSL/TLS"), ConnectionSettings::SslTls);
}

void ConnectionSettingsPage::fillServerComboBox()
{
    m_serverComboBox->clear();
    bool ok = false;
    const QList<ImportServer> servers = m_db->importServerList(&ok);
    if (!ok) {
        l.error(this) << "Can't read ImportServers list";
        // The list stays empty, but a host can still be typed because the combo box is editable.
        return;
    }
    for (const ImportServer& server : servers) {
        m_serverComboBox->addItem(server.host());
    }
}

void ConnectionSettingsPage::setEmailAddress(const QString& address)
{
    m_emailAddress = address;
    fillByEmailAddress();
}

void ConnectionSettingsPage::fillByEmailAddress()
{
    const int at = m_emailAddress.indexOf(QLatin1Char('@'));
    if (at < 0) {
        return;
    }
    m_serverComboBox->setCurrentText(QStringLiteral("pop.%1").arg(m_emailAddress.mid(at + 1)));
    m_usernameLineEdit->setText(m_emailAddress);
    // Needed because setText() above does not trigger the check. The page still stays incomplete
    // until a password is present.
    validateSettings();
}

ConnectionSettings ConnectionSettingsPage::connectionSettings() const
{
    ConnectionSettings settings;
    settings.setHost(m_serverComboBox->currentText());
    settings.setPort(m_portSpinBox->value());
    // The entry's data holds the enum value as a number, so this relies on the data set in
    // fillSecurityComboBox() and not on the translated text.
    settings.setType(static_cast<ConnectionSettings::ConnectionType>(m_securityComboBox->currentData().toInt()));
    settings.setUsername(m_usernameLineEdit->text());
    settings.setPassword(m_passwordLineEdit->text());
    settings.setDirection(ConnectionSettings::Incoming);
    settings.setProfileId(m_profileId);
    settings.setProtocol(ConnectionSettings::Pop3);
    return settings;
}

void ConnectionSettingsPage::validateSettings()
{
    // Only presence is checked, not whether the server can be reached or accepts the login.
    m_complete = !m_serverComboBox->currentText().isEmpty() && m_securityComboBox->count() > 0
        && !m_usernameLineEdit->text().isEmpty() && !m_passwordLineEdit->text().isEmpty();
    emit completeChanged();
}
