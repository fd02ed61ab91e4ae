/*
 * Stores the imported contacts in an address book, either a listed one or a new one named by the
 * typed text. The contacts arrive through processImportContacts and belong to this page until they
 * are saved or replaced, or the page is destroyed. The list of books is filled each time the page
 * is initialized. On Finish the book's id is settled first, then written into each contact, and
 * then all are stored in one call.
 */
#include "ui/contactsimport/addressbookwizardpage.h"

#include "database/addressbook.h"
#include "database/contact.h"
#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

namespace {
Log::Logger l("ContactsImporter");

void warn(QWidget* parent, const QString& text)
{
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

AddressBookWizardPage::AddressBookWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_label(new QLabel(tr("Select Address Book"), this))
    , m_comboBox(new QComboBox(this))
{
    setObjectName(QStringLiteral("addressBookWizardPage"));
    setTitle(tr("Save Contacts to Address Book"));
    setSubTitle(tr("From the drop down box, select the address book for the contacts you want to import into your "
                   "BrevantMail account and then click Finish below."));
    resize(400, 300);
    m_label->setObjectName(QStringLiteral("label"));
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setEditable(true);
    // Enter does not add typed text to the list, so targetBookId can still tell a new name from a
    // listed one.
    m_comboBox->setInsertPolicy(QComboBox::NoInsert);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_comboBox, 0, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0, 1, 2);
    // Makes the wizard ask isComplete again at each change of the text, which enables or disables
    // Finish.
    connect(m_comboBox, &QComboBox::editTextChanged, this, &AddressBookWizardPage::completeChanged);
}

AddressBookWizardPage::~AddressBookWizardPage()
{
    qDeleteAll(m_contacts);
}

void AddressBookWizardPage::processImportContacts(QList<Contact*> contacts)
{
    qDeleteAll(m_contacts);
    m_contacts = contacts;
}

void AddressBookWizardPage::initializePage()
{
    m_comboBox->clear();
    const QList<AddressBook> books = Manager::instance()->addressBookList();
    for (const AddressBook& book : books) {
        // Collected books are not offered as a target. The id goes along as item data, for
        // targetBookId to read.
        if (!book.isCollected()) {
            m_comboBox->addItem(book.name(), book.id());
        }
    }
    if (m_comboBox->count() > 0) {
        m_comboBox->setCurrentIndex(0);
    }
}

bool AddressBookWizardPage::isComplete() const
{
    return !m_comboBox->currentText().isEmpty();
}

int AddressBookWizardPage::targetBookId()
{
    const int index = m_comboBox->currentIndex();
    const QString name = m_comboBox->currentText();
    // Typing leaves the current index where it was, so the index alone proves nothing. With
    // "Friends" chosen and then edited to "Friends 2", the index still points to "Friends", the
    // texts differ and a new book is made.
    if (index >= 0 && m_comboBox->itemText(index) == name) {
        return m_comboBox->itemData(index, Qt::UserRole).toInt();
    }
    l.debug(this) << "create new address book";
    AddressBook book;
    book.setName(name);
    book.setCollected(false);
    if (!Manager::instance()->addAddressBook(&book)) {
        l.debug(this) << "cannot create new address book";
        return 0;
    }
    // Listed from now on, so that Finish again uses it rather than making it twice.
    m_comboBox->addItem(book.name(), book.id());
    m_comboBox->setCurrentIndex(m_comboBox->count() - 1);
    return book.id();
}

bool AddressBookWizardPage::validatePage()
{
    const int bookId = targetBookId();
    if (bookId <= 0) {
        // No contact may go to a book that does not exist.
        warn(this, tr("The address book \"%1\" cannot be created. Please, choose another name.")
                       .arg(m_comboBox->currentText()));
        return false;
    }
    l.debug(this) << "address book id: " << bookId;
    l.debug(this) << "contacts count: " << m_contacts.size();
    // Set anew at each attempt, so after a failed save another book can be chosen.
    for (Contact* contact : qAsConst(m_contacts)) {
        contact->setAddressBookId(bookId);
    }
    // On failure the contacts are kept, and Finish can be pressed again with the same list.
    if (!Manager::instance()->addContacts(m_contacts)) {
        warn(this, tr("Failed to save the contacts. Please, try later."));
        return false;
    }
    l.debug(this) << "successfully add contacts: group " << m_comboBox->currentText() << ", count "
                  << m_contacts.size();
    qDeleteAll(m_contacts);
    // Without this the destructor would delete the same contacts a second time.
    m_contacts.clear();
    return true;
}
