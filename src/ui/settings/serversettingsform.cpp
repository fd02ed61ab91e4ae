/*
 * Edits an account's incoming POP and outgoing SMTP server on one page and can test both. fillUi
 * loads stored rows into the widgets, while setSettings and suggestSettings fill in proposed ones;
 * readFromUi turns the widgets back into two ConnectionSettings for the caller to store. User
 * edits pass through setChangedStatus, which marks the page changed, remembers the widget in
 * m_edited and drops the result of an earlier test. Values set by code must bypass that slot,
 * hence the quiet setters. The test runs in ConnectionTest, whose signals come back through this
 * page.
 */
#include "ui/settings/serversettingsform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/settings/connectiontest.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QVBoxLayout>

static Log::Logger l("ServerSettingsForm");

// Labels of letters, digits and hyphens separated by dots, with no hyphen at either end of a
// label: "mail-1.example.com" fits, "-mail.example.com" and "mail_1" do not. Both cases are
// spelled out because the match is case sensitive.
const char regexHostname[] = "^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*"
                             "([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])$";
// Four numbers from 0 to 255 without leading zeros. The alternatives cover 0-9, 10-99, 100-199,
// 200-249 and 250-255 in turn, so 249 matches the fourth and 256 matches none.
const char regexIp[] = "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                       "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$";

namespace {
QLineEdit* lineEdit(QWidget* parent, const char* name, bool password = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

// Wide enough for a usual host name, whatever the font and scale.
QLineEdit* serverEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = lineEdit(parent, name);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("smtp.mail.example.com")) + 12);
    return edit;
}

QSpinBox* portBox(QWidget* parent, const char* name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The full range of a port number. Without it the spin box would stop at its default maximum
    // of 99 and turn port 110 into 99.
    box->setRange(0, 65535);
    return box;
}

QComboBox* securityBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // The enum value travels as item data and is what gets read back, so the labels can be
    // translated and the entries reordered freely.
    box->addItem(QObject::tr("No Security"), int(ConnectionSettings::Plain));
    box->addItem(QObject::tr("STARTTLS"), int(ConnectionSettings::StartTls));
    box->addItem(QObject::tr("SSL/TLS"), int(ConnectionSettings::SslTls));
    return box;
}

// The text is taken by value because validate wants a string it may modify. Only a complete match
// counts: "mail." could still become a valid name, which the validator calls Intermediate, and so
// gives false here, as does empty text.
bool acceptable(const char* pattern, QString text)
{
    QRegExpValidator validator(QRegExp(QLatin1String(pattern), Qt::CaseSensitive));
    int position = 0;
    return validator.validate(text, position) == QValidator::Acceptable;
}
} // namespace

ServerSettingsForm::ServerSettingsForm(QWidget* parent)
    : QWidget(parent)
    , m_test(new ConnectionTest(this))
{
    // The widgets must exist before connections() uses them. Connecting last also matters because
    // the first item added to a combo box changes its index, which would otherwise mark a fresh
    // page as changed.
    setupUi();
    m_test->setBusyDialogParent(this);
    connect(m_test, &ConnectionTest::passed, this, &ServerSettingsForm::connectionsOk);
    connect(m_test, &ConnectionTest::failed, this, &ServerSettingsForm::onTestFailed);
    // An abandoned test tested nothing.
    connect(m_test, &ConnectionTest::cancelled, this, [this] { m_checkedConnection = false; });
    setProperty(kPropertyIsChanged, false);
    connections();
}

// Only creates and arranges widgets; signals are left to connections(). Both groups use the same
// five columns: caption, field, gap, port caption and port box.
void ServerSettingsForm::setupUi()
{
    setObjectName(QStringLiteral("ServerSettingsForm"));
    setWindowTitle(tr("Form"));
    resize(520, 550);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Server Settings"), this);
    heading->setObjectName(QStringLiteral("label"));
    setFontSizeForWidget(heading, FontSize12);
    layout->addWidget(heading);
    layout->addSpacing(30);

    auto* incoming = new QGroupBox(tr("Incoming Server"), this);
    incoming->setObjectName(QStringLiteral("groupBox"));
    auto* in = new QGridLayout(incoming);
    m_incomingServerTypeComboBox = new QComboBox(incoming);
    m_incomingServerTypeComboBox->setObjectName(QStringLiteral("incomingServerTypeComboBox"));
    // The only entry, so a row with another protocol would find no match in this box.
    m_incomingServerTypeComboBox->addItem(tr("POP Server"), int(ConnectionSettings::Pop3));
    m_incomingServerEdit = serverEdit(incoming, "incomingServerEdit");
    m_incomingServerEdit->setPlaceholderText(QStringLiteral("pop.example.com"));
    m_incomingPortSpinBox = portBox(incoming, "incomingPortSpinBox");
    m_incomingSecurityComboBox = securityBox(incoming, "incomingSecurityComboBox");
    m_incomingUsernameEdit = lineEdit(incoming, "incomingUsernameEdit");
    m_incomingPasswordEdit = lineEdit(incoming, "incomingPasswordEdit", true);
    in->addWidget(new QLabel(tr("Server Type:"), incoming), 0, 0);
    // Spans columns 1 to 4, which the server row divides into name, gap, "Port" and port box, so
    // that the right edges line up.
    in->addWidget(m_incomingServerTypeComboBox, 0, 1, 1, 4);
    in->addWidget(new QLabel(tr("Server Name:"), incoming), 1, 0);
    in->addWidget(m_incomingServerEdit, 1, 1);
    in->addItem(new QSpacerItem(30, 20), 1, 2);
    in->addWidget(new QLabel(tr("Port"), incoming), 1, 3);
    in->addWidget(m_incomingPortSpinBox, 1, 4);
    // The name column alone takes the spare width; the port box keeps its natural size.
    in->setColumnStretch(1, 1);
    in->addWidget(new QLabel(tr("Connection Security:"), incoming), 2, 0);
    in->addWidget(m_incomingSecurityComboBox, 2, 1, 1, 4);
    in->addWidget(new QLabel(tr("Username:"), incoming), 3, 0);
    in->addWidget(m_incomingUsernameEdit, 3, 1, 1, 4);
    in->addWidget(new QLabel(tr("Password:"), incoming), 4, 0);
    in->addWidget(m_incomingPasswordEdit, 4, 1, 1, 4);
    layout->addWidget(incoming);
    layout->addSpacing(15);

    auto* outgoing = new QGroupBox(tr("Outgoing Server (SMTP)"), this);
    outgoing->setObjectName(QStringLiteral("groupBox_2"));
    auto* out = new QGridLayout(outgoing);
    m_outgoingServerEdit = serverEdit(outgoing, "outgoingServerEdit");
    m_outgoingServerEdit->setPlaceholderText(QStringLiteral("smtp.example.com"));
    m_outgoingPortSpinBox = portBox(outgoing, "outgoingPortSpinBox");
    m_outgoingSecurityComboBox = securityBox(outgoing, "outgoingSecurityComboBox");
    m_outgoingUsernameEdit = lineEdit(outgoing, "outgoingUsernameEdit");
    m_outgoingPasswordEdit = lineEdit(outgoing, "outgoingPasswordEdit", true);
    out->addWidget(new QLabel(tr("Server Name:"), outgoing), 0, 0);
    out->addWidget(m_outgoingServerEdit, 0, 1);
    out->addItem(new QSpacerItem(30, 20), 0, 2);
    out->addWidget(new QLabel(tr("Port"), outgoing), 0, 3);
    out->addWidget(m_outgoingPortSpinBox, 0, 4);
    out->setColumnStretch(1, 1);
    out->addWidget(new QLabel(tr("Connection Security:"), outgoing), 1, 0);
    out->addWidget(m_outgoingSecurityComboBox, 1, 1, 1, 4);
    out->addWidget(new QLabel(tr("Username:"), outgoing), 2, 0);
    out->addWidget(m_outgoingUsernameEdit, 2, 1, 1, 4);
    out->addWidget(new QLabel(tr("Password:"), outgoing), 3, 0);
    out->addWidget(m_outgoingPasswordEdit, 3, 1, 1, 4);
    layout->addWidget(outgoing);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch();
    m_checkConnectionButton = new QPushButton(tr("Check Connection"), this);
    m_checkConnectionButton->setObjectName(QStringLiteral("checkConnectionButton"));
    buttons->addWidget(m_checkConnectionButton);
    layout->addLayout(buttons);
    layout->addStretch();
}

void ServerSettingsForm::connections()
{
    // These two kinds of box also signal when code sets a value, so code has to go through
    // setIndexQuietly and setPortQuietly.
    for (QComboBox* box : { m_incomingServerTypeComboBox, m_incomingSecurityComboBox, m_outgoingSecurityComboBox }) {
        qzconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(setChangedStatus()));
    }
    for (QSpinBox* box : { m_incomingPortSpinBox, m_outgoingPortSpinBox }) {
        qzconnect(box, SIGNAL(valueChanged(int)), this, SLOT(setChangedStatus()));
    }
    for (QLineEdit* edit : { m_incomingServerEdit, m_incomingUsernameEdit, m_incomingPasswordEdit,
             m_outgoingServerEdit, m_outgoingUsernameEdit, m_outgoingPasswordEdit }) {
        // Unlike textChanged, textEdited stays silent on setText, so the line edits can be filled
        // directly without counting as edited.
        qzconnect(edit, SIGNAL(textEdited(QString)), this, SLOT(setChangedStatus()));
    }
    // A server name has two slots on the same signal. They run in the order connected: the change
    // is recorded first, then the text is coloured.
    qzconnect(m_incomingServerEdit, SIGNAL(textEdited(QString)), this, SLOT(validateServerName()));
    qzconnect(m_outgoingServerEdit, SIGNAL(textEdited(QString)), this, SLOT(validateServerName()));
    qzconnect(m_checkConnectionButton, SIGNAL(clicked()), this, SLOT(onCheckConnectionBtnClicked()));
}

// The protocol decides which half of the page a row fills, so the order of the rows doesn't
// matter; should two rows share a protocol, the later one wins. If the read fails, the widgets
// keep what they show.
void ServerSettingsForm::fillUi()
{
    const int profileId = pageProfileId(this);
    bool ok = false;
    const QList<ConnectionSettings> rows = Manager::instance()->connectionSettingsList(profileId, &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve Settings from Manager for profile with id:" << profileId;
        return;
    }
    for (const ConnectionSettings& row : rows) {
        if (row.protocol() == ConnectionSettings::Smtp) {
            writeOutConnectionSettingsToUi(row);
        } else if (row.protocol() == ConnectionSettings::Pop3) {
            writeInConnectionSettingsToUi(row);
        }
    }
}

// Stored values are no edit: the boxes do not report them.
void ServerSettingsForm::setIndexQuietly(QComboBox* box, int data)
{
    qzdisconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(setChangedStatus()));
    box->setCurrentIndex(box->findData(data));
    qzconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(setChangedStatus()));
}

// The same for a port; a number outside 0 to 65535 is clamped by the box.
void ServerSettingsForm::setPortQuietly(QSpinBox* box, int port)
{
    qzdisconnect(box, SIGNAL(valueChanged(int)), this, SLOT(setChangedStatus()));
    box->setValue(port);
    qzconnect(box, SIGNAL(valueChanged(int)), this, SLOT(setChangedStatus()));
}

void ServerSettingsForm::writeInConnectionSettingsToUi(const ConnectionSettings& settings)
{
    setIndexQuietly(m_incomingServerTypeComboBox, settings.protocol());
    setIndexQuietly(m_incomingSecurityComboBox, settings.type());
    setPortQuietly(m_incomingPortSpinBox, settings.port());
    m_incomingServerEdit->setText(settings.host());
    m_incomingUsernameEdit->setText(settings.username());
    m_incomingPasswordEdit->setText(settings.password());
    // Kept because the page has no widget for it: readInConnectionSettingsFromUi puts it back, so
    // the edited values still belong to the stored row.
    m_incomingId = settings.id();
}

void ServerSettingsForm::writeOutConnectionSettingsToUi(const ConnectionSettings& settings)
{
    setIndexQuietly(m_outgoingSecurityComboBox, settings.type());
    setPortQuietly(m_outgoingPortSpinBox, settings.port());
    m_outgoingServerEdit->setText(settings.host());
    m_outgoingUsernameEdit->setText(settings.username());
    m_outgoingPasswordEdit->setText(settings.password());
    m_outgoingId = settings.id();
}

// Copies the widgets as they are, without validation. Id and profile come from the page's state
// and not from what the user entered.
void ServerSettingsForm::readInConnectionSettingsFromUi(ConnectionSettings* settings) const
{
    settings->setId(m_incomingId);
    settings->setProfileId(pageProfileId(this));
    settings->setDirection(ConnectionSettings::Incoming);
    settings->setProtocol(ConnectionSettings::ProtocolType(m_incomingServerTypeComboBox->currentData().toInt()));
    settings->setHost(m_incomingServerEdit->text());
    settings->setPort(m_incomingPortSpinBox->value());
    settings->setType(ConnectionSettings::ConnectionType(m_incomingSecurityComboBox->currentData().toInt()));
    settings->setUsername(m_incomingUsernameEdit->text());
    settings->setPassword(m_incomingPasswordEdit->text());
}

void ServerSettingsForm::readOutConnectionSettingsFromUi(ConnectionSettings* settings) const
{
    settings->setId(m_outgoingId);
    settings->setProfileId(pageProfileId(this));
    settings->setDirection(ConnectionSettings::Outgoing);
    // Fixed, since the outgoing group has no box for the server type.
    settings->setProtocol(ConnectionSettings::Smtp);
    settings->setHost(m_outgoingServerEdit->text());
    settings->setPort(m_outgoingPortSpinBox->value());
    settings->setType(ConnectionSettings::ConnectionType(m_outgoingSecurityComboBox->currentData().toInt()));
    settings->setUsername(m_outgoingUsernameEdit->text());
    settings->setPassword(m_outgoingPasswordEdit->text());
}

// Replaces whatever the list held with exactly two entries, incoming first and outgoing second.
// Call validateFilledData before this if empty fields matter.
void ServerSettingsForm::readFromUi(QList<ConnectionSettings>* list) const
{
    list->clear();
    ConnectionSettings incoming;
    ConnectionSettings outgoing;
    readInConnectionSettingsFromUi(&incoming);
    readOutConnectionSettingsFromUi(&outgoing);
    list->append(incoming);
    list->append(outgoing);
}

// Goes through all six fields instead of stopping at the first empty one, so that every gap is
// highlighted at once. Only emptiness is tested, not the form of a server name. setChangedStatus
// removes a highlight when the user edits that field.
bool ServerSettingsForm::validateFilledData()
{
    bool result = true;
    for (QLineEdit* edit : { m_incomingServerEdit, m_incomingUsernameEdit, m_incomingPasswordEdit,
             m_outgoingServerEdit, m_outgoingUsernameEdit, m_outgoingPasswordEdit }) {
        if (edit->text().isEmpty()) {
            highlightWidget(edit);
            result = false;
        }
    }
    return result;
}

// 110 and 25 are the standard ports of POP3 and SMTP. The other widgets are left alone, and the
// page does not count as changed.
void ServerSettingsForm::setDefaults()
{
    setPortQuietly(m_incomingPortSpinBox, 110);
    setPortQuietly(m_outgoingPortSpinBox, 25);
}

// Overwrites every field, including those the user edited: forgetting the edits first means that
// later suggestions may replace these values too.
void ServerSettingsForm::setSettings(const QString& username, const QString& password, const QString& incomingHost,
    int incomingPort, const QString& outgoingHost, int outgoingPort)
{
    m_edited.clear();
    fillNewAccount(username, password, incomingHost, incomingPort, outgoingHost, outgoingPort, false);
}

// Fills in only what the user has not touched. If the incoming server was typed by hand, a new
// suggestion still updates the port, user name and the rest, but leaves that name alone.
void ServerSettingsForm::suggestSettings(const QString& username, const QString& password, const QString& incomingHost,
    int incomingPort, const QString& outgoingHost, int outgoingPort)
{
    fillNewAccount(username, password, incomingHost, incomingPort, outgoingHost, outgoingPort, true);
}

// Shared by the two methods above. Each helper writes only when the value differs and then sets
// changed, so repeating the same suggestion writes nothing. The one user name and password go to
// both servers, and both get SSL/TLS.
void ServerSettingsForm::fillNewAccount(const QString& username, const QString& password, const QString& incomingHost,
    int incomingPort, const QString& outgoingHost, int outgoingPort, bool keepEdited)
{
    bool changed = false;
    const auto text = [&](QLineEdit* edit, const QString& value) {
        if ((!keepEdited || !m_edited.contains(edit)) && edit->text() != value) {
            edit->setText(value);
            changed = true;
        }
    };
    const auto port = [&](QSpinBox* box, int value) {
        if ((!keepEdited || !m_edited.contains(box)) && box->value() != value) {
            setPortQuietly(box, value);
            changed = true;
        }
    };
    const auto security = [&](QComboBox* box) {
        // Compares positions, not data, because currentIndex is what the box reports;
        // setIndexQuietly then looks up the same entry again.
        const int tls = box->findData(int(ConnectionSettings::SslTls));
        if ((!keepEdited || !m_edited.contains(box)) && box->currentIndex() != tls) {
            setIndexQuietly(box, int(ConnectionSettings::SslTls));
            changed = true;
        }
    };
    text(m_incomingServerEdit, incomingHost);
    port(m_incomingPortSpinBox, incomingPort);
    security(m_incomingSecurityComboBox);
    text(m_incomingUsernameEdit, username);
    text(m_incomingPasswordEdit, password);
    text(m_outgoingServerEdit, outgoingHost);
    port(m_outgoingPortSpinBox, outgoingPort);
    security(m_outgoingSecurityComboBox);
    text(m_outgoingUsernameEdit, username);
    text(m_outgoingPasswordEdit, password);
    // New servers are untested; a page that kept every value keeps its test.
    if (changed || !keepEdited) {
        m_checkedConnection = false;
    }
}

// sender() is the edited widget only when a signal calls this slot. A direct call has no sender,
// so it records no widget but still marks the page changed and tells the listeners.
void ServerSettingsForm::setChangedStatus()
{
    if (auto* widget = qobject_cast<QWidget*>(sender())) {
        clearHighlightWidget(widget);
        m_edited.insert(widget);
    }
    m_checkedConnection = false;
    setProperty(kPropertyIsChanged, true);
    emit inputDataChanged(pageProfileId(this), pageWidgetId(this));
}

// Colours the text as the user types and does nothing more: the colour is a hint, and a red name
// does not stop the test or the saving. "mail.example.com" turns black with its last letter, while
// "mail." on the way there is red.
void ServerSettingsForm::validateServerName()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit) {
        return;
    }
    const bool valid = acceptable(regexHostname, edit->text()) || acceptable(regexIp, edit->text());
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, valid ? Qt::black : Qt::red);
    edit->setPalette(palette);
}

void ServerSettingsForm::onCheckConnectionBtnClicked()
{
    if (validateFilledData()) {
        checkConnection();
    }
}

// Does not look for empty fields itself; the button's slot does that first, and other callers have
// to do the same. The values are copied into two objects, so the test gets what the page showed at
// this moment.
void ServerSettingsForm::checkConnection()
{
    ConnectionSettings incoming;
    ConnectionSettings outgoing;
    readInConnectionSettingsFromUi(&incoming);
    readOutConnectionSettingsFromUi(&outgoing);
    // The test always speaks POP3, whatever the type box returns.
    incoming.setProtocol(ConnectionSettings::Pop3);
    if (m_test->start(incoming, outgoing)) {
        // Set when the test starts, not when it passes; a cancelled test clears it again, and so
        // does any later edit.
        m_checkedConnection = true;
    }
}

bool ServerSettingsForm::isTestRunning() const
{
    return m_test->isRunning();
}

// The error code stays unnamed because the message comes from the test object, which knows the
// failure in words. The direction tells the listener which of the two servers failed.
void ServerSettingsForm::onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError)
{
    emit connectionError(ConnectionDirection(direction), m_test->failureText());
}

// The incoming server's user name; the outgoing one may differ and is available through
// readFromUi.
QString ServerSettingsForm::username() const
{
    return m_incomingUsernameEdit->text();
}
