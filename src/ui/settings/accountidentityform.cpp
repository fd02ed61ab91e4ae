/*
 * Lets the user view and edit an account's identity, and checks it. The constructor has setupUi
 * create the widgets before it connects them, as the connections need the field pointers. Stored
 * data comes in through fillUi, which looks up the page's profile and hands it to fillUiByProfile;
 * readFromUi takes the fields out again, with m_profile carrying the id from one to the other.
 * User edits pass through setChangedStatus, which marks the page as changed and tells listeners,
 * while validateEmail judges the address both during typing and within validateFilledData.
 */
#include "ui/settings/accountidentityform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/settings/settingsform.h"
#include "utils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QVBoxLayout>

static Log::Logger l("AccountIdentityForm");

namespace {
// Shared by the validator installed on the field and by validateEmail, so that typing and the
// final check follow one rule.
QRegExp emailPattern()
{
    return QRegExp(QLatin1String(regexEmail), Qt::CaseSensitive);
}

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QLabel* fieldLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(63);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}
} // namespace

AccountIdentityForm::AccountIdentityForm(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
    // Giving the form focus puts the cursor in the account name, which the wizard relies on when
    // it opens.
    setFocusProxy(m_nameEdit);
    // A line edit does not own its validator, so the edit is made its parent to have it freed. The
    // validator refuses keystrokes that can no longer lead to a match but lets unfinished
    // addresses stand, so validateEmail is still needed.
    m_emailEdit->setValidator(new QRegExpValidator(emailPattern(), m_emailEdit));
    setProperty(kPropertyIsChanged, false);
    // textEdited fires for typing but not for setText, so filling the form from a profile does not
    // mark it as changed.
    for (QLineEdit* edit : { m_nameEdit, m_firstNameEdit, m_lastNameEdit, m_emailEdit, m_passwordLineEdit }) {
        qzconnect(edit, SIGNAL(textEdited(QString)), this, SLOT(setChangedStatus()));
    }
    qzconnect(m_emailEdit, SIGNAL(textEdited(QString)), this, SLOT(validateEmail()));
    connect(m_autoConfigureCheckBox, &QCheckBox::stateChanged, this, &AccountIdentityForm::autoConfigureStateChanged);
    connect(m_showPasswordCheckBox, &QCheckBox::stateChanged, this, &AccountIdentityForm::onShowPassword);
    qzconnect(Manager::instance(), SIGNAL(renameProfile(Profile)), this, SLOT(fillUiByProfile(Profile)));
}

void AccountIdentityForm::setupUi()
{
    setObjectName(QStringLiteral("AccountIdentityForm"));
    setWindowTitle(tr("Form"));
    resize(462, 461);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* heading = new QLabel(tr("Account Identity"), this);
    heading->setObjectName(QStringLiteral("label_9"));
    setFontSizeForWidget(heading, FontSize12);
    layout->addWidget(heading);
    layout->addSpacing(30);

    auto* nameRow = new QHBoxLayout;
    nameRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto* nameLabel = new QLabel(tr("Account Name:"), this);
    nameLabel->setObjectName(QStringLiteral("label_10"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameEdit = lineEdit(this, "nameEdit");
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_nameEdit);
    nameRow->addSpacing(10);
    layout->addLayout(nameRow);
    layout->addSpacing(20);

    auto* group = new QGroupBox(tr("Account Identity"), this);
    group->setObjectName(QStringLiteral("groupBox_2"));
    auto* grid = new QGridLayout(group);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_firstNameEdit = lineEdit(group, "firstNameEdit");
    m_lastNameEdit = lineEdit(group, "lastNameEdit");
    m_emailEdit = lineEdit(group, "emailEdit");
    m_passwordLineEdit = lineEdit(group, "passwordLineEdit");
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    m_passwordLabel = fieldLabel(tr("Password:"), group, "passwordLabel");
    grid->addWidget(fieldLabel(tr("First Name:"), group, "label_11"), 0, 0);
    grid->addWidget(m_firstNameEdit, 0, 1);
    grid->addWidget(fieldLabel(tr("Last Name:"), group, "label_13"), 1, 0);
    grid->addWidget(m_lastNameEdit, 1, 1);
    grid->addWidget(fieldLabel(tr("Email:"), group, "label_12"), 2, 0);
    grid->addWidget(m_emailEdit, 2, 1);
    grid->addWidget(m_passwordLabel, 3, 0);
    grid->addWidget(m_passwordLineEdit, 3, 1);
    m_showPasswordCheckBox = new QCheckBox(tr("Show password"), group);
    m_showPasswordCheckBox->setObjectName(QStringLiteral("showPasswordCheckBox"));
    grid->addWidget(m_showPasswordCheckBox, 4, 1);
    layout->addWidget(group);

    m_autoConfigureCheckBox = new QCheckBox(tr("Configure Automatically"), this);
    m_autoConfigureCheckBox->setObjectName(QStringLiteral("autoConfigureCheckBox"));
    // Checked before the constructor connects stateChanged, so no signal goes out; the wizard
    // reads the starting state through isConfigureAutomatically.
    m_autoConfigureCheckBox->setChecked(true);
    layout->addWidget(m_autoConfigureCheckBox);
    layout->addStretch();

    // Each call places its second widget right after its first, so the pairs have to be set in
    // this sequence to form one chain.
    setTabOrder(m_nameEdit, m_firstNameEdit);
    setTabOrder(m_firstNameEdit, m_lastNameEdit);
    setTabOrder(m_lastNameEdit, m_emailEdit);
    setTabOrder(m_emailEdit, m_passwordLineEdit);
    setTabOrder(m_passwordLineEdit, m_showPasswordCheckBox);
    setTabOrder(m_showPasswordCheckBox, m_autoConfigureCheckBox);
}

void AccountIdentityForm::fillUi()
{
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->activeProfilesList(&ok);
    // On failure the fields keep what they show; an id that is missing from the active profiles
    // has the same effect, without a log entry.
    if (!ok) {
        l.error(this) << "Can't retrieve profiles from Manager";
        return;
    }
    for (const Profile& profile : profiles) {
        if (profile.id() == pageProfileId(this)) {
            fillUiByProfile(profile);
            return;
        }
    }
}

void AccountIdentityForm::fillUiByProfile(const Profile& profile)
{
    // Only the page of this account; a page without an account (the wizard's) is never refilled.
    if (profile.id() != pageProfileId(this)) {
        return;
    }
    // Kept so that readFromUi can return the id, which no field shows.
    m_profile = profile;
    m_nameEdit->setText(profile.name());
    m_firstNameEdit->setText(profile.firstName());
    m_lastNameEdit->setText(profile.lastName());
    m_emailEdit->setText(profile.email());
    const QList<ConnectionSettings> servers = Manager::instance()->connectionSettingsList(profile.id());
    // The password comes from the first server entry, not from the profile. With no entries the
    // field is left alone, since first() must not be called on an empty list.
    if (!servers.isEmpty()) {
        m_passwordLineEdit->setText(servers.first().password());
    }
    // The account name stays editable for these accounts; the holder's names, address and password
    // are locked.
    if (profile.isBrevantMail()) {
        for (QWidget* field : std::initializer_list<QWidget*> {
                 m_firstNameEdit, m_lastNameEdit, m_emailEdit, m_passwordLineEdit, m_showPasswordCheckBox }) {
            field->setEnabled(false);
        }
    }
    // Hiding the password field does not empty it: password() and validateFilledData go on reading
    // its text.
    for (QWidget* field : std::initializer_list<QWidget*> {
             m_autoConfigureCheckBox, m_passwordLineEdit, m_passwordLabel, m_showPasswordCheckBox }) {
        field->setVisible(false);
    }
}

// The password is not written to the profile; callers fetch it with password(). The id is that of
// the profile last held in m_profile, and members of the caller's profile that are not set here
// keep their values.
void AccountIdentityForm::readFromUi(Profile* profile)
{
    profile->setId(m_profile.id());
    profile->setName(m_nameEdit->text());
    profile->setFirstName(m_firstNameEdit->text());
    profile->setLastName(m_lastNameEdit->text());
    profile->setEmail(m_emailEdit->text());
    profile->setBrevantMail(false);
    profile->setActiveProfile(true);
    m_profile = *profile;
}

// Runs every check instead of stopping at the first failure, so all bad fields are marked at once.
// With the first name and the password empty, both are highlighted, the focus goes to the first
// name and the result is false.
bool AccountIdentityForm::validateFilledData()
{
    bool result = true;
    QWidget* firstBad = nullptr;
    const auto fail = [&result, &firstBad](QWidget* field, bool mark) {
        if (mark) {
            highlightWidget(field);
        }
        if (!firstBad) {
            firstBad = field;
        }
        result = false;
    };
    for (QLineEdit* edit : { m_nameEdit, m_firstNameEdit, m_lastNameEdit, m_emailEdit }) {
        if (edit->text().isEmpty()) {
            fail(edit, true);
        }
    }
    // No highlight is asked for, because validateEmail has already coloured the text. If an empty
    // address fails here a second time nothing changes: result is already false and firstBad is
    // already set.
    if (!validateEmail()) {
        fail(m_emailEdit, false);
    }
    if (m_passwordLineEdit->text().isEmpty()) {
        fail(m_passwordLineEdit, true);
    }
    if (firstBad) {
        firstBad->setFocus();
    }
    return result;
}

// The pattern must match the whole text. A merely unfinished address counts as not acceptable, so
// the text is red until the address is complete. As a slot only the colouring matters;
// validateFilledData uses the returned value.
bool AccountIdentityForm::validateEmail()
{
    QRegExpValidator validator(emailPattern());
    QString text = m_emailEdit->text();
    int position = 0;
    const bool acceptable = validator.validate(text, position) == QValidator::Acceptable;
    QPalette palette = m_emailEdit->palette();
    palette.setColor(QPalette::Text, acceptable ? Qt::black : Qt::red);
    m_emailEdit->setPalette(palette);
    return acceptable;
}

void AccountIdentityForm::setChangedStatus()
{
    // sender() is the edited field when a signal led here and null on a direct call, which then
    // skips only the highlight.
    if (auto* widget = qobject_cast<QWidget*>(sender())) {
        clearHighlightWidget(widget);
    }
    setProperty(kPropertyIsChanged, true);
    emit inputDataChanged(pageProfileId(this), pageWidgetId(this));
}

void AccountIdentityForm::onShowPassword(int state)
{
    m_passwordLineEdit->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}

bool AccountIdentityForm::isConfigureAutomatically() const
{
    return m_autoConfigureCheckBox->isChecked();
}

QString AccountIdentityForm::email() const
{
    return m_emailEdit->text();
}

QString AccountIdentityForm::password() const
{
    return m_passwordLineEdit->text();
}

// The first "@" decides: for "ann@b@c" at is 3 and left(3) gives "ann". A text that starts with
// "@" gives an empty name.
QString AccountIdentityForm::username() const
{
    const QString text = m_emailEdit->text();
    const int at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.left(at);
}

// Skips the "@" itself: for "ann@b@c" at is 3 and mid(4) gives "b@c". The wizard picks the
// suggested servers by this value.
QString AccountIdentityForm::domain() const
{
    const QString text = m_emailEdit->text();
    const int at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.mid(at + 1);
}
