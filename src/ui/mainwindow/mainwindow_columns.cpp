// Column layouts of the message table: one per account and kind of folder, applied when a
// folder is shown, changed by the header (visibility, widths, order, sort), and the data
// store's column for the sort.
#include "ui/common/blockedheader.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QMenu>
#include <QScopedValueRollback>
#include <QStandardItemModel>

namespace {
const int kColumnCount = 11;
const int kUnreadSortColumn = 11;
const int kDateColumn = 9;
const int kDefaultWidth = 150;

const char* const uids[kColumnCount] = { "favorite", "importance", "attachment", "subject", "from", "to", "cc", "bcc",
    "text", "date", "sent_date" };
const char* const headerNames[kColumnCount] = { "", "", "", QT_TRANSLATE_NOOP("MainWindow", "Subject"),
    QT_TRANSLATE_NOOP("MainWindow", "From"), QT_TRANSLATE_NOOP("MainWindow", "To"),
    QT_TRANSLATE_NOOP("MainWindow", "Cc"), QT_TRANSLATE_NOOP("MainWindow", "Bcc"),
    QT_TRANSLATE_NOOP("MainWindow", "Text"), QT_TRANSLATE_NOOP("MainWindow", "Received Date"),
    QT_TRANSLATE_NOOP("MainWindow", "Sent Date") };
// Shown by default in the incoming and in the outgoing layout.
const bool kShownIncoming[kColumnCount] = { true, true, true, true, true, false, false, false, false, true, false };
const bool kShownOutgoing[kColumnCount] = { true, true, true, true, false, true, false, false, false, false, true };
// The 0-based place of each column in the data store's message rows.
const int kStoreColumns[kColumnCount] = { 14, 10, 22, 4, 3, 23, 24, 25, 5, 8, 7 };
const int kStoreColumnIsRead = 12;
const int kStoreColumnSendingDate = 7;

// Standard folder id 1 to 8 to its layout key; custom folders share one.
const char* const kFolderKeys[] = { "inbox", "outbox", "draft", "sent", "spam", "deleted", "favorite", "important" };
const bool kFolderIncoming[] = { true, false, false, false, true, true, true, false };
const char kCustomFolderKey[] = "custom";

// The icon columns keep the width the view gives them; their header menu entries are named.
bool isIconColumn(const QString& uid)
{
    return uid == QLatin1String(uids[0]) || uid == QLatin1String(uids[1]) || uid == QLatin1String(uids[2]);
}

const char* const kIconColumnLabels[] = { QT_TRANSLATE_NOOP("MainWindow", "Favorite"),
    QT_TRANSLATE_NOOP("MainWindow", "Importance"), QT_TRANSLATE_NOOP("MainWindow", "Attachment") };
const char kSubjectUid[] = "subject";

// The layout key of a folder whose stored layout a change goes to.
QString folderKey(int folderType, int folderId)
{
    if (folderType != MainWindow::StandartFolderType) {
        return QLatin1String(kCustomFolderKey);
    }
    if (folderId < MainWindow::StandartFolderInbox || folderId > MainWindow::StandartFolderImportant) {
        return QString();
    }
    return QLatin1String(kFolderKeys[folderId - 1]);
}
} // namespace

QStringList messageColumnUids()
{
    QStringList list;
    for (const char* uid : uids) {
        list << QLatin1String(uid);
    }
    return list;
}

QStringList messageColumnNames()
{
    QStringList list;
    for (const char* name : headerNames) {
        list << QLatin1String(name);
    }
    return list;
}

FolderInfo defaultFolderInfo(bool incoming)
{
    QList<ColumnInfo> columns;
    for (int i = 0; i < kColumnCount; ++i) {
        columns << ColumnInfo(QLatin1String(uids[i]), i, incoming ? kShownIncoming[i] : kShownOutgoing[i],
            kDefaultWidth);
    }
    return FolderInfo(kDateColumn, Qt::DescendingOrder, columns);
}

FolderInfoTable defaultColumnInfoList()
{
    FolderInfoTable table;
    for (int i = 0; i < 8; ++i) {
        table.insert(QLatin1String(kFolderKeys[i]), defaultFolderInfo(kFolderIncoming[i]));
    }
    table.insert(QLatin1String(kCustomFolderKey), defaultFolderInfo(true));
    return table;
}

FolderInfo folderInfoByFolderId(int folderType, int folderId, const FolderInfoTable& table)
{
    if (folderType != MainWindow::StandartFolderType) {
        return table.value(QLatin1String(kCustomFolderKey));
    }
    if (folderId < MainWindow::StandartFolderInbox || folderId > MainWindow::StandartFolderImportant) {
        return FolderInfo();
    }
    return table.value(QLatin1String(kFolderKeys[folderId - 1]));
}

void MainWindow::checkForCustomFolderSettings(int accountId)
{
    FolderInfoTable& table = m_tableSettings[accountId];
    if (!table.contains(QLatin1String(kCustomFolderKey))) {
        table.insert(QLatin1String(kCustomFolderKey), defaultFolderInfo(true));
    }
}

// A layout of any other width than eleven columns resets the account's layouts.
void MainWindow::loadTableSettings(int accountId, int folderId, int folderType)
{
    if (!m_tableSettings.contains(accountId)) {
        m_tableSettings.insert(accountId, defaultColumnInfoList());
    } else if (folderType == CustomFolderType) {
        checkForCustomFolderSettings(accountId);
    }
    FolderInfo info = folderInfoByFolderId(folderType, folderId, m_tableSettings.value(accountId));
    if (info.columnInfoList().size() != kColumnCount) {
        m_tableSettings.insert(accountId, defaultColumnInfoList());
        info = folderInfoByFolderId(folderType, folderId, m_tableSettings.value(accountId));
    }
    applyTableLayout(info);
    m_sortColumn = info.sortColumn();
    m_sortOrder = info.sortOrder();
    setSortButtonStatus();
    BlockedHeader(m_ui->messagesTableView->horizontalHeader())->setSortIndicator(m_sortColumn, m_sortOrder);
}

// Widths and places are applied unheard. Showing a column is heard (the view follows it), but the
// handlers leave the stored layouts alone meanwhile, or the column's width in the folder shown
// before would be stored as this folder's.
void MainWindow::applyTableLayout(const FolderInfo& info)
{
    QScopedValueRollback<bool> applying(m_applyingTableLayout, true);
    QTableView* view = m_ui->messagesTableView;
    QHeaderView* header = view->horizontalHeader();
    const QList<ColumnInfo> columns = info.columnInfoList();
    for (int column = 0; column < m_messagesTableModel->columnCount(); ++column) {
        const QString uid = columnUid(column);
        const ColumnInfo record = columnInfoByUid(uid, columns);
        if (!record.isValid()) {
            continue;
        }
        view->setColumnHidden(column, !record.isVisible());
        if (!isIconColumn(uid)) {
            BlockedHeader(header)->resizeSection(column, boundedColumnWidth(record.width(), kDefaultWidth));
        }
    }
    for (int column = 0; column < m_messagesTableModel->columnCount(); ++column) {
        const ColumnInfo record = columnInfoByUid(columnUid(column), columns);
        if (record.isValid() && header->visualIndex(column) != record.pos()) {
            BlockedHeader(header)->moveSection(header->visualIndex(column), record.pos());
        }
    }
}

QString MainWindow::columnUid(int column) const
{
    return m_messagesTableModel->headerData(column, Qt::Horizontal, Qt::UserRole).toString();
}

// The stored layout the current folder's changes go to. Favorite and Important keep theirs
// but for the sort; a folder without a stored layout changes nothing.
FolderInfo* MainWindow::currentStoredLayout(bool sortChange)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (m_applyingTableLayout || !currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return nullptr;
    }
    if (!sortChange && folderType == StandartFolderType
        && (folderId == StandartFolderFavorite || folderId == StandartFolderImportant)) {
        return nullptr;
    }
    const QString key = folderKey(folderType, folderId);
    FolderInfoTable& table = m_tableSettings[profileId];
    if (key.isEmpty() || !table.contains(key)) {
        return nullptr;
    }
    return &table[key];
}

QMenu* MainWindow::createMessagesTableHeaderMenu()
{
    auto* menu = new QMenu(this);
    const QHeaderView* header = m_ui->messagesTableView->horizontalHeader();
    for (int column = 0; column < m_messagesTableModel->columnCount(); ++column) {
        const QString uid = columnUid(column);
        if (uid == QLatin1String(kSubjectUid)) {
            continue;
        }
        const QString label = column < 3 && isIconColumn(uid)
            ? tr(kIconColumnLabels[column])
            : m_messagesTableModel->headerData(column, Qt::Horizontal).toString();
        QAction* action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        action->setData(column);
    }
    return menu;
}

void MainWindow::onMessagesTableHeaderMenuTriggered(QAction* action)
{
    if (!action) {
        return;
    }
    const int column = action->data().toInt();
    QHeaderView* header = m_ui->messagesTableView->horizontalHeader();
    if (column < 0 || column >= m_messagesTableModel->columnCount()) {
        return;
    }
    const bool visible = header->isSectionHidden(column);
    header->setSectionHidden(column, !visible);
    if (FolderInfo* info = currentStoredLayout(false)) {
        setColumnVisible(columnUid(column), visible, *info);
    }
}

void MainWindow::contextMenuOfMessagesTableHeader(const QPoint& pos)
{
    QMenu* menu = createMessagesTableHeaderMenu();
    QAction* chosen = menu->exec(m_ui->messagesTableView->horizontalHeader()->mapToGlobal(pos));
    onMessagesTableHeaderMenuTriggered(chosen);
    menu->deleteLater();
}

// Hiding a column reports a width of 0, which is not kept.
void MainWindow::onMessageTableSectionResized(int logicalIndex, int /*oldSize*/, int newSize)
{
    if (newSize == 0) {
        return;
    }
    if (FolderInfo* info = currentStoredLayout(false)) {
        setColumnWidth(columnUid(logicalIndex), newSize, *info);
    }
}

// The header has moved the section already: the columns between the old place and the far
// end of the move's direction have new places, as has the moved one.
void MainWindow::onMessageTableSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    FolderInfo* info = currentStoredLayout(false);
    if (!info) {
        return;
    }
    const bool toRight = newVisualIndex > oldVisualIndex;
    const QHeaderView* header = m_ui->messagesTableView->horizontalHeader();
    QHash<QString, int> positions;
    for (int column = 0; column < header->count(); ++column) {
        if (column == logicalIndex) {
            continue;
        }
        const int visual = header->visualIndex(column);
        if ((toRight && visual >= oldVisualIndex) || (!toRight && visual <= oldVisualIndex)) {
            positions.insert(columnUid(column), visual);
        }
    }
    positions.insert(columnUid(logicalIndex), newVisualIndex);
    setColumnPosition(positions, *info);
}

void MainWindow::connectColumns()
{
    QHeaderView* header = m_ui->messagesTableView->horizontalHeader();
    connect(header, &QWidget::customContextMenuRequested, this, &MainWindow::contextMenuOfMessagesTableHeader);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &MainWindow::readSortColumnAndOrder);
    connect(header, &QHeaderView::sectionResized, this, &MainWindow::onMessageTableSectionResized);
    connect(header, &QHeaderView::sectionMoved, this, &MainWindow::onMessageTableSectionMoved);
    connect(m_ui->sortListButton, &QToolButton::clicked, this, &MainWindow::onSortListButtonClicked);
    connect(m_sortListMenu, &QMenu::aboutToShow, this, &MainWindow::createMenuForSortListButton);
}

AccountsFolderInfoTable MainWindow::tableSettings() const
{
    return m_tableSettings;
}

void MainWindow::setTableSettings(const AccountsFolderInfoTable& settings)
{
    m_tableSettings = settings;
}

int MainWindow::queryColumnFromLogicalColumn() const
{
    if (m_sortColumn == kUnreadSortColumn) {
        return kStoreColumnIsRead;
    }
    if (currentViewMode() == ListViewMode && m_sortColumn == kDateColumn) {
        return kStoreColumnSendingDate;
    }
    if (m_sortColumn < 0 || m_sortColumn >= kColumnCount) {
        return -1;
    }
    return kStoreColumns[m_sortColumn];
}
