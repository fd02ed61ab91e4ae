#pragma once

#include "database/contact.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;

// The form of one contact, new or edited. It checks the e-mail fields as they are typed and
// hands the record back; the caller stores it.
class ContactPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    // The book offered first; 0 (or the collected book) offers the first personal book.
    ContactPropertiesDialog(int addressBookId, QWidget* parent);

    // Edits this contact: its fields are filled and its book is fixed when listed.
    void setContact(const Contact& contact);
    const Contact& getContact() const { return m_contact; }

private slots:
    void readFromUi();
    void writeToUi();
    void validateEmail();
    void limitTextLengthOfNotes();

private:
    void buildForm();
    void initAddressBooks(int addressBookId);
    QLineEdit* addField(int field, int maxLength);

    Contact m_contact;
    QComboBox* m_addressBookComboBox;
    // Indexed like contactFields(); the notes entry stays null.
    QVector<QLineEdit*> m_fieldEdits;
    QPlainTextEdit* m_notesEdit;
    QDialogButtonBox* m_buttonBox;
};
