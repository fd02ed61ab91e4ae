// The accounts tree's right-click menus, an account's custom folders (create, rename,
// delete), emptying Trash, and the folders an account-data import creates and fills.
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/storefailure.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/accountstartpage.h"
#include "ui/settings/addnewfolderdialog.h"
#include "ui/settings/deletecustomfolderdialog.h"
#include "ui_mainwindow.h"

#include <QMenu>
#include <QStandardItemModel>

// Folder actions start at a right-click in the tree or on the account start page and travel as
// numeric ids; the id variants look up the tree row and pass it to the dialog variants. Those read
// the store through Manager, ask the user, write to the store and touch the tree last, so a failed
// write leaves the tree as it was. The import slots run the other way: the store already holds the
// folder, and the tree and the open message list catch up with it. A folder is identified by its
// id together with its type, standard or custom.
static Log::Logger l("MainWindow");

namespace {
const char kResourceIconFolder[] = ":/res/images/new-folder.png";
const char kResourceIconProperties[] = ":/res/images/properties.png";
} // namespace

// The start page knows accounts and folders by id, so its signals go to the id variants, which do
// nothing when the tree has no matching row.
void MainWindow::connectFolders()
{
    connect(m_ui->accountsTreeView, &QWidget::customContextMenuRequested, this,
        &MainWindow::contextMenuOfAccountsTree);
    connect(m_accountStartPage, &AccountStartPage::createFolderRequested, this,
        &MainWindow::showAddNewFolderDialogForProfile);
    connect(m_accountStartPage, &AccountStartPage::renameFolderRequested, this,
        &MainWindow::showRenameFolderDialogFor);
    connect(m_accountStartPage, &AccountStartPage::deleteFolderRequested, this,
        &MainWindow::showDeleteFolderDialogFor);
}

void MainWindow::contextMenuOfAccountsTree(const QPoint& pos)
{
    const QModelIndex index = m_ui->accountsTreeView->indexAt(pos);
    QStandardItem* item = m_accountsTreeModel->itemFromIndex(index);
    // A right-click on empty space gives an invalid index, and itemFromIndex returns null for it.
    if (!index.isValid() || !item) {
        return;
    }
    switch (item->data(TreeItemKindRole).toInt()) {
    case AccountTreeItem:
        contextMenuOfAccountItem(pos);
        break;
    case FolderTreeItem:
        contextMenuOfFolderItem(pos);
        break;
    default:
        break;
    }
}

void MainWindow::contextMenuOfAccountItem(const QPoint& pos)
{
    QStandardItem* item = m_accountsTreeModel->itemFromIndex(m_ui->accountsTreeView->indexAt(pos));
    // The window is the menu's parent, so without the scoped pointer a menu would stay alive after
    // each right-click until the window closes. exec() blocks until the menu is closed, which
    // keeps the menu alive while it is on screen.
    QScopedPointer<QMenu> menu(createAccountItemMenu(item));
    if (menu) {
        menu->exec(m_ui->accountsTreeView->viewport()->mapToGlobal(pos));
    }
}

void MainWindow::contextMenuOfFolderItem(const QPoint& pos)
{
    QStandardItem* item = m_accountsTreeModel->itemFromIndex(m_ui->accountsTreeView->indexAt(pos));
    QScopedPointer<QMenu> menu(createFolderItemMenu(item));
    if (menu) {
        menu->exec(m_ui->accountsTreeView->viewport()->mapToGlobal(pos));
    }
}

// Builds the menu without showing it. The caller has to delete the result, which is null for a row
// that is not an account.
QMenu* MainWindow::createAccountItemMenu(QStandardItem* accountRow)
{
    if (!accountRow || accountRow->data(TreeItemKindRole).toInt() != AccountTreeItem) {
        return nullptr;
    }
    const int profileId = accountRow->data(TreeItemIdRole).toInt();
    auto* menu = new QMenu(this);
    // The action keeps the id and not the row pointer; the row is looked up again when the action
    // is triggered.
    menu->addAction(QIcon(QLatin1String(kResourceIconFolder)), tr("New Folder") + QStringLiteral("..."), this,
        [this, profileId] { showAddNewFolderDialogForProfile(profileId); });
    menu->addAction(QIcon(QLatin1String(kResourceIconProperties)), tr("Settings") + QStringLiteral("..."), this,
        &MainWindow::showSettingsDialog);
    return menu;
}

// Same ownership as createAccountItemMenu(). The row must sit directly under its account row,
// because the profile id is read from the parent.
QMenu* MainWindow::createFolderItemMenu(QStandardItem* folderRow)
{
    if (!folderRow || folderRow->data(TreeItemKindRole).toInt() != FolderTreeItem || !folderRow->parent()) {
        return nullptr;
    }
    const int folderType = folderRow->data(TreeFolderTypeRole).toInt();
    const int folderId = folderRow->data(TreeItemIdRole).toInt();
    const int profileId = folderRow->parent()->data(TreeItemIdRole).toInt();
    const bool custom = folderType != StandartFolderType;
    // A custom folder may carry the same number as a standard one, so the type is checked before
    // the id. A custom folder whose id equals StandartFolderTrash therefore still gets the custom
    // entries and no Empty Trash.
    auto is = [&](StandartFolderId id) { return !custom && folderId == id; };
    auto* menu = new QMenu(this);
    // The two tests are independent of each other. Trash passes this one and fails the next, so it
    // can be marked read or unread but not moved to Trash; Favorite fails this one and passes the
    // next, so it offers just the move.
    if (custom || !(is(StandartFolderOutbox) || is(StandartFolderFavorite) || is(StandartFolderImportant))) {
        menu->addAction(tr("Mark All Read"), this,
            [this, profileId, folderType, folderId] { setFolderReadStatus(profileId, folderType, folderId, true); });
        menu->addAction(tr("Mark All Unread"), this,
            [this, profileId, folderType, folderId] { setFolderReadStatus(profileId, folderType, folderId, false); });
    }
    if (custom || !(is(StandartFolderOutbox) || is(StandartFolderTrash))) {
        menu->addAction(tr("Move All to Trash"), this, [this, profileId, folderType, folderId] {
            setFolderDeletedStatus(profileId, folderType, folderId, true);
        });
    }
    if (custom) {
        menu->addAction(tr("Rename Folder"), this,
            [this, profileId, folderId] { showRenameFolderDialogFor(profileId, folderId); });
        menu->addAction(tr("Delete Folder"), this,
            [this, profileId, folderId] { showDeleteFolderDialogFor(profileId, folderId); });
    }
    if (is(StandartFolderTrash)) {
        QAction* empty
            = menu->addAction(tr("Empty Trash"), this, [this, profileId] { showEmptyTrashDialog(profileId); });
        // The count is taken while the menu is being built, so the entry reflects Trash at the
        // moment of the right-click. With a profile id of 0 or less nothing is counted and the
        // entry stays enabled.
        if (profileId > 0 && Manager::instance()->deletedEmailsCount(profileId, QString()) < 1) {
            empty->setEnabled(false);
        }
    }
    return menu;
}

// Compares the names exactly, case included: "Work" and "work" count as two different folders. The
// list is expected to hold one account's folders, so the same name may exist in another account.
bool MainWindow::customFolderAlreadyExists(const QList<CustomFolder>& folders, const QString& name)
{
    for (const CustomFolder& folder : folders) {
        if (folder.name() == name) {
            return true;
        }
    }
    return false;
}

QString MainWindow::notCreated(const QString& folder, int profileId) const
{
    // Both values go into a single arg() call, which fills the two places in one pass. With
    // chained calls, a folder named "%2" would have its own text replaced by the address.
    return tr("The folder %1 could not be created in %2.").arg(folder, accountAddress(profileId));
}

// Takes the account row because the callers already hold it; a null row falls back to profile id
// 0.
QString MainWindow::notRenamed(const QString& folder, const QStandardItem* accountRow) const
{
    const int profileId = accountRow ? accountRow->data(TreeItemIdRole).toInt() : 0;
    return tr("The folder %1 of %2 could not be renamed.").arg(folder, accountAddress(profileId));
}

void MainWindow::showAddNewFolderDialogForProfile(int profileId)
{
    if (QStandardItem* accountRow = profileItem(profileId)) {
        showAddNewFolderDialogForItem(accountRow);
    }
}

// The name is checked after the dialog closes, against a list freshly read from the store.
// Cancelling, a failed read, a duplicate name and a failed insert each end here with no row added.
void MainWindow::showAddNewFolderDialogForItem(QStandardItem* accountRow)
{
    if (!accountRow) {
        return;
    }
    AddNewFolderDialog dialog(this);
    if (DialogSeam::exec(&dialog) == 0) {
        return;
    }
    const int profileId = accountRow->data(TreeItemIdRole).toInt();
    CustomFolder folder(profileId, dialog.getName());
    bool ok = false;
    const QList<CustomFolder> folders = Manager::instance()->customFoldersList(profileId, &ok);
    // An unreadable list cannot rule out a duplicate, so creation stops here and is not treated as
    // if the account had no folders.
    if (!ok) {
        l.error(this) << "Can't retrieve custom folders list from DB for profile:" << profileId;
        showStoreFailure(this, notCreated(folder.name(), profileId));
        return;
    }
    if (customFolderAlreadyExists(folders, folder.name())) {
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Folder already exists"),
            tr("Folder with this name already exists. New folder not created."), QMessageBox::Ok);
        return;
    }
    // The folder is passed by pointer because its id is known only after the insert; the tree row
    // below needs that id, so it must be added afterwards.
    if (!Manager::instance()->addCustomFolder(&folder)) {
        showStoreFailure(this, notCreated(folder.name(), profileId));
        return;
    }
    addFolderToTree(accountRow, folder.name(), CustomFolderType, folder.id());
}

// The row of an account's custom folder; null for ids below 1 or rows not in the tree.
QStandardItem* MainWindow::customFolderRow(int profileId, int customFolderId) const
{
    if (profileId < 1 || customFolderId < 1) {
        return nullptr;
    }
    // The account may have no row either, so folderItem() is relied on to accept a null parent.
    // The false asks for a custom folder, not a standard one with the same id.
    return folderItem(profileItem(profileId), customFolderId, false);
}

void MainWindow::showRenameFolderDialogFor(int profileId, int customFolderId)
{
    if (QStandardItem* folderRow = customFolderRow(profileId, customFolderId)) {
        showRenameFolderDialogForItem(folderRow);
    }
}

void MainWindow::showRenameFolderDialogForItem(QStandardItem* folderRow)
{
    if (!folderRow || !folderRow->parent()) {
        return;
    }
    const int folderId = folderRow->data(TreeItemIdRole).toInt();
    bool ok = false;
    // The dialog starts from the stored name, not from the row's text, which has passed through
    // OutsideText::shown() and may differ from it.
    const CustomFolder current = Manager::instance()->customFolder(folderId, &ok);
    if (!ok) {
        showStoreFailure(this, notRenamed(folderName(folderRow), folderRow->parent()));
        return;
    }
    AddNewFolderDialog dialog(this);
    dialog.setName(current.name());
    if (DialogSeam::exec(&dialog) == 0) {
        return;
    }
    QStandardItem* accountRow = folderRow->parent();
    const int profileId = accountRow->data(TreeItemIdRole).toInt();
    // Keeps the existing folder id, so the edit changes the name of that folder and does not make
    // a new one.
    const CustomFolder folder(folderId, profileId, dialog.getName());
    const QList<CustomFolder> folders = Manager::instance()->customFoldersList(profileId, &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve custom folders list from DB for profile:" << profileId;
        showStoreFailure(this, notRenamed(current.name(), accountRow));
        return;
    }
    // Its own name counts too: keeping it renames nothing.
    if (customFolderAlreadyExists(folders, folder.name())) {
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Folder already exist"),
            tr("Folder with this name already exists. Folder not renamed."), QMessageBox::Ok);
        return;
    }
    if (!Manager::instance()->editCustomFolder(folder)) {
        showStoreFailure(this, notRenamed(current.name(), accountRow));
        return;
    }
    // Reached only after the store has accepted the new name. The duplicate check and the store
    // work with the raw name; just the tree shows the converted one.
    folderRow->setText(OutsideText::shown(folder.name()));
    updateUnreadEmailsCount(accountRow, folderRow);
}

void MainWindow::showDeleteFolderDialogFor(int profileId, int customFolderId)
{
    if (QStandardItem* folderRow = customFolderRow(profileId, customFolderId)) {
        showDeleteFolderDialogForItem(folderRow);
    }
}

// Reads the folder and its message count before asking anything, so a store failure is reported
// before the user has to decide about the contents.
void MainWindow::showDeleteFolderDialogForItem(QStandardItem* folderRow)
{
    if (!folderRow) {
        return;
    }
    const int folderId = folderRow->data(TreeItemIdRole).toInt();
    bool ok = false;
    const CustomFolder folder = Manager::instance()->customFolder(folderId, &ok);
    // A lambda, so the message is put together only when a step fails. It reads the row and its
    // parent, so it must not be called once the row has been removed.
    const auto notDeleted = [folderRow] {
        const QStandardItem* accountRow = folderRow->parent();
        return tr("The folder %1 of %2 could not be deleted.")
            .arg(folderName(folderRow), accountAddress(accountRow ? accountRow->data(TreeItemIdRole).toInt() : 0));
    };
    if (!ok) {
        l.warn(this) << "Can't retrieve custom folder with id =" << folderId;
        showStoreFailure(this, notDeleted());
        return;
    }
    const int count = Manager::instance()->emailsCount(folder.profileId(), folderId, QString(), &ok, false);
    if (!ok) {
        l.warn(this) << "Can't retrieve emails count for custom folder with id =" << folderId;
        showStoreFailure(this, notDeleted());
        return;
    }
    // An empty folder goes without a question.
    bool deleteItemsInside = true;
    // The dialog asks what happens to the messages inside, and anything but Accepted leaves the
    // folder alone. With a count of 0 the dialog is skipped and the flag keeps its initial true.
    if (count > 0) {
        DeleteCustomFolderDialog dialog;
        if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
            return;
        }
        deleteItemsInside = dialog.deleteItemsInside();
    }
    if (!Manager::instance()->removeCustomFolder(folderId, deleteItemsInside)) {
        showStoreFailure(this, notDeleted());
        return;
    }
    // removeRow() deletes the item, so folderRow is invalid from here on. That is why the account
    // is found below through the profile id in the folder read earlier.
    if (QStandardItem* parent = folderRow->parent()) {
        parent->removeRow(folderRow->row());
    }
    if (QStandardItem* accountRow = profileItem(folder.profileId())) {
        updateUnreadEmailsCountAllFolders(accountRow);
    }
}

void MainWindow::showEmptyTrashDialog(int profileId)
{
    // Only an explicit Yes empties the Trash; any other way of closing the box changes nothing.
    if (DialogSeam::messageBox(this, QMessageBox::Question, tr("Empty Trash"),
            tr("Do you really want to delete all messages from Trash?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes) {
        emptyTrash(profileId);
    }
}

// The signal carries ids alone, so the name is read back from the store. This row has to exist
// before onFolderImported() arrives for the same folder, since that slot ignores folders without a
// row.
void MainWindow::onCustomFolderCreatedImport(int profileId, int customFolderId)
{
    l.debug(this) << "Custom folder created. profileId =" << profileId << "customFolderId =" << customFolderId;
    QStandardItem* accountRow = profileItem(profileId);
    if (!accountRow) {
        return;
    }
    bool ok = false;
    const CustomFolder folder = Manager::instance()->customFolder(customFolderId, &ok);
    if (ok) {
        addFolderToTree(accountRow, folder.name(), CustomFolderType, customFolderId);
    }
}

void MainWindow::onFolderImported(int profileId, int folderId, bool isStandart)
{
    l.debug(this) << "Folder imported. profile =" << profileId << "folderId =" << folderId
                  << "isStandart =" << isStandart;
    QStandardItem* accountRow = profileItem(profileId);
    // An account missing from the tree gives a null row here, and the folder lookup is relied on
    // to return null for it, so this one test covers both cases.
    if (!folderItem(accountRow, folderId, isStandart)) {
        return;
    }
    updateUnreadEmailsCountAllFolders(accountRow);
    updateSelectedFolderImport(profileId, folderId, isStandart);
}

// Refills the message list only when the imported folder is the one on display; an import into
// another folder leaves the user's current view alone.
void MainWindow::updateSelectedFolderImport(int importedProfileId, int importedFolderId, bool isStandart)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    const int importedType = isStandart ? StandartFolderType : CustomFolderType;
    // The type must match as well as the ids: importing custom folder 5 must not reload the view
    // while standard folder 5 of the same account is open.
    if (profileId != 0 && folderId != 0 && profileId == importedProfileId && folderId == importedFolderId
        && folderType == importedType) {
        fillMessagesView(profileId, folderId, folderType, itemKind, false);
    }
}
