#pragma once

#include "database/contact.h"

#include <QList>
#include <QWizardPage>


class QToolButton;
class QTreeWidget;

// The rows of the confirm page: one per contact, e-mails, first and last name, and a tick box.
namespace ContactsImporter {
void addContact(QTreeWidget* tree, Contact* contact, Qt::CheckState state);
void selectAllContacts(QTreeWidget* tree);
void clearAllContacts(QTreeWidget* tree);
// New records (book id 0) for the ticked rows, in row order; the caller owns them.
QList<Contact*> checkedContacts(QTreeWidget* tree);
} // namespace ContactsImporter

// Lists the contacts read from the source, all ticked at first; the ticked ones go on to be stored.
class ConfirmContactsWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ConfirmContactsWizardPage(QWidget* parent = nullptr);
    ~ConfirmContactsWizardPage() override;

    bool isComplete() const override;
    bool validatePage() override;
    void cleanupPage() override;

signals:
    // The receiver owns the records.
    void importContacts(QList<Contact*> contacts);

public slots:
    // Takes the records over and frees them once their rows are made.
    void processContacts(QList<Contact*> contacts);
    void selectAllContacts();
    void clearAllContacts();

private:
    QToolButton* m_selectAllBtn;
    QToolButton* m_clearAllBtn;
    QTreeWidget* m_contactsTreeWidget;
};
