#pragma once

#include "database/contact.h"

#include <QList>
#include <QWizardPage>


class QComboBox;
class QLabel;

// The last page of the import: an existing address book or the name of a new one; Finish stores
// the contacts there.
class AddressBookWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit AddressBookWizardPage(QWidget* parent = nullptr);
    ~AddressBookWizardPage() override;

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

public slots:
    // Takes the records over (earlier ones are freed).
    void processImportContacts(QList<Contact*> contacts);

private:
    // The id of the chosen book, made first when a new name was typed; 0 when it cannot be made.
    int targetBookId();

    QLabel* m_label;
    QComboBox* m_comboBox;
    QList<Contact*> m_contacts;
};
