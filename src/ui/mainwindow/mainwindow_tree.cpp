// The accounts tree: one row per active account with its standard and custom folders, the
// counts in the folder texts, the connection icons, and the right panel that follows the
// current row.
#include "database/customfolder.h"
#include "database/dbmanager.h"
#include "share/keystore/keystoreobserver.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/settings/accountstartpage.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"
#include "utils.h"

#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
const char kResourcePrefixOfImages[] = ":/res/images/";
const char kResourceIconEnvelope[] = "envelope.png";
const char kResourceIconConnectedLan[] = "brevant-connected-lan.png";
const char kResourceIconConnectedInternet[] = "brevant-connected-internet.png";
const char kResourceIconConnectedRelay[] = "brevant-connected-relay.png";
const char kResourceIconDisconnected[] = "brevant-disconnected.png";
const char kResourceIconFolderInbox[] = "inbox.png";
const char kResourceIconFolderOutbox[] = "outbox.png";
const char kResourceIconFolderDraft[] = "draftsbox.png";
const char kResourceIconFolderSent[] = "sentbox.png";
const char kResourceIconFolderSpam[] = "spambox.png";
const char kResourceIconFolderTrash[] = "trashbox.png";
const char kResourceIconFavorite[] = "favorite.png";
const char kResourceIconImportanceHead[] = "importance-head.png";
const char kResourceIconFolderCustom[] = "custombox.png";

const char kStandartFolderNameInbox[] = QT_TRANSLATE_NOOP("MainWindow", "Inbox");
const char kStandartFolderNameOutbox[] = QT_TRANSLATE_NOOP("MainWindow", "Outbox");
const char kStandartFolderNameDrafts[] = QT_TRANSLATE_NOOP("MainWindow", "Drafts");
const char kStandartFolderNameSent[] = QT_TRANSLATE_NOOP("MainWindow", "Sent");
const char kStandartFolderNameSpam[] = QT_TRANSLATE_NOOP("MainWindow", "Spam");
const char kStandartFolderNameDeletedItems[] = QT_TRANSLATE_NOOP("MainWindow", "Trash");
const char kStandartFolderNameFavorite[] = QT_TRANSLATE_NOOP("MainWindow", "Favorite");
const char kStandartFolderNameImportant[] = QT_TRANSLATE_NOOP("MainWindow", "Important");

// In folder-id order, 1 to 8.
const char* const kStandartFolderNames[] = { kStandartFolderNameInbox, kStandartFolderNameOutbox,
    kStandartFolderNameDrafts, kStandartFolderNameSent, kStandartFolderNameSpam, kStandartFolderNameDeletedItems,
    kStandartFolderNameFavorite, kStandartFolderNameImportant };
const char* const kStandartFolderIcons[] = { kResourceIconFolderInbox, kResourceIconFolderOutbox,
    kResourceIconFolderDraft, kResourceIconFolderSent, kResourceIconFolderSpam, kResourceIconFolderTrash,
    kResourceIconFavorite, kResourceIconImportanceHead };

QIcon resourceIcon(const char* file)
{
    return QIcon(QLatin1String(kResourcePrefixOfImages) + QLatin1String(file));
}

QColor accountColor(int type)
{
    switch (type) {
    case AccountMobile:
        return QColor(QStringLiteral("#FFC1C1"));
    case AccountPro:
        return QColor(QStringLiteral("#B7FFB7"));
    case AccountHipaa:
        return QColor(QStringLiteral("#4FAFFF"));
    default:
        return QColor();
    }
}
} // namespace

QIcon connectionIcon(Manager::HbState state)
{
    switch (state) {
    case Manager::HbStateInternet:
        return resourceIcon(kResourceIconConnectedInternet);
    case Manager::HbStateRelay:
        return resourceIcon(kResourceIconConnectedRelay);
    case Manager::HbStateDisconnected:
        return resourceIcon(kResourceIconDisconnected);
    case Manager::HbStateLan:
    default:
        return resourceIcon(kResourceIconConnectedLan);
    }
}

QIcon MainWindow::getFolderIcon(FolderTypes type, int id) const
{
    if (type == StandartFolderType && id >= StandartFolderInbox && id <= StandartFolderImportant) {
        return resourceIcon(kStandartFolderIcons[id - 1]);
    }
    return resourceIcon(kResourceIconFolderCustom);
}

void MainWindow::fillAccountsTree()
{
    m_accountsTreeModel->setRowCount(0);
    const QList<Profile> accounts = Manager::instance()->activeProfilesList();
    // Only the first account's Inbox is selected, once: each selection reads a page.
    for (const Profile& account : accounts) {
        addAccountToTree(account, Manager::HbStateDisconnected, false);
    }
    if (m_accountsTreeModel->rowCount() == 0) {
        m_ui->toolbarWidget->hide();
        m_ui->widget->hide();
        return;
    }
    m_ui->accountsTreeView->expandAll();
    const QModelIndex inbox = m_accountsTreeModel->index(0, 0, m_accountsTreeModel->index(0, 0));
    m_ui->accountsTreeView->selectionModel()->setCurrentIndex(inbox, QItemSelectionModel::SelectCurrent);
}

void MainWindow::addAccountToTree(const Profile& account, Manager::HbState hbState, bool selectInbox)
{
    const int id = account.id();
    auto* row = new QStandardItem;
    row->setEditable(false);
    QFont font = row->font();
    font.setBold(true);
    row->setFont(font);
    row->setDropEnabled(false);
    row->setData(AccountTreeItem, TreeItemKindRole);
    row->setData(id, TreeItemIdRole);
    showAccountOnRow(row, account, hbState);

    for (QHash<int, int>* pages : { &m_inboxPages, &m_outboxPages, &m_draftsPages, &m_sentPages, &m_spamPages,
             &m_trashPages, &m_favoritePages, &m_importantPages, &m_searchPages }) {
        pages->insert(id, 1);
    }
    if (!m_tableSettings.contains(id)) {
        m_tableSettings.insert(id, defaultColumnInfoList());
    }
    addStandartFoldersToTree(row);
    const QList<CustomFolder> folders = Manager::instance()->customFoldersList(id);
    for (const CustomFolder& folder : folders) {
        addFolderToTree(row, folder.name(), CustomFolderType, folder.id());
    }
    if (!folders.isEmpty()) {
        QHash<int, int> pages;
        for (const CustomFolder& folder : folders) {
            pages.insert(folder.id(), 1);
        }
        m_customFolderPages.insert(id, pages);
    }

    markAccountRow(row);
    m_accountsTreeModel->appendRow(row);
    connectProgressOf(id);
    m_ui->accountsTreeView->expand(row->index());
    if (selectInbox) {
        m_ui->accountsTreeView->selectionModel()->setCurrentIndex(
            m_accountsTreeModel->index(0, 0, row->index()), QItemSelectionModel::ClearAndSelect);
    }

    if (account.type() == AccountExternal) {
        updateMailboxFor(account);
    }
    if (account.isProAccount() || account.isHipaaAccount()) {
        initKeyManagerFor(id);
    }
    if (!m_ui->composeButton->isEnabled()) {
        setComposeAvailable(true);
    }
}

// What an account's row shows of it: its names, its type's colour and its connection.
void MainWindow::showAccountOnRow(QStandardItem* row, const Profile& account, Manager::HbState hbState)
{
    row->setText(accountRowText(account));
    setAccountRowType(row, account.type());
    row->setIcon(account.isBrevantMail() ? connectionIcon(hbState) : resourceIcon(kResourceIconEnvelope));
}

void MainWindow::setAccountRowType(QStandardItem* accountRow, int type)
{
    const QColor color = accountColor(type);
    accountRow->setData(color.isValid() ? QVariant(color) : QVariant(), Qt::BackgroundRole);
}

void MainWindow::addStandartFoldersToTree(QStandardItem* accountRow)
{
    for (int id = StandartFolderInbox; id <= StandartFolderImportant; ++id) {
        addFolderToTree(accountRow, tr(kStandartFolderNames[id - 1]), StandartFolderType, id);
    }
}

// A custom folder's name can come from an imported mailbox: shown as outside words are, so that
// the count written after it reads in its order.
void MainWindow::addFolderToTree(QStandardItem* accountRow, const QString& name, FolderTypes type, int id)
{
    if (accountRow && accountRow->data(TreeItemKindRole).toInt() == AccountTreeItem) {
        auto* folder = new QStandardItem(getFolderIcon(type, id), OutsideText::shown(name));
        folder->setEditable(false);
        folder->setData(FolderTreeItem, TreeItemKindRole);
        folder->setData(type, TreeFolderTypeRole);
        folder->setData(id, TreeItemIdRole);
        accountRow->appendRow(folder);
        updateUnreadEmailsCount(accountRow, folder);
    }
    if (type == CustomFolderType && accountRow) {
        m_customFolderPages[accountRow->data(TreeItemIdRole).toInt()][id] = 1;
    }
}

QStandardItem* MainWindow::profileItem(int profileId) const
{
    for (int row = 0; row < m_accountsTreeModel->rowCount(); ++row) {
        QStandardItem* item = m_accountsTreeModel->item(row);
        if (item->data(TreeItemIdRole).toInt() == profileId) {
            return item;
        }
    }
    return nullptr;
}

QStandardItem* MainWindow::folderItem(QStandardItem* accountRow, int folderId, bool isStandart) const
{
    if (!accountRow) {
        return nullptr;
    }
    for (int row = 0; row < accountRow->rowCount(); ++row) {
        QStandardItem* item = accountRow->child(row);
        const bool standart = item->data(TreeFolderTypeRole).toInt() == StandartFolderType;
        if (item->data(TreeItemIdRole).toInt() == folderId && standart == isStandart) {
            return item;
        }
    }
    return nullptr;
}

// Read on the list reader: a count of a large folder takes tens of milliseconds, more while another
// connection writes or just wrote a whole folder. The row shows its last count meanwhile.
void MainWindow::updateUnreadEmailsCount(QStandardItem* accountRow, QStandardItem* folderRow)
{
    if (!accountRow || !folderRow) {
        return;
    }
    const int profileId = accountRow->data(TreeItemIdRole).toInt();
    const int folderType = folderRow->data(TreeFolderTypeRole).toInt();
    const int folderId = folderRow->data(TreeItemIdRole).toInt();
    const QString search = escape(m_ui->searchEdit->text());
    const QString key = QStringLiteral("count %1 %2 %3").arg(profileId).arg(folderType).arg(folderId);
    listReader()->read(key, [this, profileId, folderType, folderId, search](DbManager& db) -> std::function<void()> {
        const int count = folderCount(db, profileId, folderType, folderId, search);
        return [this, profileId, folderType, folderId, count] {
            // The row may have gone meanwhile (a folder or an account removed).
            QStandardItem* row = folderItem(profileItem(profileId), folderId, folderType == StandartFolderType);
            if (row) {
                const QString name = folderName(row);
                row->setText(count > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(count) : name);
            }
        };
    });
}

int MainWindow::folderCount(DbManager& db, int profileId, int folderType, int folderId, const QString& search)
{
    const ListReader::Snapshot snapshot(db);
    if (folderType != StandartFolderType) {
        return db.unreadEmailsCountGrouped(profileId, folderId);
    }
    const bool searching = !search.isEmpty();
    switch (folderId) {
    case StandartFolderInbox:
        return db.unreadEmailsCountGrouped(profileId, Inbox);
    case StandartFolderOutbox:
    case StandartFolderDrafts: {
        const int type = mailFolderType(folderId);
        return searching ? db.searchEmailsCount(profileId, type, search) : db.emailsCount(profileId, type);
    }
    case StandartFolderSpam:
        return searching ? db.searchSpamEmailsCount(profileId, search) : db.spamEmailsCountGrouped(profileId);
    case StandartFolderTrash:
        return searching ? db.searchDeletedEmailsCount(profileId, search) : db.deletedEmailsCountGrouped(profileId);
    case StandartFolderFavorite:
        return searching ? db.searchFavoriteEmailsCount(profileId, search) : db.favoriteEmailsCount(profileId);
    case StandartFolderImportant:
        return searching ? db.searchImportantEmailsCount(profileId, search) : db.importantEmailsCount(profileId);
    default:
        return 0;
    }
}

// The row's text without its count.
QString MainWindow::folderName(const QStandardItem* folderRow)
{
    QString name = folderRow ? folderRow->text() : QString();
    const int cut = name.indexOf(QLatin1String(" ("));
    if (cut >= 0) {
        name.truncate(cut);
    }
    return name;
}

void MainWindow::updateUnreadEmailsCountAllFolders(QStandardItem* accountRow)
{
    if (!accountRow) {
        return;
    }
    for (int row = 0; row < accountRow->rowCount(); ++row) {
        updateUnreadEmailsCount(accountRow, accountRow->child(row));
    }
}

void MainWindow::updateReadStateCounts(QStandardItem* accountRow)
{
    if (!accountRow) {
        return;
    }
    for (int row = 0; row < accountRow->rowCount(); ++row) {
        QStandardItem* folder = accountRow->child(row);
        if (folder->data(TreeFolderTypeRole).toInt() != StandartFolderType
            || folder->data(TreeItemIdRole).toInt() == StandartFolderInbox) {
            updateUnreadEmailsCount(accountRow, folder);
        }
    }
}

void MainWindow::updateEmailsCountDraftAndOutbox()
{
    const QModelIndex current = m_ui->accountsTreeView->currentIndex();
    QStandardItem* item = m_accountsTreeModel->itemFromIndex(current);
    if (!item || item->data(TreeItemKindRole).toInt() != FolderTreeItem
        || item->data(TreeFolderTypeRole).toInt() != StandartFolderType) {
        return;
    }
    const int folderId = item->data(TreeItemIdRole).toInt();
    if (folderId == StandartFolderDrafts || folderId == StandartFolderOutbox) {
        updateUnreadEmailsCount(item->parent(), item);
    }
}

void MainWindow::deleteAccountFromTree(int profileId)
{
    for (QHash<int, int>* pages : { &m_inboxPages, &m_outboxPages, &m_draftsPages, &m_sentPages, &m_spamPages,
             &m_trashPages, &m_favoritePages, &m_importantPages, &m_searchPages }) {
        pages->remove(profileId);
    }
    m_customFolderPages.remove(profileId);
    m_tableSettings.remove(profileId);
    for (int row = 0; row < m_accountsTreeModel->rowCount(); ++row) {
        const QStandardItem* item = m_accountsTreeModel->item(row);
        if (item->data(TreeItemKindRole).toInt() == AccountTreeItem
            && item->data(TreeItemIdRole).toInt() == profileId) {
            m_accountsTreeModel->removeRow(row);
            break;
        }
    }
    selectMailbox();
    if (m_accountsTreeModel->rowCount() == 0) {
        setComposeAvailable(false);
        setRightPanel();
    }
}

void MainWindow::updateProfile(const Profile& profile)
{
    if (QStandardItem* row = profileItem(profile.id())) {
        row->setText(accountRowText(profile));
    }
}

void MainWindow::slotUpdateProfile(int profileId, Manager::HbState hbState)
{
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok) {
        return;
    }
    if (!profile.isActiveProfile()) {
        deleteAccountFromTree(profileId);
        return;
    }
    if (QStandardItem* row = profileItem(profileId)) {
        // An account already shown keeps its row, folders, pages, selection and key manager.
        showAccountOnRow(row, profile, hbState);
        if ((profile.isProAccount() || profile.isHipaaAccount())
            && !KeystoreObserver::instance()->keyManager(profileId)) {
            initKeyManagerFor(profileId);
        }
    } else {
        addAccountToTree(profile, hbState);
    }
    checkBrevantAccountForKeys(profileId);
}

void MainWindow::slotExternalAccountCreatedFromSettingsDialog(const Profile& account)
{
    addAccountToTree(account, Manager::HbStateDisconnected);
}

void MainWindow::onHbStateChanged(int profileId, Manager::HbState hbState)
{
    QStandardItem* row = profileItem(profileId);
    if (!row) {
        return;
    }
    row->setIcon(connectionIcon(hbState));
    if (hbState == Manager::HbStateDisconnected) {
        return;
    }
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok) {
        l.error(this) << "Can't retreive profile with id =" << profileId;
        return;
    }
    // Pro and HIPAA accounts fetch once their keys are checked.
    if (profile.isProAccount() || profile.isHipaaAccount()) {
        checkBrevantAccountForKeys(profileId);
        return;
    }
    updateMailboxFor(profile);
    Manager::instance()->resendEmailsByProfile(profileId);
}

bool MainWindow::currentProfileAndFolderData(int& profileId, int& folderId, int& folderType, int& itemKind) const
{
    profileId = 0;
    const QModelIndex current = m_ui->accountsTreeView->selectionModel()->currentIndex();
    const QStandardItem* item = m_accountsTreeModel->itemFromIndex(current);
    if (!current.isValid() || !item) {
        return false;
    }
    itemKind = item->data(TreeItemKindRole).toInt();
    if (itemKind == FolderTreeItem) {
        profileId = item->parent() ? item->parent()->data(TreeItemIdRole).toInt() : 0;
        folderType = item->data(TreeFolderTypeRole).toInt();
        folderId = item->data(TreeItemIdRole).toInt();
        return true;
    }
    if (itemKind == AccountTreeItem) {
        profileId = item->data(TreeItemIdRole).toInt();
    }
    return false;
}

void MainWindow::setRightPanel()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    if (itemKind != AccountTreeItem && profileId != 0) {
        m_ui->accountStartPageWrapper->hide();
        m_ui->splitter_rightPanel->show();
        m_ui->toolbarWidget->show();
        return;
    }
    m_accountStartPage->updatePage(profileId);
    m_ui->accountStartPageWrapper->show();
    m_ui->splitter_rightPanel->hide();
    m_ui->toolbarWidget->hide();
}

void MainWindow::onFolderSelectionChanged()
{
    if (currentViewMode() != ListViewMode) {
        return;
    }
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    if (selectedEmaiIdForFolder(profileId, folderType, folderId) <= 0) {
        selectFirstMessageInList();
    }
}
