/*
 * Carries out the user's actions on contacts in the address book window: creating, editing,
 * deleting, moving and writing mail to them. Menu choices, the Delete key and drops lead to
 * methods that take rows from the table, ask through a dialog where needed, write through Manager
 * and then refill or patch the table. What deletion means depends on the current tree item: in a
 * book the contacts leave the store, in a group they lose their membership. Rows of
 * m_contactsModel and entries of m_contacts share their numbers, so code that drops a row from one
 * has to drop it from the other.
 */
#include "ui/addressbook/addressbookwindow.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/addressbook/contactfields.h"
#include "ui/addressbook/contactpropertiesdialog.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/compose/sendmailform.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

static Log::Logger l("AddressBookWindow");

namespace {
const char kIcons[] = ":/res/images/";
// Dynamic property that marks the "Move to" actions. They carry no object name, so this is how
// onContactsTableMenuTriggered() recognises them before it reads a book id from their data.
const char kActionTypeProperty[] = "action_type";
const char kMoveToActionType[] = "move_to";

QIcon menuIcon(const char* name)
{
    return QIcon(QLatin1String(kIcons) + QLatin1String(name));
}
} // namespace

Contact AddressBookWindow::mergeContacts(const Contact& newContact, const Contact& existing)
{
    return mergeContactTexts(newContact, existing);
}

// The id decides the operation: 0 adds a new contact, anything else updates the stored one. The
// user is told about a failure here, so callers have to act on the result but need no message of
// their own.
bool AddressBookWindow::saveEditedContact(Contact* contact)
{
    Manager* manager = Manager::instance();
    const bool saved = contact->id() != 0 ? manager->editContact(*contact) : manager->addContact(contact);
    if (!saved) {
        // The store refuses a home e-mail that the contact's book already holds.
        l.error(this) << "Failed to save contact in DB. email:" << contact->emailHome();
        warn(tr("Can't save the contact. Its address book may already hold a contact with this home email."));
    }
    return saved;
}

// The store is searched for the home e-mail before anything is written. No match leads to a plain
// add, a match to an offer to merge the typed values into the contact found and edit that one.
void AddressBookWindow::showNewContactDialog()
{
    QStandardItem* item = currentTreeItem();
    if (!item) {
        return;
    }
    int kind = 0;
    int bookId = 0;
    int groupId = 0;
    readIdsFromTreeItem(item, &kind, &bookId, &groupId);
    ContactPropertiesDialog dialog(bookId, nullptr);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    Contact contact = dialog.getContact();
    Manager* manager = Manager::instance();
    bool ok = false;
    // The lookup gets the address alone and no book id, so the match need not belong to the book
    // the dialog was opened for.
    const Contact found = manager->contact(contact.emailHome(), &ok);
    if (!ok) {
        l.error(this) << "Failed to read contact from DB";
        DialogSeam::messageBox(
            this, QMessageBox::Critical, tr("Failed to read"), tr("Failed to read contact from DB"), QMessageBox::Ok);
        return;
    }
    // A successful read without a match yields an id below 1. A failed read has already returned
    // above, so it can't pass for "no such contact" and lead to a second copy.
    if (found.id() < 1) {
        if (!manager->addContact(&contact)) {
            l.error(this) << "Failed to add contact to DB" << contact.emailHome();
            showStoreFailure(this, tr("The contact %1 could not be added.").arg(contact.emailHome()));
            return;
        }
        // The contact is already stored at this point, and contact.id() has to be the id it got
        // from addContact(). If the group step fails the contact stays in the book, hence the
        // separate message and the refill that follows either way.
        if (kind == GroupItem && !addContactToGroupDb(groupId, contact)) {
            showStoreFailure(this,
                tr("The contact %1 was added to the book, but not to the group %2.")
                    .arg(contact.emailHome(), item->text()));
        }
        fillContactsTable();
        return;
    }
    if (DialogSeam::messageBox(this, QMessageBox::Question, tr("Contact already exists"),
            tr("Contact with this email address already exists. You can't add new contact with same email address. "
               "Do you want to update existing contact?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    // False covers a cancelled dialog as well as a refused save. The table is left alone in both
    // cases, since nothing in the store has changed.
    if (showEditContactDialogFor(mergeContacts(contact, found))) {
        fillContactsTable();
    }
}

bool AddressBookWindow::showEditContactDialogFor(const Contact& contact)
{
    ContactPropertiesDialog dialog(0, nullptr);
    dialog.setContact(contact);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return false;
    }
    Contact edited = dialog.getContact();
    return saveEditedContact(&edited);
}

// Reads the group, appends the id to its member list and writes the whole group back. The id is
// not checked against the list; showNewContactDialog() calls this with a contact it has just
// added. Failures are logged here and left to the caller to report.
bool AddressBookWindow::addContactToGroupDb(int groupId, const Contact& contact)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    AddressGroup group = manager->addressGroup(groupId, &ok);
    // The read can succeed and still give no usable group, so both the flag and the group itself
    // are checked before the list is rewritten.
    if (!ok || !group.isValid()) {
        l.error(this) << "Failed to read Address Group from DB. groupId:" << groupId;
        return false;
    }
    QList<int> ids = group.contactIdList();
    ids << contact.id();
    group.setContactIdList(ids);
    if (!manager->editAddressGroup(group)) {
        l.error(this) << "Failed to edit Address Group in DB. groupId" << groupId;
        return false;
    }
    return true;
}

// Works on the current row, not on the selection, so with several rows selected one contact is
// edited. The collected book is refused here as well as in the menu, because this method does not
// rely on the Edit action being disabled.
void AddressBookWindow::showContactPropertiesDialog()
{
    if (isCollectedBookCurrent() || !currentTreeItem()) {
        return;
    }
    const QModelIndex current = m_contactsTableView->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const int row = current.row();
    ContactPropertiesDialog dialog(0, nullptr);
    dialog.setContact(getContactByRow(row));
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    Contact edited = dialog.getContact();
    // The row shows the new values only once the store has taken them.
    if (saveEditedContact(&edited)) {
        // Patches the one row in place. It is not sorted again, so after a change to the sort
        // column's value it keeps its old position until the next fill.
        editContactInTableByRow(row, edited);
    } else {
        fillContactsTable();
    }
}

void AddressBookWindow::onDeleteContactsButtonClicked()
{
    QStandardItem* item = currentTreeItem();
    if (!item) {
        return;
    }
    // In a book the contacts themselves are deleted, after a question. For any other item the id
    // is taken as a group's and just the membership goes, without a question.
    if (item->data(ItemKindRole).toInt() == BookItem) {
        deleteSelectedContacts();
    } else {
        deleteSelectedContactsFromGroup(item->data(IdRole).toInt());
    }
}

// Takes the rows off the screen first and then asks the store to remove the contacts. The closing
// refill reads the store again, so rows whose removal was refused come back.
void AddressBookWindow::deleteSelectedContacts()
{
    QList<int> rows = selectedRows();
    QList<int> ids;
    if (!rows.isEmpty()
        && DialogSeam::messageBox(this, QMessageBox::Question, tr("Delete Contacts"),
               tr("Are you sure you want to delete selected contacts?"), QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes) {
        // From the last row up, so the rows still to go keep their numbers.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : qAsConst(rows)) {
            const Contact contact = getContactByRow(row);
            l.trace(this) << "deleteSelectedContacts(): deleting contact with email1:" << contact.emailHome();
            // Rows are visited bottom up, so prepending gives the ids in table order: rows 1 and 3
            // are handled as 3, 1 and the list ends up as the ids of 1, 3.
            ids.prepend(contact.id());
            // The list and the model lose the same row in the same pass. Otherwise
            // getContactByRow() would return a neighbour's contact for the next row.
            m_contacts.removeAt(row);
            m_contactsModel->removeRow(row);
        }
    }
    if (!ids.isEmpty()) {
        // Memberships go only once the contacts are gone: a failed removal leaves every group whole.
        if (Manager::instance()->removeContactsByIds(ids)) {
            removeContactsFromGroups(ids);
        } else {
            warn(tr("Can't remove selected contacts. Please, try later."));
        }
    }
    fillContactsTable();
}

// Goes through all groups and rewrites those that list one of the given ids. A group that can't be
// written does not stop the loop; the names are collected and reported in one message at the end.
void AddressBookWindow::removeContactsFromGroups(const QList<int>& contactIds)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const QList<AddressGroup> groups = manager->addressGroupList(&ok);
    if (!ok) {
        l.error(this) << "Failed to read address groups list from DB";
        showStoreFailure(this, tr("The contacts were removed, but their groups still list them."));
        return;
    }
    QStringList failed;
    for (AddressGroup group : groups) {
        QList<int> ids = group.contactIdList();
        const int before = ids.size();
        for (int id : contactIds) {
            ids.removeAll(id);
        }
        // removeAll() can only shrink the list, so an equal size means the group held none of the
        // ids and needs no write. Members 4, 7, 4 with contact 4 removed leave 7: the size falls
        // from 3 to 1 and the group is saved.
        if (ids.size() == before) {
            continue;
        }
        group.setContactIdList(ids);
        if (!manager->editAddressGroup(group)) {
            l.error(this) << "Failed to update Address Group with id =" << group.id() << "in DB";
            failed << group.name();
        }
    }
    if (!failed.isEmpty()) {
        showStoreFailure(this,
            tr("The contacts were removed, but these groups still list them: %1.")
                .arg(failed.join(QStringLiteral(", "))));
    }
}

// Collects the ids of the selected rows, then rebuilds the group's member list without them and
// saves it. The contacts stay in the store. The table is refilled only after a successful save, so
// on failure it still shows the old members.
void AddressBookWindow::deleteSelectedContactsFromGroup(int groupId)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    QList<int> removed;
    for (int row : rows) {
        const Contact contact = getContactByRow(row);
        l.debug(this) << "void AddressBookWindow::deleteSelectedContactsFromGroup(int)"
                      << "deleting contact with email1:" << contact.emailHome() << "id:" << contact.id();
        removed << contact.id();
    }
    Manager* manager = Manager::instance();
    bool ok = false;
    AddressGroup group = manager->addressGroup(groupId, &ok);
    if (!ok || !group.isValid()) {
        l.error(this) << "Failed to read Address Group from DB with groupId =" << groupId;
        // A failed read is shown to the user; a group that was read but is not valid is only
        // logged.
        if (!ok) {
            showStoreFailure(this, tr("The contacts could not be removed from the group."));
        }
        return;
    }
    QList<int> remaining;
    for (int id : group.contactIdList()) {
        // The second test also drops repeated members: a list of 5, 8, 5, 9 with 8 removed becomes
        // 5, 9.
        if (!removed.contains(id) && !remaining.contains(id)) {
            remaining << id;
        }
    }
    group.setContactIdList(remaining);
    if (!manager->editAddressGroup(group)) {
        l.error(this) << "Failed to edit Address Group in DB with groupId =" << groupId;
        showStoreFailure(this, tr("The contacts could not be removed from the group %1.").arg(group.name()));
        return;
    }
    fillContactsTable();
}

void AddressBookWindow::onContactsTableKeyPressed(int key)
{
    if (key == Qt::Key_Delete) {
        onDeleteContactsButtonClicked();
    }
}

// Reads each selected contact from the store again, by the id kept in its first cell, so the
// message uses the stored addresses and not the texts in the table. Contacts that can't be read
// are skipped, and equal entries are added once.
void AddressBookWindow::writeEmailToContact()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    QStringList entries;
    for (int row : rows) {
        bool ok = false;
        const Contact contact
            = Manager::instance()->contact(m_contactsModel->item(row, 0)->data(IdRole).toInt(), &ok);
        if (!ok || !contact.isValid()) {
            continue;
        }
        const QString entry = contactAddressEntry(contact);
        if (!entries.contains(entry)) {
            entries << entry;
        }
    }
    // Without an account to write from no form is created. The check comes after the selection
    // test, so an empty selection ends before it.
    if (!SendMailForm::accountToWriteFrom(this)) {
        return;
    }
    auto* form = new SendMailForm(this);
    form->setAddressesFromBook(entries.join(QStringLiteral(", ")));
    form->fillProfiles(0);
    // Emitted before show(), so a directly connected receiver gets the form while it is still
    // hidden.
    emit composeOpened(form);
    form->show();
}

// The object names are what onContactsTableMenuTriggered() compares, so they have to match there,
// while the visible texts can be translated freely. The caller owns the disposal of the menu.
QMenu* AddressBookWindow::createContactsTableMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(menuIcon("add-new-contact.png"), tr("New"))->setObjectName(QStringLiteral("new"));
    menu->addSeparator();
    menu->addAction(menuIcon("compose.png"), tr("Compose"))->setObjectName(QStringLiteral("compose"));
    QAction* edit = menu->addAction(menuIcon("edit-contact.png"), tr("Edit"));
    edit->setObjectName(QStringLiteral("edit"));
    edit->setEnabled(!isCollectedBookCurrent());
    menu->addAction(menuIcon("delete-contact.png"), tr("Delete"))->setObjectName(QStringLiteral("delete"));
    // addMoveToActions() leaves out the collected book and the current one. With three books, one
    // of them collected and another current, a single target remains; with two there would be
    // none.
    if (Manager::instance()->addressBookList().size() > 2) {
        addMoveToActions(menu);
    }
    return menu;
}

void AddressBookWindow::onContactsTableMenuTriggered(QAction* action)
{
    // QMenu::exec() returns null when the menu is closed without a choice.
    if (!action) {
        return;
    }
    const QString name = action->objectName();
    if (name == QLatin1String("new")) {
        showNewContactDialog();
    } else if (name == QLatin1String("delete")) {
        onDeleteContactsButtonClicked();
    } else if (name == QLatin1String("compose")) {
        writeEmailToContact();
    } else if (name == QLatin1String("edit")) {
        showContactPropertiesDialog();
    } else if (action->property(kActionTypeProperty).toString() == QLatin1String(kMoveToActionType)) {
        moveSelectedContactsTo(action->data().toInt());
    }
}

void AddressBookWindow::contextMenuOfContactsTable(const QPoint& pos)
{
    if (!m_contactsTableView->indexAt(pos).isValid()) {
        return;
    }
    QMenu* menu = createContactsTableMenu();
    QAction* chosen = menu->exec(m_contactsTableView->viewport()->mapToGlobal(pos));
    onContactsTableMenuTriggered(chosen);
    // The chosen action belongs to the menu or its submenu, so the menu has to outlive the handler
    // that reads the action.
    menu->deleteLater();
}

void AddressBookWindow::addMoveToActions(QMenu* menu)
{
    menu->addSeparator();
    QMenu* moveTo = menu->addMenu(tr("Move to"));
    // A current item with a parent is a group, and its row counts within that parent, not among
    // the books. It gives -1, which matches no book, so the group's own book is offered too.
    const int currentRow = m_booksTreeView->currentIndex().parent().isValid() ? -1 : m_booksTreeView->currentIndex().row();
    for (int row = 0; row < m_booksModel->rowCount(); ++row) {
        const QStandardItem* book = m_booksModel->item(row);
        const int id = book->data(IdRole).toInt();
        if (id < 1) {
            l.error(this) << "addMoveToAction: Invalid bookId";
            continue;
        }
        if (book->data(CollectedRole).toBool() || row == currentRow) {
            continue;
        }
        QAction* action = moveTo->addAction(book->text());
        action->setData(id);
        action->setProperty(kActionTypeProperty, QLatin1String(kMoveToActionType));
    }
}

// Changes the book id of each selected contact and saves them one at a time, so moves made before
// a failure stay in place. Returns true when nothing was selected or every row was moved, false
// otherwise.
bool AddressBookWindow::moveSelectedContactsTo(int bookId)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        return true;
    }
    Manager* manager = Manager::instance();
    bool ok = false;
    // Only a personal book takes contacts: never the collected one, never an id of anything else.
    const AddressBook target = manager->addressBook(bookId, &ok);
    if (!ok || !target.isValid() || target.isCollected()) {
        l.error(this) << "moveSelectedContactsTo: not a personal book:" << bookId;
        return false;
    }
    // moved turns false for any row left behind, stored only when the store failed a read or an
    // edit. A contact read without error but not valid clears moved alone, so the caller gets
    // false and the user sees no message.
    bool moved = true;
    bool stored = true;
    for (int row : rows) {
        bool isNumber = false;
        const int id = m_contactsModel->item(row, 0)->data(IdRole).toInt(&isNumber);
        if (!isNumber) {
            l.error(this) << "moveSelectedContactsTo: Can't retrieve contact id from item";
            moved = false;
            continue;
        }
        Contact contact = manager->contact(id, &ok);
        if (!ok || !contact.isValid()) {
            stored = stored && ok;
            moved = false;
            continue;
        }
        contact.setAddressBookId(bookId);
        // Refused when the target book already holds the home e-mail; the contact stays where it was.
        if (!manager->editContact(contact)) {
            stored = false;
            moved = false;
        }
    }
    if (!stored) {
        showStoreFailure(this, tr("Not every selected contact could be moved to %1.").arg(target.name()));
    }
    fillContactsTable();
    return moved;
}

bool AddressBookWindow::handleContactsDropEvent(QDropEvent* event)
{
    const QModelIndex index = m_booksTreeView->indexAt(event->pos());
    QStandardItem* item = m_booksModel->itemFromIndex(index);
    // A drop on the empty part of the tree gives an invalid index, for which the model returns no
    // item.
    if (!item) {
        return false;
    }
    bool isNumber = false;
    const int id = item->data(IdRole).toInt(&isNumber);
    if (!isNumber) {
        l.error(this) << "handleContactsDropEvent: Can't retrieve book id from item";
        return false;
    }
    // A drop on a group is ignored: its id is a group's, and membership is edited in the group dialog.
    if (item->data(ItemKindRole).toInt() != BookItem || item->data(CollectedRole).toBool()
        || index == m_booksTreeView->currentIndex()) {
        return false;
    }
    return moveSelectedContactsTo(id);
}
