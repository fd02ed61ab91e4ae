/*
 * Edits a contact group as a name and a list of addresses held in an item model. Each row carries
 * a contact id, where 0 stands for an address with no known contact yet; such contacts are created
 * only when OK is pressed. The caller picks the mode after construction, with setAddressBookId for
 * a new group or setAddressGroupId for a stored one. OK then checks the name, turns rows into ids
 * and saves, and the dialog closes only if all of that worked.
 */
#include "ui/addressbook/grouppropertiesdialog.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/popupclickthrough.h"
#include "ui/common/storefailure.h"
#include "utils.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegExpValidator>
#include <QStandardItemModel>
#include <QVBoxLayout>

static Log::Logger l("GroupPropertiesDialog");

GroupPropertiesDialog::GroupPropertiesDialog(QWidget* parent)
    : QDialog(parent)
    , m_model(new QStandardItemModel(this))
    , m_groupNameEdit(new QLineEdit(this))
    , m_addressEdit(new QLineEdit(this))
    , m_addButton(new QPushButton(tr("Add"), this))
    , m_addressListView(new QListView(this))
    , m_deleteAddressButton(new QPushButton(tr("Delete"), this))
    , m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Group Properties"));
    resize(359, 392);
    m_groupNameEdit->setObjectName(QStringLiteral("groupNameEdit"));
    m_addressEdit->setObjectName(QStringLiteral("addressEdit"));
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addressListView->setObjectName(QStringLiteral("addressListView"));
    m_deleteAddressButton->setObjectName(QStringLiteral("deleteAddressButton"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Group Name:"), this));
    nameRow->addWidget(m_groupNameEdit);
    auto* addRow = new QHBoxLayout;
    m_addressEdit->setPlaceholderText(tr("Write new address here..."));
    // The validator refuses keystrokes that can no longer lead to a match, and it also supplies
    // the hasAcceptableInput result that controls the Add button.
    m_addressEdit->setValidator(new QRegExpValidator(QRegExp(QLatin1String(regexEmail)), m_addressEdit));
    addRow->addWidget(m_addressEdit);
    addRow->addWidget(m_addButton);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addStretch();
    deleteRow->addWidget(m_deleteAddressButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(addRow);
    layout->addWidget(m_addressListView);
    layout->addLayout(deleteRow);
    layout->addWidget(m_buttonBox);
    setTabOrder(m_groupNameEdit, m_addressEdit);
    setTabOrder(m_addressEdit, m_addButton);
    setTabOrder(m_addButton, m_addressListView);

    m_addButton->setEnabled(false);
    // As the default button, Add gets the Enter key from the line edits, so finishing an address
    // this way adds it instead of saving the group.
    m_addButton->setDefault(true);
    m_deleteAddressButton->setEnabled(false);
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_addressListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAddressCompleter();
    m_addressListView->setModel(m_model);

    // Must follow setModel: the view creates its selection model there, and a connection made
    // earlier would miss it.
    connect(m_addressListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &GroupPropertiesDialog::onAddressSelectionChanged);
    // textEdited reports only changes made by the user, so a name set by code does not pass
    // through this slot.
    connect(m_groupNameEdit, &QLineEdit::textEdited, this, &GroupPropertiesDialog::onGroupNameEdited);
    // textChanged is used here so that picking a suggestion and clearing the field update the Add
    // button too.
    connect(m_addressEdit, &QLineEdit::textChanged, this, &GroupPropertiesDialog::onNewAddressEdited);
    connect(m_addButton, &QPushButton::clicked, this, &GroupPropertiesDialog::onAddButtonClicked);
    connect(m_deleteAddressButton, &QPushButton::clicked, this, &GroupPropertiesDialog::onDeleteAddressClicked);
    // OK goes to a slot of this class rather than straight to accept, which lets the dialog stay
    // open when the name is taken or saving fails.
    connect(m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
        &GroupPropertiesDialog::onOkButtonClicked);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void GroupPropertiesDialog::setAddressBookId(int id)
{
    m_addressBookId = id;
}

// Switches the dialog to editing a stored group. The members are appended to the list without
// clearing it, so this is meant to be called once, on a fresh dialog.
void GroupPropertiesDialog::setAddressGroupId(int id)
{
    m_groupId = id;
    bool ok = false;
    const AddressGroup group = Manager::instance()->addressGroup(id, &ok);
    if (!ok) {
        l.error(this) << "Can't read Address Group from DB. group id:" << id;
        return;
    }
    // The group's own book replaces one set earlier; contacts created on OK go into it.
    m_addressBookId = group.addressBookId();
    m_groupNameEdit->setText(group.name());
    fillAddressList(group.contactIdList());
    // Setting the name from code does not emit textEdited, so OK has to be enabled by hand.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

// Offers the home addresses of the stored contacts, as read at this moment; contacts added later
// do not appear among the suggestions.
void GroupPropertiesDialog::setAddressCompleter()
{
    QStringList addresses;
    for (const Contact& contact : Manager::instance()->contactsList()) {
        addresses << contact.emailHome();
    }
    auto* completer = new QCompleter(addresses, m_addressEdit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_addressEdit->setCompleter(completer);
    // A click on Add (or anywhere) while the suggestions show lands there: the address the user
    // just picked or typed is added at once.
    PopupClickThrough::install(completer->popup());
}

void GroupPropertiesDialog::fillAddressList(const QList<int>& ids)
{
    for (int id : ids) {
        addContactToList(id);
    }
}

// Turns a stored member id into a row that shows the home e-mail and keeps the id for saving.
void GroupPropertiesDialog::addContactToList(int contactId)
{
    bool ok = false;
    const Contact contact = Manager::instance()->contact(contactId, &ok);
    if (!ok) {
        l.error(this) << "Failed to read contact from DB. contactId:" << contactId;
        return;
    }
    // A member deleted since the group was saved is dropped here, and so from the group on OK.
    if (!contact.isValid()) {
        return;
    }
    auto* item = new QStandardItem(contact.emailHome());
    item->setData(contact.id(), ContactIdRole);
    m_model->appendRow(item);
}

void GroupPropertiesDialog::onGroupNameEdited(const QString& text)
{
    // Only the name matters here: a group without members can be saved.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}

void GroupPropertiesDialog::onNewAddressEdited(const QString&)
{
    m_addButton->setEnabled(m_addressEdit->hasAcceptableInput());
}

// Adds the typed address as a row, linked to its contact if one is found. Nothing is written to
// the store yet, so Cancel leaves no trace of it.
void GroupPropertiesDialog::onAddButtonClicked()
{
    const QString address = m_addressEdit->text();
    if (m_model->findItems(address, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        auto* item = new QStandardItem(address);
        bool ok = false;
        const Contact contact = Manager::instance()->contact(address, &ok);
        // A failed lookup is treated like an unknown address: both store 0, which makes
        // collectMemberIds try to create the contact.
        item->setData(ok && contact.isValid() ? contact.id() : 0, ContactIdRole);
        m_model->appendRow(item);
    }
    // Clearing fires textChanged, which disables Add until another complete address is typed.
    m_addressEdit->clear();
}

// Takes the current row out of the list only; the contact itself stays in the store, and the group
// changes on OK.
void GroupPropertiesDialog::onDeleteAddressClicked()
{
    const QModelIndex current = m_addressListView->currentIndex();
    if (current.isValid()) {
        m_model->removeRow(current.row());
    }
}

void GroupPropertiesDialog::onAddressSelectionChanged()
{
    m_deleteAddressButton->setEnabled(m_addressListView->currentIndex().isValid());
}

// Stores a contact that has just a book and a home e-mail. Returns its id, read after the store
// call has had the record by pointer, or 0 on failure, the same value that marks a row without a
// contact.
int GroupPropertiesDialog::addContactToDb(const QString& email, int addressBookId)
{
    Contact contact;
    contact.setAddressBookId(addressBookId);
    contact.setEmailHome(email);
    if (!Manager::instance()->addContact(&contact)) {
        l.error(this) << "Failed to add new contact to DB. email:" << email;
        return 0;
    }
    return contact.id();
}

// Fills ids in row order and creates missing contacts on the way. With row ids 7, 0 and 12 and a
// new contact 31, the result is 7, 31, 12. If the creation fails, the list holds 7 and 12 and the
// return value is false, so the caller must not save it.
bool GroupPropertiesDialog::collectMemberIds(QList<int>* ids)
{
    bool complete = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row);
        int id = item->data(ContactIdRole).toInt();
        if (id == 0) {
            id = addContactToDb(item->text(), m_addressBookId);
            // Remembered, so that saving again does not try to create the contact twice.
            item->setData(id, ContactIdRole);
        }
        if (id == 0) {
            complete = false;
            // The loop goes on after a failure, so the remaining new addresses are still created
            // and a retry has less to do.
            continue;
        }
        ids->append(id);
    }
    return complete;
}

void GroupPropertiesDialog::onOkButtonClicked()
{
    const QString name = m_groupNameEdit->text();
    bool ok = false;
    const AddressGroup existing = Manager::instance()->addressGroup(name, &ok);
    // This is about the read itself. A successful read that returns an invalid group means the
    // name is free.
    if (!ok) {
        l.error(this) << "Failed to read Address group from DB";
        showStoreFailure(this, tr("The group %1 could not be saved.").arg(name));
        return;
    }
    // Finding the edited group under its own name is no conflict: group 5 may keep its name, but a
    // match with id 8 is refused. This comes before collectMemberIds, so a refused name creates no
    // contacts.
    if (existing.isValid() && existing.id() != m_groupId) {
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Group already exists"),
            tr("Group with this name already exists. Please change the name of group."), QMessageBox::Ok);
        return;
    }
    QList<int> ids;
    bool saved = collectMemberIds(&ids);
    if (saved) {
        AddressGroup group(m_addressBookId, name, ids);
        group.setId(m_groupId);
        // An id of 0 means a new group, which is passed by pointer so that its new id can be read
        // back.
        saved = m_groupId != 0 ? Manager::instance()->editAddressGroup(group)
                               : Manager::instance()->addAddressGroup(&group);
        if (saved && m_groupId == 0) {
            // With the id kept, another save from this dialog would edit the group rather than add
            // a second one.
            m_groupId = group.id();
        }
    }
    // Reached both when a member could not be created and when the group was not stored. The
    // dialog stays open with its rows intact, so the user can press OK again.
    if (!saved) {
        l.error(this) << "Failed to add/edit Address Group on DB";
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            tr("Can't save the group. Please, try later."), QMessageBox::Ok);
        return;
    }
    accept();
}
