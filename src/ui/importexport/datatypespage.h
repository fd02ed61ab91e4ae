#pragma once

#include <QStringList>
#include <QWizardPage>

class QTreeWidget;
class QTreeWidgetItem;

// What to export or import, as a tree of check boxes: a Messages item with one child per
// mailbox, and a Contacts item. For an export it is built from the account's data, for an
// import from the folder's contents; every item starts ticked.
class DataTypesPage : public QWizardPage
{
    Q_OBJECT
public:
    enum ItemKind { MessagesItem = 0, ContactsItem = 1, MailboxItem = 2 };
    static constexpr int kKindRole = Qt::UserRole + 1;

    explicit DataTypesPage(bool forExport, QWidget* parent = nullptr);

    // Export: the account's mailboxes holding messages and the contacts; false when the tree is empty.
    bool setDataTypes(int profileId);
    // Import: the subfolders of "Messages" and "Contacts/contacts.csv" of the folder.
    void readDataTypes(const QString& dir);

    bool needContacts() const { return m_needContacts; }
    QStringList boxesList() const { return m_boxes; }
    int nextId() const override;

    // Unchecked without ticked children, checked with all, partially checked otherwise.
    static Qt::CheckState itemCheckStateByChilds(QTreeWidgetItem* item);

signals:
    void selectionChanged(bool dataSelected);

private slots:
    void onItemClicked(QTreeWidgetItem* item, int column);

private:
    QTreeWidgetItem* addTopLevelItem(const QString& name, int kind);
    QTreeWidgetItem* addChildItem(QTreeWidgetItem* parent, const QString& name, int kind);
    void updateSelectedDataTypes();
    bool isSomethingSelected() const;

    QTreeWidget* m_tree;
    bool m_needContacts = false;
    QStringList m_boxes;
};
