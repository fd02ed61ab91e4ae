#pragma once

#include "contactsimport/invitecontact.h"

#include <QList>
#include <QStringList>

class QTreeWidget;

// The lists of the invitation pages: one row per address, its name and a check box.
namespace ContactsInviter {
// Column headers and sizing of a page's list.
void setUpList(QTreeWidget* tree);
void addContact(QTreeWidget* tree, const QString& email, const QString& fullName, Qt::CheckState checkState);
void insertContact(int index, QTreeWidget* tree, const QString& email, const QString& fullName,
    Qt::CheckState checkState);
void selectAllContacts(QTreeWidget* tree);
void clearAllContacts(QTreeWidget* tree);
QStringList checkedEmails(QTreeWidget* tree);
QList<InviteContact> checkedContacts(QTreeWidget* tree);
} // namespace ContactsInviter
