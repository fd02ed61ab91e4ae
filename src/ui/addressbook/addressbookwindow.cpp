/*
 * Builds the address book manager and runs its tree of books and groups, from the buttons and
 * menus to the store and back. Tree items carry an id, a kind and, for books, the collected flag,
 * and the handlers decide by these and not by the visible text. A handler checks the item, asks
 * the user, writes through Manager and touches the tree only after the write succeeded. A change
 * of selection sets the buttons and refills the contacts table. The views need their models before
 * connections() runs, and the tree is filled last.
 */
#include "ui/addressbook/addressbookwindow.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/windowplacement.h"
#include "share/tools/log/logger.h"
#include "ui/addressbook/grouppropertiesdialog.h"
#include "ui/addressbook/newaddressbookdialog.h"
#include "ui/common/common.h"
#include "ui/common/eventfilter.h"
#include "ui/common/lineedit.h"
#include "ui/common/storefailure.h"
#include "ui/common/utilswidgets.h"
#include "ui/compose/sendmailform.h"
#include "ui/contactsimport/importcontactswizard.h"
#include "ui/contactsimport/invitecontactswizard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

static Log::Logger l("AddressBookWindow");

namespace {
const char kImages[] = ":/res/images/";

// The name is relative to kImages and includes the extension, as in "search.png".
QIcon icon(const char* name)
{
    return QIcon(QLatin1String(kImages) + QLatin1String(name));
}

QToolButton* toolButton(const QString& name, const QString& text, const char* iconName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(icon(iconName));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setMinimumHeight(24);
    return button;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

// The order of the steps matters. The image resources are registered before buildForm() loads
// icons from them, both views get their models before connections() asks for their selection
// models, and the event filter exists before its signal is connected. fillBooksTree() comes after
// all of these because its last step selects a row, which already has to reach
// onCurrentBookChanged().
AddressBookWindow::AddressBookWindow(QWidget* parent)
    : QDialog(parent)
{
    Q_INIT_RESOURCE(images);
    buildForm();
    WindowPlacement::centreWhenShown(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_eventFilter = new EventFilter(this);
    initBooksTreeModel();
    initBooksTreeVeiw();
    initContactsTableModel();
    initContactsTableView();
    connections();
    restoreStateOfUi();
    fillBooksTree();
    // The list mixes QToolButton and QPushButton pointers, so each is cast to QWidget* to give the
    // braces one element type.
    for (QWidget* button : { static_cast<QWidget*>(m_newBookBtn), static_cast<QWidget*>(m_deleteBookBtn),
             static_cast<QWidget*>(m_newGroupBtn), static_cast<QWidget*>(m_editGroupBtn),
             static_cast<QWidget*>(m_deleteGroupBtn), static_cast<QWidget*>(m_newContactBtn),
             static_cast<QWidget*>(m_editContactBtn), static_cast<QWidget*>(m_deleteContactBtn),
             static_cast<QWidget*>(m_importBtn), static_cast<QWidget*>(m_inviteBtn),
             static_cast<QWidget*>(m_writeBtn), static_cast<QWidget*>(m_searchButton) }) {
        applyWindowsStyleForButton(button);
    }
}

// Creates the widgets and lays them out, but connects nothing and sets no models. The widgets are
// children of the window, which deletes them with itself.
void AddressBookWindow::buildForm()
{
    setWindowTitle(tr("Address Books Manager"));
    setWindowIcon(icon("address-book.png"));
    resize(1167, 545);
    m_newBookBtn = toolButton(QStringLiteral("newBookBtn"), tr("New Book"), "add-book.png", this);
    m_deleteBookBtn = toolButton(QStringLiteral("deleteBookBtn"), tr("Delete Book"), "delete-book.png", this);
    m_newGroupBtn = toolButton(QStringLiteral("newGroupBtn"), tr("New Group"), "new-group.png", this);
    m_editGroupBtn = toolButton(QStringLiteral("editGroupBtn"), tr("Edit Group"), "new-group.png", this);
    m_deleteGroupBtn = toolButton(QStringLiteral("deleteGroupBtn"), tr("Delete Group"), "delete-group.png", this);
    m_newContactBtn = toolButton(QStringLiteral("newContactBtn"), tr("New Contact"), "add-new-contact.png", this);
    m_editContactBtn = toolButton(QStringLiteral("editContactBtn"), tr("Edit Contact"), "edit-contact.png", this);
    m_deleteContactBtn
        = toolButton(QStringLiteral("deleteContactBtn"), tr("Delete Contact"), "delete-contact.png", this);
    m_importBtn = toolButton(QStringLiteral("importBtn"), tr("Import Contacts"), "import-contacts.png", this);
    m_inviteBtn = toolButton(QStringLiteral("inviteBtn"), tr("Invite Contacts"), "invite-contacts.png", this);
    m_writeBtn = toolButton(QStringLiteral("writeBtn"), tr("Compose"), "compose.png", this);

    m_searchEdit = new LineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setPlaceholderText(tr("Search..."));
    m_searchEdit->setFixedWidth(200);
    m_searchEdit->setMaximumHeight(22);
    m_searchButton = new QPushButton(this);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setIcon(icon("search.png"));
    // In a dialog an auto-default button is also clicked by Enter. Enter in the search field
    // already searches through returnPressed, so leaving this on would run the same search twice.
    m_searchButton->setAutoDefault(false);
    // The comma makes a sequence of two strokes: Ctrl+S has to be pressed twice in a row.
    m_searchButton->setShortcut(QKeySequence(tr("Ctrl+S, Ctrl+S")));
    QFont searchFont = m_searchButton->font();
    searchFont.setPointSize(10);
    m_searchButton->setFont(searchFont);

    // Two rows: in one, eleven buttons and the search field made the window wider than most screens.
    auto* bookRow = new QHBoxLayout;
    auto* contactRow = new QHBoxLayout;
    // Each entry is a run of related buttons and the row it goes to. The entries are added in this
    // order, so moving one here moves it on screen.
    const QList<QPair<QHBoxLayout*, QList<QToolButton*>>> groups { { bookRow, { m_newBookBtn, m_deleteBookBtn } },
        { bookRow, { m_newGroupBtn, m_editGroupBtn, m_deleteGroupBtn } },
        { contactRow, { m_newContactBtn, m_editContactBtn, m_deleteContactBtn } },
        { contactRow, { m_importBtn, m_inviteBtn } }, { contactRow, { m_writeBtn } } };
    for (const auto& group : groups) {
        for (QToolButton* button : group.second) {
            setFontSizeForWidget(button, FontSize13);
            group.first->addWidget(button);
        }
        // A line follows every group, the last of a row too: the book row gets two lines and the
        // contact row three. In the book row the last one stands before the stretch that pushes
        // the search field to the right.
        group.first->addWidget(separator(this));
    }
    bookRow->addStretch();
    bookRow->addWidget(m_searchEdit);
    bookRow->addWidget(m_searchButton);
    contactRow->addStretch();

    m_booksTreeView = new QTreeView(this);
    m_booksTreeView->setObjectName(QStringLiteral("booksTreeView"));
    m_booksTreeView->setMaximumWidth(250);
    m_booksTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_booksTreeView->setDropIndicatorShown(false);
    // The tree only receives drags and the contacts table only starts them, so contacts can be
    // dragged onto a book but books cannot be dragged about. The drop itself is handled in
    // eventFilter().
    m_booksTreeView->setDragDropMode(QAbstractItemView::DropOnly);
    m_contactsTableView = new QTableView(this);
    m_contactsTableView->setObjectName(QStringLiteral("contactsTableView"));
    m_contactsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_contactsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Whole rows, and several at once, can be selected, so code that works on the selection must
    // expect more than one contact.
    m_contactsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_contactsTableView->setShowGrid(false);
    m_contactsTableView->verticalHeader()->hide();
    m_contactsTableView->horizontalHeader()->setDefaultSectionSize(150);
    m_contactsTableView->horizontalHeader()->setMinimumSectionSize(20);
    m_contactsTableView->setDragEnabled(true);
    m_contactsTableView->setDragDropMode(QAbstractItemView::DragOnly);
    m_textBrowser = new QTextBrowser(this);
    m_textBrowser->setObjectName(QStringLiteral("textBrowser"));

    auto* contactsSplitter = new QSplitter(Qt::Vertical, this);
    contactsSplitter->setHandleWidth(0);
    contactsSplitter->addWidget(m_contactsTableView);
    contactsSplitter->addWidget(m_textBrowser);
    auto* mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->setHandleWidth(0);
    mainSplitter->addWidget(m_booksTreeView);
    mainSplitter->addWidget(contactsSplitter);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bookRow);
    layout->addLayout(contactRow);
    // The stretch of 1 gives all spare height to the splitter, and the two button rows keep their
    // own.
    layout->addWidget(mainSplitter, 1);
}

void AddressBookWindow::initBooksTreeModel()
{
    m_booksModel = new QStandardItemModel(this);
    m_booksModel->setHorizontalHeaderLabels({ tr("Addresses Books") });
    // setModel() also creates the view's selection model. connections() and fillBooksTree() use
    // that object, so this has to run before both.
    m_booksTreeView->setModel(m_booksModel);
}

void AddressBookWindow::initBooksTreeVeiw()
{
    setFontSizeForWidget(m_booksTreeView, FontSize13);
    m_booksTreeView->setIconSize(QSize(20, 20));
    m_booksTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_booksTreeView, &QWidget::customContextMenuRequested, this, &AddressBookWindow::contextMenuOfBooksTree);
    // Contacts dropped on a book are moved there.
    m_booksTreeView->viewport()->installEventFilter(this);
}

// Needs the widgets, both models and the event filter to exist. The selection signals are bound to
// the present selection models: giving a view another model later would replace its selection
// model, and these connections would have to be made again.
void AddressBookWindow::connections()
{
    connect(m_newBookBtn, &QToolButton::clicked, this, &AddressBookWindow::showNewBookDialog);
    connect(m_deleteBookBtn, &QToolButton::clicked, this, &AddressBookWindow::removeAddressBook);
    connect(m_newGroupBtn, &QToolButton::clicked, this, &AddressBookWindow::onNewGroupClicked);
    connect(m_editGroupBtn, &QToolButton::clicked, this, &AddressBookWindow::onEditGroupClicked);
    connect(m_deleteGroupBtn, &QToolButton::clicked, this, &AddressBookWindow::onDeleteGroupClicked);
    connect(m_newContactBtn, &QToolButton::clicked, this, &AddressBookWindow::showNewContactDialog);
    connect(m_editContactBtn, &QToolButton::clicked, this, &AddressBookWindow::showContactPropertiesDialog);
    connect(m_deleteContactBtn, &QToolButton::clicked, this, &AddressBookWindow::onDeleteContactsButtonClicked);
    connect(m_writeBtn, &QToolButton::clicked, this, &AddressBookWindow::writeEmailToContact);
    connect(m_importBtn, &QToolButton::clicked, this, &AddressBookWindow::importContacts);
    connect(m_inviteBtn, &QToolButton::clicked, this, &AddressBookWindow::inviteContacts);
    connect(m_contactsTableView, &QAbstractItemView::doubleClicked, this,
        &AddressBookWindow::showContactPropertiesDialog);
    connect(m_contactsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &AddressBookWindow::currentContactChanged);
    connect(m_booksTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &AddressBookWindow::onCurrentBookChanged);
    // A double click on a group arrives here too; renameAddressBook() returns at once for anything
    // but a book.
    connect(m_booksTreeView, &QAbstractItemView::doubleClicked, this, &AddressBookWindow::renameAddressBook);
    connect(m_eventFilter, &EventFilter::keyPressed, this, &AddressBookWindow::onContactsTableKeyPressed);
    connect(m_searchButton, &QPushButton::clicked, this, &AddressBookWindow::onSearchBtnClicked);
    connect(m_searchEdit, &QLineEdit::returnPressed, this, &AddressBookWindow::onSearchBtnClicked);
    connect(m_searchEdit, &LineEdit::clearClicked, this, &AddressBookWindow::onSearchClearBtnClicked);
}

void AddressBookWindow::setComposeEnabled(bool enabled)
{
    m_composeEnabled = enabled;
    m_writeBtn->setEnabled(enabled);
}

void AddressBookWindow::warn(const QString& text)
{
    DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

// Runs the base class first, because only then is it known whether the close was accepted. If it
// was refused, the window stays and keeps its letters; without a parent there is no one to hand
// them to.
void AddressBookWindow::closeEvent(QCloseEvent* event)
{
    saveStateOfUi();
    QDialog::closeEvent(event);
    // The book goes with its close; a letter begun from it stays, with the book's owner, which asks
    // about it at the end as about its own letters.
    if (!event->isAccepted() || !parentWidget()) {
        return;
    }
    // Only direct children are taken. The window is deleted on close and its children go with it,
    // so a form that is hidden at this point is not moved and ends here.
    for (SendMailForm* form : findChildren<SendMailForm*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (form->isVisible()) {
            // The flags are passed along because setParent() without them would turn the form from
            // a window of its own into a widget inside the parent. Changing the parent also hides
            // the form, hence the show() after it.
            form->setParent(parentWidget(), form->windowFlags());
            form->show();
        }
    }
}

// Null when the tree has no current row, since an invalid index has no item. Callers have to test
// for it.
QStandardItem* AddressBookWindow::currentTreeItem() const
{
    return m_booksModel->itemFromIndex(m_booksTreeView->currentIndex());
}

// Goes by the selection and not by the current index, which can stay on a row that is no longer
// selected. Null when nothing is selected.
QStandardItem* AddressBookWindow::firstSelectedTreeItem() const
{
    const QModelIndexList selected = m_booksTreeView->selectionModel()->selectedRows();
    return selected.isEmpty() ? nullptr : m_booksModel->itemFromIndex(selected.first());
}

// False for a group inside the collected book: only book items are given CollectedRole, so a group
// has to be judged through its parent.
bool AddressBookWindow::isCollectedBookCurrent() const
{
    const QStandardItem* item = currentTreeItem();
    return item && item->data(ItemKindRole).toInt() == BookItem && item->data(CollectedRole).toBool();
}

// Returns 0 when nothing is current. The kind of the item is not checked, so use
// readIdsFromTreeItem() where a group must not be taken for a book.
int AddressBookWindow::currentBookId() const
{
    const QStandardItem* item = currentTreeItem();
    return item ? item->data(IdRole).toInt() : 0;
}

// Each output pointer may be null, and outputs that do not apply are left as they were, so the
// caller must set starting values. For group 7 under book 3 it gives GroupItem, book 3 and group
// 7; for book 3 itself it gives BookItem and book 3 and does not write groupId. A null item writes
// nothing.
void AddressBookWindow::readIdsFromTreeItem(QStandardItem* item, int* kind, int* bookId, int* groupId)
{
    if (!item) {
        return;
    }
    const int itemKind = item->data(ItemKindRole).toInt();
    if (kind) {
        *kind = itemKind;
    }
    if (itemKind == BookItem && bookId) {
        *bookId = item->data(IdRole).toInt();
    } else if (itemKind == GroupItem) {
        if (groupId) {
            *groupId = item->data(IdRole).toInt();
        }
        if (bookId && item->parent()) {
            *bookId = item->parent()->data(IdRole).toInt();
        }
    }
}

// Throws the whole tree away and reads it again, so item pointers and indexes taken earlier are no
// longer valid. The first book becomes current, whatever was current before.
void AddressBookWindow::fillBooksTree()
{
    QItemSelectionModel* selection = m_booksTreeView->selectionModel();
    // Removing the rows changes the selection. With the signals blocked, the contacts table is not
    // refilled for rows that are about to disappear. They must be let through again before
    // setCurrentIndex(), or the table would not be filled at all.
    selection->blockSignals(true);
    m_booksModel->removeRows(0, m_booksModel->rowCount());
    for (const AddressBook& book : Manager::instance()->addressBookList()) {
        addBookToTree(book);
    }
    selection->blockSignals(false);
    // The selection change fills the contacts table.
    m_booksTreeView->setCurrentIndex(m_booksModel->index(0, 0));
}

// Appends the book at the end and then its groups, without making it current. It does not look for
// an item with the same id, so calling it twice for one book gives two rows.
void AddressBookWindow::addBookToTree(const AddressBook& book)
{
    auto* item = new QStandardItem(book.name());
    item->setData(book.id(), IdRole);
    item->setData(book.isCollected(), CollectedRole);
    item->setData(BookItem, ItemKindRole);
    // The item has a valid index only once it is in the model, so it is appended before expand()
    // asks for that index. From here on the model owns it.
    m_booksModel->appendRow(item);
    m_booksTreeView->expand(item->index());
    bool ok = false;
    const QList<AddressGroup> groups = Manager::instance()->addressGroupsByBookId(book.id(), &ok);
    // A failed read of the groups leaves the book in the tree without them and does not stop
    // fillBooksTree() from adding the next book.
    if (!ok) {
        return;
    }
    for (const AddressGroup& group : groups) {
        addGroupToBook(group, item);
    }
}

// CollectedRole is not set, so it reads as false for a group, even in the collected book. The
// button and menu rules rely on that.
void AddressBookWindow::addGroupToBook(const AddressGroup& group, QStandardItem* bookItem)
{
    auto* item = new QStandardItem(group.name());
    item->setData(group.id(), IdRole);
    item->setData(GroupItem, ItemKindRole);
    bookItem->appendRow(item);
}

// Sets the buttons by the kind of the current item and then loads its contacts. A personal book
// allows a new group, a new contact and its own deletion; the collected book allows only the new
// group; a group allows editing and deleting itself and a new contact. With no current item, the
// buttons and the table stay as they are.
void AddressBookWindow::onCurrentBookChanged()
{
    const QStandardItem* item = currentTreeItem();
    if (!item) {
        return;
    }
    const bool collected = item->data(CollectedRole).toBool();
    const bool book = item->data(ItemKindRole).toInt() == BookItem;
    m_newGroupBtn->setEnabled(book);
    m_editGroupBtn->setEnabled(!book);
    m_deleteGroupBtn->setEnabled(!book);
    m_deleteBookBtn->setEnabled(book && !collected);
    m_newContactBtn->setEnabled(!book || !collected);
    fillContactsTable();
}

void AddressBookWindow::showNewBookDialog()
{
    NewAddressBookDialog dialog(nullptr);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    // Only the name is taken from the dialog, and the false makes this a personal book and not the
    // collected one.
    AddressBook book(dialog.addressBook().name(), false);
    if (!Manager::instance()->addAddressBook(&book)) {
        warn(tr("Can't add new Address book."));
        return;
    }
    // Comes after the store call because the tree item and the column layout are both filed under
    // book.id().
    addBookToTree(book);
    // The hash can hold several entries for one key, so insert() alone would add a second layout
    // beside an existing one instead of replacing it.
    if (!m_bookInfos.contains(book.id())) {
        m_bookInfos.insert(book.id(), defaultBookInfo());
    }
}

void AddressBookWindow::renameAddressBook(const QModelIndex& addressBookIndex)
{
    QStandardItem* item = m_booksModel->itemFromIndex(addressBookIndex);
    if (!item || item->data(ItemKindRole).toInt() != BookItem) {
        return;
    }
    bool ok = false;
    // The book is read again from the store by its id, so the dialog starts from the stored values
    // and not from the text in the tree. The collected book and one that cannot be read end here
    // without a message.
    const AddressBook book = Manager::instance()->addressBook(item->data(IdRole).toInt(), &ok);
    if (!ok || !book.isValid() || book.isCollected()) {
        return;
    }
    NewAddressBookDialog dialog(nullptr);
    dialog.setAddressBook(book);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    const AddressBook renamed = dialog.addressBook();
    if (!Manager::instance()->editAddressBook(renamed)) {
        warn(tr("Can't rename Address book!"));
        return;
    }
    // Reached only when the store took the new name, so a refused rename leaves the old one on
    // screen.
    item->setText(renamed.name());
}

// Acts on the first selected row, while the group handlers use the current one. The checks come
// before the question, so the user is not asked to confirm a deletion that would then be refused.
void AddressBookWindow::removeAddressBook()
{
    QStandardItem* item = firstSelectedTreeItem();
    if (!item || item->data(ItemKindRole).toInt() != BookItem) {
        return;
    }
    Manager* manager = Manager::instance();
    bool ok = false;
    const QList<AddressBook> books = manager->addressBookList(&ok);
    if (!ok) {
        return;
    }
    // With two books in the list the removal is refused with this message; with three it goes on
    // to the question.
    if (books.size() == 2) {
        warn(tr("Can't remove Address book. At least one personal address book must be present"));
        return;
    }
    const int id = item->data(IdRole).toInt();
    const AddressBook book = manager->addressBook(id, &ok);
    // The collected book is never removed, whatever asks for it.
    if (!ok || !book.isValid() || book.isCollected()) {
        return;
    }
    if (DialogSeam::messageBox(this, QMessageBox::Question, QCoreApplication::applicationName(),
            tr("All contacts from the book will be deleted. Do you really want to delete the book '%1'?")
                .arg(book.name()),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    if (!manager->removeAddressBook(id)) {
        warn(tr("Can't remove Address book!"));
        return;
    }
    // remove() drops all layouts kept under this id, of which the multi-hash may hold more than
    // one.
    m_bookInfos.remove(id);
    // The groups are child rows of the book's item, so they leave the tree together with it.
    m_booksModel->removeRow(item->row());
}

void AddressBookWindow::onNewGroupClicked()
{
    QStandardItem* item = currentTreeItem();
    if (!item) {
        return;
    }
    // With a group current, the new group goes into that group's book: on a group under book 3 the
    // dialog is given book id 3.
    QStandardItem* bookItem = item->data(ItemKindRole).toInt() == BookItem ? item : item->parent();
    if (!bookItem) {
        return;
    }
    GroupPropertiesDialog dialog(this);
    dialog.setAddressBookId(bookItem->data(IdRole).toInt());
    if (DialogSeam::exec(&dialog) == QDialog::Accepted) {
        // Refilling the tree also moves the current row back to the first book.
        fillBooksTree();
    }
}

void AddressBookWindow::onEditGroupClicked()
{
    QStandardItem* item = currentTreeItem();
    if (!item || item->data(ItemKindRole).toInt() != GroupItem) {
        return;
    }
    GroupPropertiesDialog dialog(this);
    dialog.setAddressGroupId(item->data(IdRole).toInt());
    if (DialogSeam::exec(&dialog) == QDialog::Accepted) {
        fillBooksTree();
    }
}

void AddressBookWindow::onDeleteGroupClicked()
{
    QStandardItem* item = currentTreeItem();
    // An id of 0 is refused along with a missing item and a book, before the user is asked.
    if (!item || item->data(ItemKindRole).toInt() != GroupItem || item->data(IdRole).toInt() == 0) {
        return;
    }
    if (DialogSeam::messageBox(this, QMessageBox::Question, tr("Delete group of addresses"),
            tr("Delete selected group of contacts?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    if (!Manager::instance()->removeAddressGroup(item->data(IdRole).toInt())) {
        l.error(this) << "Failed to remove group of addresses";
        showStoreFailure(this, tr("The group %1 could not be removed.").arg(item->text()));
        // The row stays in the tree, because the group was not removed from the store.
        return;
    }
    // A group item is created under a book item, so it has a parent here. Removing the row deletes
    // the item, which must not be used afterwards.
    item->parent()->removeRow(item->row());
}

// Builds the menu without running it. The object names given to the actions are what
// onBooksTreeMenuTriggered() recognises, so a name changed here has to be changed there too. The
// caller disposes of the menu.
QMenu* AddressBookWindow::createBooksTreeMenu(const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    QStandardItem* item = m_booksModel->itemFromIndex(index);
    // An invalid index, from a click below the last row, gives a menu with New Book as its only
    // entry.
    if (!item) {
        menu->addAction(icon("add-book.png"), tr("New Book"))->setObjectName(QStringLiteral("newBook"));
        return menu;
    }
    const bool collected = item->data(CollectedRole).toBool();
    const bool group = item->data(ItemKindRole).toInt() == GroupItem;
    QAction* newContact = menu->addAction(icon("add-new-contact.png"), tr("New Contact"));
    newContact->setObjectName(QStringLiteral("newContact"));
    // Open to groups and to personal books, since a group reads as not collected. Rename and
    // Delete below test for a group as well, because they act on books only.
    newContact->setEnabled(!collected);
    menu->addSeparator();
    QAction* rename = menu->addAction(tr("Rename"));
    rename->setObjectName(QStringLiteral("rename"));
    rename->setEnabled(!collected && !group);
    QAction* remove = menu->addAction(icon("delete-book.png"), tr("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    remove->setEnabled(!collected && !group);
    menu->addSeparator();
    return menu;
}

void AddressBookWindow::onBooksTreeMenuTriggered(QAction* action, const QModelIndex& index)
{
    // The action is null when the menu was closed without a choice.
    if (!action) {
        return;
    }
    // The choice is told by object name, because the visible texts are translated. Only the rename
    // uses the index; the other actions find their item through the tree's current or selected
    // row.
    const QString name = action->objectName();
    if (name == QLatin1String("newBook")) {
        showNewBookDialog();
    } else if (name == QLatin1String("newContact")) {
        showNewContactDialog();
    } else if (name == QLatin1String("rename")) {
        renameAddressBook(index);
    } else if (name == QLatin1String("delete")) {
        removeAddressBook();
    }
}

void AddressBookWindow::contextMenuOfBooksTree(const QPoint& pos)
{
    const QModelIndex index = m_booksTreeView->indexAt(pos);
    QMenu* menu = createBooksTreeMenu(index);
    // The position is in the viewport's coordinates, which suits indexAt() above but has to be
    // mapped to the screen for exec(). That call returns once the menu has closed.
    QAction* chosen = menu->exec(m_booksTreeView->viewport()->mapToGlobal(pos));
    onBooksTreeMenuTriggered(chosen, index);
    // The chosen action belongs to the menu, so the menu may go only after the handler has used
    // it. Its parent is the window, and without this call one menu would remain for each right
    // click until the window closes.
    menu->deleteLater();
}

// Watches the viewport, because that is the widget of a tree view that receives the drops.
bool AddressBookWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_booksTreeView->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == m_contactsTableView) {
            handleContactsDropEvent(drop);
        }
        // Every drop on the tree stops here, whether it was handled or not. The view's own drop
        // code would otherwise try to put the dragged data into the tree as new items.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Contacts import and invitations
void AddressBookWindow::importContacts()
{
    ImportContactsWizard importWizard;
    // Cancelling the import ends here: no invitation is offered and the tree is left alone.
    if (DialogSeam::exec(&importWizard) != QDialog::Accepted) {
        return;
    }
    l.debug(this) << "contacts importer done successfully";
    InviteContactsWizard inviteWizard;
    DialogSeam::exec(&inviteWizard);
    // The answer of the invitation wizard is not looked at. The import was accepted before it, so
    // the tree is read again either way, which also selects the first book and refills the
    // contacts table.
    fillBooksTree();
}

void AddressBookWindow::inviteContacts()
{
    InviteContactsWizard wizard;
    DialogSeam::exec(&wizard);
    // The wizard has no parent window, so when it closes the manager is activated and raised
    // explicitly.
    activateWindow();
    raise();
}
