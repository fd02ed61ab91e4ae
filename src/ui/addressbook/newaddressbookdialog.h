#pragma once

#include "database/addressbook.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the name of a new address book, or a new name of one; a name that any book
// already has is refused. The caller stores the book.
class NewAddressBookDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewAddressBookDialog(QWidget* parent);

    // Rename mode: the book's current name is offered.
    void setAddressBook(const AddressBook& book);
    AddressBook addressBook() const { return m_addressBook; }

private slots:
    void readNameFromUi();
    void activateOkButton();

private:
    AddressBook m_addressBook;
    QLineEdit* m_lineEdit;
    QPushButton* m_okBtn;
    QPushButton* m_cancelBtn;
};
