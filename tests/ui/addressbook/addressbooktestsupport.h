#pragma once

#include "dbtestutils.h"
#include "engine/manager.h"
#include "facadetestsupport.h"
#include "share/tools/controls/dialogseam.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

// The address book tests run against the real engine facade in the test's own per-user folder.
namespace AddressBookTest {

// Every message box asked, as "title|text"; answered from `replies` in order, then with Ok.
// Dialogs of our own run with exec() are answered by `dialog`, text inputs by `text`.
class Answers
{
public:
    Answers()
    {
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            boxes << request.title + QLatin1Char('|') + request.text;
            details << request.informativeText;
            requests << request;
            return replies.isEmpty() ? QMessageBox::Ok : replies.takeFirst();
        });
        DialogSeam::setDialogResponder([this](QDialog* shown) {
            ++dialogsShown;
            return dialog ? dialog(shown) : int(QDialog::Rejected);
        });
        DialogSeam::setTextInputResponder([this](const DialogSeam::TextInputRequest& request, bool* accepted) {
            textRequests << request.title + QLatin1Char('|') + request.label;
            *accepted = !text.isNull();
            return text;
        });
    }
    ~Answers()
    {
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setDialogResponder({});
        DialogSeam::setTextInputResponder({});
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    QStringList boxes;
    // The informative text of each box, in the same order.
    QStringList details;
    QList<DialogSeam::MessageBoxRequest> requests;
    QList<QMessageBox::StandardButton> replies;
    std::function<int(QDialog*)> dialog;
    int dialogsShown = 0;
    QStringList textRequests;
    QString text;
};

// The engine facade once started, under the application name the message boxes carry.
inline Manager* startEngine()
{
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    return startedManager();
}

// Back to the two books of a new database, with no contacts, groups or blocked senders.
inline void resetAddressBooks(Manager* manager)
{
    QList<int> contactIds;
    for (const Contact& contact : manager->contactsList()) {
        contactIds << contact.id();
    }
    if (!contactIds.isEmpty()) {
        manager->removeContactsByIds(contactIds);
    }
    for (const AddressGroup& group : manager->addressGroupList()) {
        manager->removeAddressGroup(group.id());
    }
    for (const AddressBook& book : manager->addressBookList()) {
        if (book.name() != QLatin1String("Collected Addresses") && book.name() != QLatin1String("Personal Address Book")) {
            manager->removeAddressBook(book.id());
        }
    }
    QStringList blocked;
    for (const SpamAddress& entry : manager->blackList()) {
        blocked << entry.email();
    }
    if (!blocked.isEmpty()) {
        manager->removeFromBlackList(blocked);
    }
}

template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

inline int bookId(Manager* manager, const QString& name)
{
    for (const AddressBook& book : manager->addressBookList()) {
        if (book.name() == name) {
            return book.id();
        }
    }
    return 0;
}

inline int addBook(Manager* manager, const QString& name)
{
    AddressBook book(name, false);
    return manager->addAddressBook(&book) ? book.id() : 0;
}

inline int addContact(Manager* manager, int book, const QString& emailHome, const QString& firstName = QString(),
    const QString& lastName = QString(), const QString& displayAs = QString(), const QString& notes = QString())
{
    Contact contact;
    contact.setAddressBookId(book);
    contact.setEmailHome(emailHome);
    contact.setFirstName(firstName);
    contact.setLastName(lastName);
    contact.setDisplayAs(displayAs);
    contact.setNotes(notes);
    return manager->addContact(&contact) ? contact.id() : 0;
}

inline int addGroup(Manager* manager, int book, const QString& name, const QList<int>& members)
{
    AddressGroup group(book, name, members);
    return manager->addAddressGroup(&group) ? group.id() : 0;
}

} // namespace AddressBookTest
