// Column layouts of the message views as far as a page query needs them: each folder's
// stored sort and the data store's column for it.
#include "ui/mainwindow/mainwindow.h"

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
    m_sortColumn = info.sortColumn();
    m_sortOrder = info.sortOrder();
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
