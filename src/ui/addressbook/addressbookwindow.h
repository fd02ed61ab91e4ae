#pragma once

#include "database/addressbook.h"
#include "database/addressgroup.h"
#include "database/contact.h"
#include "ui/common/folderinfo.h"

#include <QDialog>
#include <QMultiHash>
#include <QList>

class EventFilter;
class LineEdit;
class QAction;
class QDropEvent;
class QMenu;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTextBrowser;
class QToolButton;
class QTreeView;
class SendMailForm;

// The address books with their groups on the left, the contacts of the chosen book or group on
// the right with the details of the first selected one, and the tool buttons above. Every read
// and write goes through the engine facade. At most one exists; it is deleted when closed.
class AddressBookWindow : public QDialog
{
    Q_OBJECT

public:
    // Item data of the tree and of the first cell of each contacts row.
    enum Roles { IdRole = Qt::UserRole + 2, CollectedRole = Qt::UserRole + 20, ItemKindRole = Qt::UserRole + 21 };
    enum ItemKind { BookItem = 1, GroupItem = 2 };
    // The column uid of a contacts table header item.
    static const int ColumnUidRole = Qt::UserRole;
    // The key of the contacts table layouts in the UI state file.
    static const char kContactsTableColumnsKey[];

    explicit AddressBookWindow(QWidget* parent);

    void setComposeEnabled(bool enabled);

    void fillBooksTree();
    void addBookToTree(const AddressBook& book);
    void addGroupToBook(const AddressGroup& group, QStandardItem* bookItem);
    void readIdsFromTreeItem(QStandardItem* item, int* kind, int* bookId, int* groupId);
    // The IdRole value of the tree's current item (a group's id for a group).
    int currentBookId() const;

    // The contacts table.
    void fillContactsTable();
    void fillContacts(int bookId, const QString& searchText);
    void fillContactsOfGroup(int groupId);
    void addContactToTable(const Contact& contact);
    Contact getContactByRow(int row) const;
    void editContactInTableByRow(int row, const Contact& contact);

    // Column layouts, one per book.
    void loadTableSettings(int bookId);
    void synchronizeBookInfo(int bookId);
    static FolderInfo defaultBookInfo();
    static int queryColumnFromLogicalColumn(int column);
    void restoreStateOfUi();
    void saveStateOfUi();

    // Contact operations.
    Contact mergeContacts(const Contact& newContact, const Contact& existing);
    bool showEditContactDialogFor(const Contact& contact);
    bool addContactToGroupDb(int groupId, const Contact& contact);
    void deleteSelectedContacts();
    void removeContactsFromGroups(const QList<int>& contactIds);
    void deleteSelectedContactsFromGroup(int groupId);
    void addMoveToActions(QMenu* menu);
    bool moveSelectedContactsTo(int bookId);
    bool handleContactsDropEvent(QDropEvent* event);

    // The context menus, built apart from running them, and what their chosen action does.
    QMenu* createBooksTreeMenu(const QModelIndex& index);
    void onBooksTreeMenuTriggered(QAction* action, const QModelIndex& index);
    QMenu* createContactsTableMenu();
    void onContactsTableMenuTriggered(QAction* action);
    QMenu* createContactsHeaderMenu();
    void onContactsHeaderMenuTriggered(QAction* action);

signals:
    // A letter begun here: its owner hears what becomes of it, as of its own letters.
    void composeOpened(SendMailForm* form);

public slots:
    void showNewBookDialog();
    void removeAddressBook();
    void renameAddressBook(const QModelIndex& addressBookIndex);
    void onNewGroupClicked();
    void onEditGroupClicked();
    void onDeleteGroupClicked();
    void showNewContactDialog();
    void showContactPropertiesDialog();
    void onDeleteContactsButtonClicked();
    void writeEmailToContact();
    void onContactsTableKeyPressed(int key);
    void onSearchBtnClicked();
    void onSearchClearBtnClicked();
    // The contacts import wizard, then the invitation wizard when the import was accepted.
    void importContacts();
    void inviteContacts();

private slots:
    void onCurrentBookChanged();
    void currentContactChanged();
    void contextMenuOfBooksTree(const QPoint& pos);
    void contextMenuOfContactsTable(const QPoint& pos);
    void contextMenuOfContactsTableHeader(const QPoint& pos);
    void readSortColumnAndOrder(int column, Qt::SortOrder order);
    void onContactsTableSectionResized(int section, int oldSize, int newSize);
    void onContactsTableSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void warn(const QString& text);
    // Stores an edited contact; a refusal is reported.
    bool saveEditedContact(Contact* contact);
    void initBooksTreeModel();
    void initBooksTreeVeiw();
    void initContactsTableModel();
    void initContactsTableView();
    void connections();
    QStandardItem* currentTreeItem() const;
    QStandardItem* firstSelectedTreeItem() const;
    bool isCollectedBookCurrent() const;
    // The book whose layout the table shows: the current book, or the book of the current group.
    int layoutBookId();
    // The book's layout, created from the default one when missing.
    FolderInfo& bookInfo(int bookId);
    QList<int> selectedRows() const;
    void setRowTexts(int row, const Contact& contact);
    void clearContactsTable();
    // Rows for m_contacts, the first one current.
    void showContacts();

    QStandardItemModel* m_booksModel = nullptr;
    QStandardItemModel* m_contactsModel = nullptr;
    QList<Contact> m_contacts;
    // A stored value may repeat a book id; lookups find the last entry read.
    QMultiHash<int, FolderInfo> m_bookInfos;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    EventFilter* m_eventFilter = nullptr;
    bool m_searchMode = false;
    bool m_composeEnabled = true;

    QToolButton* m_newBookBtn;
    QToolButton* m_deleteBookBtn;
    QToolButton* m_newGroupBtn;
    QToolButton* m_editGroupBtn;
    QToolButton* m_deleteGroupBtn;
    QToolButton* m_newContactBtn;
    QToolButton* m_editContactBtn;
    QToolButton* m_deleteContactBtn;
    QToolButton* m_importBtn;
    QToolButton* m_inviteBtn;
    QToolButton* m_writeBtn;
    LineEdit* m_searchEdit;
    QPushButton* m_searchButton;
    QTreeView* m_booksTreeView;
    QTableView* m_contactsTableView;
    QTextBrowser* m_textBrowser;
};
