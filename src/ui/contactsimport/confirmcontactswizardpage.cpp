/*
 * Shows the contacts as rows with a check box and passes on those left ticked. The rows hold all
 * the data as text: incoming contacts are deleted once shown, and new ones are built from the
 * ticked rows when the page is left. The helpers in ContactsImporter take any tree with this
 * column layout. The wizard lets the user go on only while at least one row is ticked.
 */
#include "ui/contactsimport/confirmcontactswizardpage.h"

#include "database/contact.h"
#include "ui/contactsimport/checkcolumn.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSpacerItem>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// The order is that of the header labels set in the constructor, and the helpers address the cells
// by it.
enum Column { EmailColumn = 0, FirstNameColumn, LastNameColumn, CheckColumn };

// Joins the addresses in addContact and splits them again in checkedContacts, so both must use the
// same text.
const QString kSeparator = QStringLiteral(", ");
} // namespace

namespace ContactsImporter {

// Adds a row with copies of the contact's texts. The contact itself is not kept, so the caller may
// delete it afterwards.
void addContact(QTreeWidget* tree, Contact* contact, Qt::CheckState state)
{
    QStringList emails { contact->emailHome() };
    if (contact->hasEmailWork()) {
        emails << contact->emailWork();
    }
    if (contact->hasEmailOther()) {
        emails << contact->emailOther();
    }
    auto* item = new QTreeWidgetItem(tree);
    item->setText(EmailColumn, emails.join(kSeparator));
    item->setText(FirstNameColumn, contact->firstName());
    item->setText(LastNameColumn, contact->lastName());
    item->setCheckState(CheckColumn, state);
}

void selectAllContacts(QTreeWidget* tree)
{
    setAllRowsChecked(tree, CheckColumn, Qt::Checked);
}

void clearAllContacts(QTreeWidget* tree)
{
    setAllRowsChecked(tree, CheckColumn, Qt::Unchecked);
}

// Makes a new contact for each ticked row; the caller owns them, and a second call makes a second
// set.
QList<Contact*> checkedContacts(QTreeWidget* tree)
{
    QList<Contact*> contacts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->checkState(CheckColumn) != Qt::Checked) {
            continue;
        }
        // Addresses are assigned by position after empty parts are dropped. "h, w" gives home h
        // and work w; an empty home with work w was joined as ", w" and comes back with w as home.
        const QStringList emails = item->text(EmailColumn).split(kSeparator, Qt::SkipEmptyParts);
        auto* contact = new Contact;
        contact->setEmailHome(emails.value(0));
        // value() gives an empty string past the end, so a row with one address needs no test of
        // the count.
        contact->setEmailWork(emails.value(1));
        contact->setEmailOther(emails.value(2));
        contact->setFirstName(item->text(FirstNameColumn));
        contact->setLastName(item->text(LastNameColumn));
        contacts.append(contact);
    }
    return contacts;
}

} // namespace ContactsImporter

ConfirmContactsWizardPage::ConfirmContactsWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_selectAllBtn(new QToolButton(this))
    , m_clearAllBtn(new QToolButton(this))
    , m_contactsTreeWidget(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("confirmContactsWizardPage"));
    setTitle(tr("Import Contacts"));
    setSubTitle(tr("Confirm the contacts you want to import into BrevantMailClient"));
    resize(587, 394);
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_selectAllBtn->setText(tr("Select All"));
    m_clearAllBtn->setObjectName(QStringLiteral("clearAllBtn"));
    m_clearAllBtn->setText(tr("Clear All"));
    m_contactsTreeWidget->setObjectName(QStringLiteral("contactsTreeWidget"));
    m_contactsTreeWidget->setRootIsDecorated(false);
    m_contactsTreeWidget->setColumnCount(4);
    m_contactsTreeWidget->setHeaderLabels({ tr("Email"), tr("First Name"), tr("Last Name"), tr("Import Contact") });
    QHeaderView* header = m_contactsTreeWidget->header();
    // Otherwise the check box column, being the last, would take the spare width meant for the
    // other three.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(EmailColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FirstNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(LastNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(CheckColumn, QHeaderView::ResizeToContents);

    auto* grid = new QGridLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_selectAllBtn);
    buttons->addWidget(m_clearAllBtn);
    grid->addLayout(buttons, 0, 0);
    grid->addWidget(m_contactsTreeWidget, 1, 0);

    connect(m_selectAllBtn, &QToolButton::clicked, this, &ConfirmContactsWizardPage::selectAllContacts);
    connect(m_clearAllBtn, &QToolButton::clicked, this, &ConfirmContactsWizardPage::clearAllContacts);
    // A click may have changed a check box, so the wizard asks isComplete again. Ticks set by code
    // emit no clicked signal, which is why the two slots below emit completeChanged themselves.
    connect(m_contactsTreeWidget, &QTreeWidget::clicked, this, &ConfirmContactsWizardPage::completeChanged);
}

ConfirmContactsWizardPage::~ConfirmContactsWizardPage() = default;

// Takes the contacts over and deletes each one after its row is made. Earlier rows are cleared
// first, so a second import replaces the first, and every new row starts ticked.
void ConfirmContactsWizardPage::processContacts(QList<Contact*> contacts)
{
    m_contactsTreeWidget->clear();
    for (Contact* contact : contacts) {
        ContactsImporter::addContact(m_contactsTreeWidget, contact, Qt::Checked);
        delete contact;
    }
}

void ConfirmContactsWizardPage::selectAllContacts()
{
    // The qualified name is needed: within the class the bare one would find this slot, which
    // takes no tree.
    ContactsImporter::selectAllContacts(m_contactsTreeWidget);
    emit completeChanged();
}

void ConfirmContactsWizardPage::clearAllContacts()
{
    ContactsImporter::clearAllContacts(m_contactsTreeWidget);
    emit completeChanged();
}

// Called by the wizard on Back. The rows stay, but all are ticked again, so choices made before
// are not kept.
void ConfirmContactsWizardPage::cleanupPage()
{
    m_contactsTreeWidget->scrollToTop();
    ContactsImporter::selectAllContacts(m_contactsTreeWidget);
}

bool ConfirmContactsWizardPage::isComplete() const
{
    // Only whether any row is ticked: the records are made when the page is left.
    for (int i = 0; i < m_contactsTreeWidget->topLevelItemCount(); ++i) {
        // Partly ticked would not count, here or in checkedContacts, so the two agree on what is
        // chosen.
        if (m_contactsTreeWidget->topLevelItem(i)->checkState(CheckColumn) == Qt::Checked) {
            return true;
        }
    }
    return false;
}

bool ConfirmContactsWizardPage::validatePage()
{
    // The new contacts go out with the signal and are not freed here: whoever receives them has to
    // take them over.
    emit importContacts(ContactsImporter::checkedContacts(m_contactsTreeWidget));
    return true;
}
