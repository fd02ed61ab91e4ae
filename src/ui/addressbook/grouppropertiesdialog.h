#pragma once

#include <QDialog>
#include <QList>

class QDialogButtonBox;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;

// Edits one contact group: its name and its member addresses. It stores the group itself:
// addresses that are no contact yet become contacts of the group's book.
class GroupPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    // Row data: the id of the contact an address stands for, 0 while it is none.
    static const int ContactIdRole = Qt::UserRole + 1;

    explicit GroupPropertiesDialog(QWidget* parent);

    // A new group of this book.
    void setAddressBookId(int id);
    // An existing group; its book comes with it.
    void setAddressGroupId(int id);

private slots:
    void onGroupNameEdited(const QString& text);
    void onNewAddressEdited(const QString& text);
    void onAddButtonClicked();
    void onDeleteAddressClicked();
    void onOkButtonClicked();
    void onAddressSelectionChanged();

private:
    void setAddressCompleter();
    void fillAddressList(const QList<int>& ids);
    void addContactToList(int contactId);
    int addContactToDb(const QString& email, int addressBookId);
    // The member ids in row order, creating the missing contacts; false when one could not be made.
    bool collectMemberIds(QList<int>* ids);

    int m_addressBookId = 0;
    int m_groupId = 0;
    QStandardItemModel* m_model;
    QLineEdit* m_groupNameEdit;
    QLineEdit* m_addressEdit;
    QPushButton* m_addButton;
    QListView* m_addressListView;
    QPushButton* m_deleteAddressButton;
    QDialogButtonBox* m_buttonBox;
};
