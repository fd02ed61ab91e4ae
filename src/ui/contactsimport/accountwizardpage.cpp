/*
 * Lets the user choose where contacts are imported from and, for a CSV file, reads them as the
 * page is left. The radio buttons decide which inputs are enabled, what validatePage has to check
 * and which page follows. A parsed file leaves the page as heap-allocated contacts in the
 * contactsReceived signal. The provider choice is handed on through the wizard field account_index
 * instead, with nothing read here.
 */
#include "ui/contactsimport/accountwizardpage.h"

#include "contactsimport/csvcontactsapi.h"
#include "database/contact.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>

namespace {
Log::Logger l("ContactsImporter");

void warn(QWidget* parent, const QString& text)
{
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

AccountWizardPage::AccountWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_mailProviderRadioBtn(new QRadioButton(tr("Select Mail Provider"), this))
    , m_mailProviderComboBox(new QComboBox(this))
    , m_csvRadioBtn(new QRadioButton(tr("Import from CSV file"), this))
    , m_browsePushBtn(new QPushButton(tr("Browse"), this))
    , m_csvPathLineEdit(new QLineEdit(this))
    , m_progressBar(new QProgressBar(this))
    , m_buttonGroup(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("accountWizardPage"));
    setTitle(tr("Import Contacts"));
    setSubTitle(tr("This wizard will guide you through importing contacts from your Gmail and Yahoo mail accounts, "
                   "also you can import contacts from csv file"));
    resize(525, 365);
    m_mailProviderRadioBtn->setObjectName(QStringLiteral("mailProviderRadioBtn"));
    m_mailProviderComboBox->setObjectName(QStringLiteral("mailProviderComboBox"));
    m_csvRadioBtn->setObjectName(QStringLiteral("csvRadioBtn"));
    m_browsePushBtn->setObjectName(QStringLiteral("browsePushBtn"));
    m_csvPathLineEdit->setObjectName(QStringLiteral("csvPathLineEdit"));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_mailProviderRadioBtn->setChecked(true);
    m_mailProviderComboBox->addItems({ QStringLiteral("Gmail"), QStringLiteral("Yahoo") });
    // A range of 0 to 0 makes the bar a busy indicator, as the length of the parse is not known.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(-1);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    m_buttonGroup->addButton(m_mailProviderRadioBtn);
    m_buttonGroup->addButton(m_csvRadioBtn);
    m_buttonGroup->setExclusive(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_mailProviderRadioBtn, 0, 0);
    grid->addWidget(m_mailProviderComboBox, 0, 1);
    grid->addWidget(m_csvRadioBtn, 1, 0);
    auto* pathRow = new QHBoxLayout;
    pathRow->setObjectName(QStringLiteral("horizontalLayout"));
    pathRow->addWidget(m_browsePushBtn);
    pathRow->addWidget(m_csvPathLineEdit);
    grid->addLayout(pathRow, 3, 0, 1, 2);
    grid->addWidget(m_progressBar, 4, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0, 1, 2);

    // Other pages read the choice by position: Gmail is 0 and Yahoo is 1, so the order of the
    // items above matters.
    registerField(QStringLiteral("account_index"), m_mailProviderComboBox, "currentIndex");
    connect(m_buttonGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
        &AccountWizardPage::importSourceChanged);
    connect(m_browsePushBtn, &QPushButton::clicked, this, &AccountWizardPage::selectCsvFile);
    // setChecked above does not emit buttonClicked, so the first enabled state is set by calling
    // the slot directly.
    importSourceChanged(m_mailProviderRadioBtn);
}

// Enables the inputs of the chosen source only. Going back to the provider also clears the path,
// so a later switch to CSV starts with an empty one.
void AccountWizardPage::importSourceChanged(QAbstractButton* radioButton)
{
    if (radioButton == m_mailProviderRadioBtn) {
        m_csvPathLineEdit->clear();
        m_browsePushBtn->setEnabled(false);
        m_csvPathLineEdit->setEnabled(false);
        m_mailProviderComboBox->setEnabled(true);
    } else if (radioButton == m_csvRadioBtn) {
        m_browsePushBtn->setEnabled(true);
        m_csvPathLineEdit->setEnabled(true);
        m_mailProviderComboBox->setEnabled(false);
    }
}

void AccountWizardPage::selectCsvFile()
{
    const QString path = DialogSeam::getOpenFileName(this, tr("Select CSV file"), QString(), tr("CSV File (*.csv)"));
    // A cancelled dialog gives an empty path, and the one entered before is kept.
    if (!path.isEmpty()) {
        m_csvPathLineEdit->setText(path);
    }
}

// Called by the wizard on Next; false keeps the page open. The provider choice passes at once,
// while a CSV file must exist and parse first.
bool AccountWizardPage::validatePage()
{
    if (m_mailProviderRadioBtn->isChecked()) {
        return true;
    }
    const QString path = m_csvPathLineEdit->text();
    // Refuses an empty path and a directory as well as a missing file. The user can correct the
    // path and try again.
    if (!QFileInfo(path).isFile()) {
        warn(this, tr("Such csv file doesn't exists. Please, check csv file path."));
        return false;
    }
    m_progressBar->show();
    QList<Contact*> contacts;
    bool hasContactsWithoutEmail = false;
    CsvContactsApi reader;
    // The list belongs to this method until it is emitted, so whatever was parsed before a failure
    // is freed here.
    if (!reader.parseCsvFile(path, &contacts, &hasContactsWithoutEmail)) {
        qDeleteAll(contacts);
        m_progressBar->hide();
        l.error(this) << "virtual bool AccountWizardPage::validatePage()" << "Failed parsing CSV file";
        warn(this, tr("Failed to parse CSV file. Please, try later."));
        // Unlike a wrong path, a failed parse ends the whole wizard.
        wizard()->reject();
        return false;
    }
    if (hasContactsWithoutEmail) {
        warn(this,
            tr("You have contact(s) without email address. They will be ignored and will not be added to Address book"));
    }
    // Emitted before true is returned, so a directly connected receiver has the contacts before
    // the wizard moves on. From here the list must not be used or freed.
    emit contactsReceived(contacts);
    l.debug(this) << "contacts received";
    m_progressBar->hide();
    return true;
}

// The numbers are page ids and must match those the wizard gives its pages: 1 follows the provider
// choice, 2 the CSV choice.
int AccountWizardPage::nextId() const
{
    return m_mailProviderRadioBtn->isChecked() ? 1 : 2;
}
