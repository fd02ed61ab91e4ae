/*
 * Keeps the contact lists of the invitation pages in a tree widget, where each row holds an
 * address, a name and a check box. The tree is the only store: the functions have no state of
 * their own, and the checked contacts are read back from the row texts. setUpList() has to run
 * first, because it creates the columns that the rows fill.
 */
#include "ui/contactsimport/invitelist.h"

#include "ui/contactsimport/checkcolumn.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {
enum Column { EmailColumn = 0, NameColumn, CheckColumn };

// The item has no parent yet; the tree owns it once it is inserted.
QTreeWidgetItem* makeRow(const QString& email, const QString& fullName, Qt::CheckState checkState)
{
    auto* item = new QTreeWidgetItem;
    item->setText(EmailColumn, email);
    item->setText(NameColumn, fullName);
    item->setCheckState(CheckColumn, checkState);
    return item;
}
} // namespace

namespace ContactsInviter {

void setUpList(QTreeWidget* tree)
{
    tree->setRootIsDecorated(false);
    tree->setColumnCount(3);
    tree->setHeaderLabels({ QObject::tr("Email"), QObject::tr("Full Name"), QObject::tr("Send Invite") });
    QHeaderView* header = tree->header();
    // A stretched last section would override the resize mode set for the check column below.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(EmailColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(CheckColumn, QHeaderView::ResizeToContents);
}

void addContact(QTreeWidget* tree, const QString& email, const QString& fullName, Qt::CheckState checkState)
{
    tree->addTopLevelItem(makeRow(email, fullName, checkState));
}

// index must lie between 0 and the present row count, the count itself meaning the end.
void insertContact(int index, QTreeWidget* tree, const QString& email, const QString& fullName,
    Qt::CheckState checkState)
{
    tree->insertTopLevelItem(index, makeRow(email, fullName, checkState));
}

void selectAllContacts(QTreeWidget* tree)
{
    setAllRowsChecked(tree, CheckColumn, Qt::Checked);
}

void clearAllContacts(QTreeWidget* tree)
{
    setAllRowsChecked(tree, CheckColumn, Qt::Unchecked);
}

// Follows row order and keeps duplicates, as two rows may hold the same address.
QStringList checkedEmails(QTreeWidget* tree)
{
    QStringList emails;
    for (const InviteContact& contact : checkedContacts(tree)) {
        emails << contact.email();
    }
    return emails;
}

QList<InviteContact> checkedContacts(QTreeWidget* tree)
{
    QList<InviteContact> contacts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->checkState(CheckColumn) == Qt::Checked) {
            contacts << InviteContact(item->text(EmailColumn), item->text(NameColumn));
        }
    }
    return contacts;
}

} // namespace ContactsInviter
