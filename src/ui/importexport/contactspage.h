#pragma once

#include <QWizardPage>

class QPushButton;
class QTableView;
class QxtCsvModel;

// The contacts to export or import, one ticked row each in a table whose model the worker
// reads: for an export every contact of the address books, for an import the rows of the
// folder's "Contacts/contacts.csv". The model is made anew at every fill and owned here.
class ContactsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit ContactsPage(QWidget* parent = nullptr);

    void fillContactsTable();
    void setImportDir(const QString& dir);
    QxtCsvModel* contactsTableModel() const { return m_model; }

private slots:
    void onSelectAllClicked();
    void onUnselectAllClicked();

private:
    void initContactsTable();
    void setModelToTable();
    void setAllRows(Qt::CheckState state);

    QPushButton* m_selectAllButton;
    QPushButton* m_unselectAllButton;
    QTableView* m_contactsTableView;
    QxtCsvModel* m_model = nullptr;
};
