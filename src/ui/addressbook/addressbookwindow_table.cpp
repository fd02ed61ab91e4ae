/*
 * Shows the contacts of the current book or group in a table, with the details of one in a text
 * pane, and keeps a column layout per book. fillContactsTable() is the main path: it clears the
 * table, applies the book's layout, which also sets the sort column, queries the store and lets
 * showContacts() append the rows. A group skips both layout and search text. User changes to the
 * header flow the other way into m_bookInfos, which is restored from and saved to the settings
 * file. Row numbers index both m_contactsModel and m_contacts, so the two must change together.
 */
#include "ui/addressbook/addressbookwindow.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/settingsfile.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/addressbook/contactfields.h"
#include "ui/common/blockedheader.h"
#include "ui/common/common.h"
#include "ui/common/eventfilter.h"
#include "ui/common/lineedit.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>


static Log::Logger l("AddressBookWindow");

const char AddressBookWindow::kContactsTableColumnsKey[] = "ContactsTableColumns";

namespace {
// Used for columns of a new layout and in place of a width below 1 read from the header.
const int kDefaultColumnWidth = 150;

// Layout records are matched by this uid and not by their position in a saved list. The column
// must be a valid field index; callers test foreign numbers with isTableColumn() first.
QString uidOf(int column)
{
    return QLatin1String(contactFields().at(column).uid);
}

bool isTableColumn(int column)
{
    return column >= 0 && column < ContactFieldCount;
}
} // namespace

// Column numbers are indexes into contactFields(), here and in the rest of the class. setModel()
// also gives the view its selection model, which selectedRows() needs, so this has to run before
// the table is used.
void AddressBookWindow::initContactsTableModel()
{
    m_contactsModel = new QStandardItemModel(this);
    m_contactsTableView->setModel(m_contactsModel);
    m_contactsModel->setColumnCount(ContactFieldCount);
    for (int column = 0; column < ContactFieldCount; ++column) {
        auto* header = new QStandardItem(QLatin1String(contactFields().at(column).header));
        header->setData(uidOf(column), ColumnUidRole);
        m_contactsModel->setHorizontalHeaderItem(column, header);
    }
}

void AddressBookWindow::initContactsTableView()
{
    m_contactsTableView->installEventFilter(m_eventFilter);
    m_contactsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_contactsTableView, &QWidget::customContextMenuRequested, this,
        &AddressBookWindow::contextMenuOfContactsTable);
    m_contactsTableView->setSortingEnabled(true);
    QHeaderView* header = m_contactsTableView->horizontalHeader();
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &AddressBookWindow::contextMenuOfContactsTableHeader);
    // Connected after sorting has been switched on, so enabling it does not reach
    // readSortColumnAndOrder().
    connect(header, &QHeaderView::sortIndicatorChanged, this, &AddressBookWindow::readSortColumnAndOrder);
    connect(header, &QHeaderView::sectionResized, this, &AddressBookWindow::onContactsTableSectionResized);
    connect(header, &QHeaderView::sectionMoved, this, &AddressBookWindow::onContactsTableSectionMoved);
}

// Reads a count followed by pairs of book id and layout, the form in which saveStateOfUi() streams
// the whole map. An entry cut off in the middle discards everything read. Data that ends exactly
// between entries is kept: a count of 5 with two complete pairs restores two books.
void AddressBookWindow::restoreStateOfUi()
{
    m_bookInfos.clear();
    const SettingsFile settings(getConfigIniFilePath());
    const QByteArray bytes = settings.value(QLatin1String(kContactsTableColumnsKey)).toByteArray();
    if (bytes.isEmpty()) {
        return;
    }
    QDataStream stream(bytes);
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        qint32 bookId = 0;
        FolderInfo info;
        stream >> bookId >> info;
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        // A repeated id adds an entry; lookups find the last one read.
        m_bookInfos.insert(bookId, info);
    }
    if (stream.status() != QDataStream::Ok) {
        m_bookInfos.clear();
    }
}

// Writes the map in one go; restoreStateOfUi() takes it apart by hand, so a change to the key type
// or the container has to be matched there.
void AddressBookWindow::saveStateOfUi()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << m_bookInfos;
    SettingsFile settings(getConfigIniFilePath());
    settings.setValue(QLatin1String(kContactsTableColumnsKey), bytes);
}

// Layout for a book without a saved one: the columns stand in field order, each with the
// visibility its field asks for.
FolderInfo AddressBookWindow::defaultBookInfo()
{
    QList<ColumnInfo> columns;
    for (int column = 0; column < ContactFieldCount; ++column) {
        columns << ColumnInfo(uidOf(column), column, contactFields().at(column).visibleByDefault, kDefaultColumnWidth);
    }
    return FolderInfo(0, Qt::AscendingOrder, columns);
}

// Translates a table column into the numbering the store query expects, two higher: 0 becomes 2
// and 3 becomes 5. Columns outside the table give -1. Reordering the contact fields would
// therefore change what the query sorts by.
int AddressBookWindow::queryColumnFromLogicalColumn(int column)
{
    return isTableColumn(column) ? column + 2 : -1;
}

// Creates the default layout on first use, so there is always an entry to refer to. The reference
// points into m_bookInfos, and callers change the stored layout through it.
FolderInfo& AddressBookWindow::bookInfo(int bookId)
{
    if (!m_bookInfos.contains(bookId)) {
        m_bookInfos.insert(bookId, defaultBookInfo());
    }
    return *m_bookInfos.find(bookId);
}

// Returns 0 when the tree item yields no book. The header slots take that as "no layout to write
// to" and do nothing.
int AddressBookWindow::layoutBookId()
{
    int bookId = 0;
    readIdsFromTreeItem(currentTreeItem(), nullptr, &bookId, nullptr);
    return bookId;
}

// Applies a book's saved layout to the header, sets the sort members the next query uses, and
// finally writes back what the header really holds. It has to run before fillContacts(), which
// reads m_sortColumn and m_sortOrder.
void AddressBookWindow::loadTableSettings(int bookId)
{
    // A copy on purpose: changes made to the stored layout while the header is being adjusted
    // can't alter the values still to be applied.
    const FolderInfo info = bookInfo(bookId);
    const QList<ColumnInfo> columns = info.columnInfoList();
    QHeaderView* header = m_contactsTableView->horizontalHeader();
    for (int column = 0; column < ContactFieldCount; ++column) {
        const ColumnInfo record = columnInfoByUid(uidOf(column), columns);
        if (!record.isValid()) {
            continue;
        }
        m_contactsTableView->setColumnHidden(column, !record.isVisible());
        const int width = boundedColumnWidth(record.width(), kDefaultColumnWidth);
        // For a hidden column the header keeps this width and uses it when the column is shown
        // again.
        BlockedHeader(header)->resizeSection(column, width);
    }
    // Each move shifts other columns, so the present position is asked for every time. With three
    // columns wanted at 2, 0 and 1, moving the first from 0 to 2 already puts the other two in
    // place.
    for (int column = 0; column < ContactFieldCount; ++column) {
        const ColumnInfo record = columnInfoByUid(uidOf(column), columns);
        // moveSection() ignores positions outside the header.
        if (record.isValid() && header->visualIndex(column) != record.pos()) {
            BlockedHeader(header)->moveSection(header->visualIndex(column), record.pos());
        }
    }
    // A sort column outside the table is refused: the table sorts by its first column.
    m_sortColumn = isTableColumn(info.sortColumn()) ? info.sortColumn() : 0;
    m_sortOrder = info.sortOrder();
    BlockedHeader(header)->setSortIndicator(m_sortColumn, m_sortOrder);
    synchronizeBookInfo(bookId);
}

// Rebuilds the stored records from the header so that record number and column number agree,
// adding columns a saved list lacks. The sort column is remembered by uid meanwhile, because its
// index may change as the list is rebuilt.
void AddressBookWindow::synchronizeBookInfo(int bookId)
{
    FolderInfo& info = bookInfo(bookId);
    QList<ColumnInfo> columns = info.columnInfoList();
    // The sort column is used as an index into the saved list just below, so it must fit both the
    // table and that list, which may be shorter.
    if (!isTableColumn(info.sortColumn()) || info.sortColumn() >= columns.size()) {
        info.setSortColumn(0);
    }
    const QString sortUid = columns.isEmpty() ? uidOf(0) : columns.at(info.sortColumn()).uid();
    QHeaderView* header = m_contactsTableView->horizontalHeader();
    for (int column = 0; column < ContactFieldCount; ++column) {
        // The header reports 0 for a hidden column, so such a column is recorded with the default
        // width.
        const int width = header->sectionSize(column);
        const ColumnInfo record(uidOf(column), header->visualIndex(column), !header->isSectionHidden(column),
            width < 1 ? kDefaultColumnWidth : width);
        // A uid that is present has its record written at the column's own index; a missing one is
        // inserted there. A list of fields 0, 1, 3 gets 2 inserted at index 2, and 3 is then
        // overwritten at index 3.
        if (columnInfoByUid(record.uid(), columns).isValid() && column < columns.size()) {
            columns[column] = record;
        } else {
            columns.insert(qMin(column, columns.size()), record);
        }
    }
    // Insertions and records with unknown uids can leave a surplus at the end. With three fields,
    // a saved list of 0, unknown, 1 becomes 0, 1, 2, 1 and loses the last entry.
    while (columns.size() > ContactFieldCount) {
        columns.removeLast();
    }
    info.setColumnInfoList(columns);
    const ColumnInfo sortRecord = columnInfoByUid(sortUid, columns);
    // pos() is a visual position, while sorting goes by logical column, so the header has to
    // translate it back.
    const int sortColumn = sortRecord.isValid() ? header->logicalIndex(sortRecord.pos()) : -1;
    if (isTableColumn(sortColumn) && sortColumn != m_sortColumn) {
        info.setSortColumn(sortColumn);
        m_sortColumn = info.sortColumn();
        m_sortOrder = info.sortOrder();
        BlockedHeader(header)->setSortIndicator(m_sortColumn, m_sortOrder);
    }
}

// Stores the choice in the book's layout first, because fillContactsTable() loads the sorting from
// there before it queries the store again.
void AddressBookWindow::readSortColumnAndOrder(int column, Qt::SortOrder order)
{
    const int bookId = layoutBookId();
    if (bookId == 0 || !isTableColumn(column)) {
        return;
    }
    FolderInfo& info = bookInfo(bookId);
    info.setSortColumn(column);
    info.setSortOrder(order);
    fillContactsTable();
}

void AddressBookWindow::onContactsTableSectionResized(int section, int, int newSize)
{
    const int bookId = layoutBookId();
    // Hiding a column makes the header report a new size of 0. Recording it would replace the
    // width the column should have when shown again.
    if (newSize == 0 || bookId == 0 || !isTableColumn(section)) {
        return;
    }
    ::setColumnWidth(uidOf(section), newSize, bookInfo(bookId));
}

// One drag changes several positions: moving the first column to the fourth place shifts three
// others. So the whole layout is read again and the arguments are not needed.
void AddressBookWindow::onContactsTableSectionMoved(int, int, int)
{
    const int bookId = layoutBookId();
    if (bookId != 0) {
        synchronizeBookInfo(bookId);
    }
}

QMenu* AddressBookWindow::createContactsHeaderMenu()
{
    auto* menu = new QMenu(this);
    for (int column = 0; column < ContactFieldCount; ++column) {
        QAction* action = menu->addAction(QLatin1String(contactFields().at(column).header));
        action->setCheckable(true);
        action->setChecked(!m_contactsTableView->isColumnHidden(column));
        // The logical column travels with the action, so the handler does not depend on the order
        // of the menu entries.
        action->setData(column);
    }
    return menu;
}

void AddressBookWindow::onContactsHeaderMenuTriggered(QAction* action)
{
    if (!action) {
        return;
    }
    const int column = action->data().toInt();
    const int bookId = layoutBookId();
    if (!isTableColumn(column) || bookId == 0) {
        return;
    }
    // This is the state to switch to: a column hidden now becomes visible, and the reverse. It is
    // taken from the view, not from the action's check mark, and must be read before the next line
    // changes it.
    const bool visible = m_contactsTableView->isColumnHidden(column);
    m_contactsTableView->setColumnHidden(column, !visible);
    ::setColumnVisible(uidOf(column), visible, bookInfo(bookId));
}

void AddressBookWindow::contextMenuOfContactsTableHeader(const QPoint& pos)
{
    QMenu* menu = createContactsHeaderMenu();
    QAction* chosen = menu->exec(m_contactsTableView->horizontalHeader()->mapToGlobal(pos));
    onContactsHeaderMenuTriggered(chosen);
    menu->deleteLater();
}

void AddressBookWindow::clearContactsTable()
{
    m_contactsModel->removeRows(0, m_contactsModel->rowCount());
    m_contacts.clear();
}

// With no current tree item the table stays empty. A group has no layout of its own and appears
// with the columns already on screen.
void AddressBookWindow::fillContactsTable()
{
    clearContactsTable();
    QStandardItem* item = currentTreeItem();
    if (!item) {
        l.error(this) << "Failed to get item of Books Tree";
        return;
    }
    if (item->data(ItemKindRole).toInt() == BookItem) {
        const int bookId = item->data(IdRole).toInt();
        loadTableSettings(bookId);
        fillContacts(bookId, m_searchEdit->text());
    } else {
        fillContactsOfGroup(item->data(IdRole).toInt());
    }
}

// Replaces m_contacts but appends the rows, so the caller must have called clearContactsTable()
// first or the row numbers would no longer match.
void AddressBookWindow::fillContacts(int bookId, const QString& searchText)
{
    // The store takes the text literally: "_" and "%" match only themselves.
    m_contacts = Manager::instance()->contactsList(
        bookId, searchText, queryColumnFromLogicalColumn(m_sortColumn), m_sortOrder);
    showContacts();
}

void AddressBookWindow::fillContactsOfGroup(int groupId)
{
    bool ok = false;
    const AddressGroup group = Manager::instance()->addressGroup(groupId, &ok);
    if (!ok) {
        l.error(this) << "Failed to read AddressGroup from DB. Address group id:" << groupId;
        return;
    }
    if (group.contactIdList().isEmpty()) {
        // No row becomes current in an empty group, so the buttons and details are reset by hand.
        currentContactChanged();
        return;
    }
    m_contacts = Manager::instance()->contactsListByIds(group.contactIdList());
    showContacts();
}

void AddressBookWindow::showContacts()
{
    for (const Contact& contact : qAsConst(m_contacts)) {
        addContactToTable(contact);
    }
    // The first row becomes current, which shows its details.
    if (m_contactsModel->rowCount() > 0) {
        m_contactsTableView->setCurrentIndex(m_contactsModel->index(0, 0));
    } else {
        currentContactChanged();
    }
}

// A collected contact's name and address come from mail: each field is shown as outside words are.
void AddressBookWindow::addContactToTable(const Contact& contact)
{
    QList<QStandardItem*> cells;
    for (const ContactField& field : contactFields()) {
        cells << new QStandardItem(OutsideText::shown((contact.*field.get)()));
    }
    // The id sits on the first cell alone. Moving and composing read it back from column 0 of the
    // row.
    cells.first()->setData(contact.id(), IdRole);
    m_contactsModel->appendRow(cells);
}

// Changes the texts of the existing cells and does not replace them, so the id stored on the first
// one survives.
void AddressBookWindow::setRowTexts(int row, const Contact& contact)
{
    for (int column = 0; column < ContactFieldCount; ++column) {
        if (QStandardItem* cell = m_contactsModel->item(row, column)) {
            cell->setText(OutsideText::shown((contact.*contactFields().at(column).get)()));
        }
    }
}

Contact AddressBookWindow::getContactByRow(int row) const
{
    // value() gives a default contact for a row out of range, so a stale row number does not fail
    // here.
    return m_contacts.value(row);
}

void AddressBookWindow::editContactInTableByRow(int row, const Contact& contact)
{
    if (row < 0 || row >= m_contacts.size()) {
        return;
    }
    setRowTexts(row, contact);
    // Has to precede currentContactChanged(), which reads the details from m_contacts.
    m_contacts[row] = contact;
    currentContactChanged();
}

// Qt counts a row here only if all its columns are selected, and promises no order. Code that
// removes by row number has to sort the result first.
QList<int> AddressBookWindow::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_contactsTableView->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    return rows;
}

void AddressBookWindow::onSearchBtnClicked()
{
    if (m_searchEdit->text().isEmpty()) {
        onSearchClearBtnClicked();
        return;
    }
    // A search runs in a book; a group's id is no book id.
    const QStandardItem* item = firstSelectedTreeItem();
    // Uses the selected tree item, whereas fillContactsTable() goes by the current one.
    if (!item || item->data(ItemKindRole).toInt() != BookItem) {
        warn(tr("Please, select address book in which need to search."));
        return;
    }
    clearContactsTable();
    fillContacts(item->data(IdRole).toInt(), m_searchEdit->text());
    m_searchMode = true;
}

// Does nothing unless a search is active. For a book it queries with an empty text and not with
// the content of the search field, so the full list returns even if the field still holds words.
void AddressBookWindow::onSearchClearBtnClicked()
{
    const QStandardItem* item = firstSelectedTreeItem();
    if (!m_searchMode || !item) {
        return;
    }
    if (item->data(ItemKindRole).toInt() == BookItem) {
        clearContactsTable();
        fillContacts(item->data(IdRole).toInt(), QString());
    } else {
        fillContactsTable();
    }
    m_searchMode = false;
}

// Brings buttons and details in line with the selection, not with the current index. With several
// rows selected, the first one reported supplies the details and decides on writing: without a
// home e-mail the button stays disabled.
void AddressBookWindow::currentContactChanged()
{
    const QList<int> rows = selectedRows();
    const bool selected = !rows.isEmpty();
    m_deleteContactBtn->setEnabled(selected);
    m_editContactBtn->setEnabled(selected);
    const Contact first = selected ? getContactByRow(rows.first()) : Contact();
    m_writeBtn->setEnabled(m_composeEnabled && selected && !first.emailHome().isEmpty());
    if (!selected) {
        m_textBrowser->clear();
        return;
    }
    const QStandardItem* treeItem = firstSelectedTreeItem();
    // Collected contacts can't be edited, the same rule showContactPropertiesDialog() applies;
    // deleting them stays possible.
    if (treeItem && treeItem->data(ItemKindRole).toInt() == BookItem && treeItem->data(CollectedRole).toBool()) {
        m_editContactBtn->setEnabled(false);
    }
    const struct {
        const char* label;
        int field;
    } lines[] = { { "First Name: %1\n", FirstNameField }, { "Middle Name: %1\n", MiddleNameField },
        { "Last Name: %1\n", LastNameField }, { "Company: %1\n", CompanyField }, { "Job Title: %1\n", JobTitleField },
        { "Email: %1\n", EmailHomeField }, { "Email: %1\n", EmailWorkField }, { "Email: %1\n", EmailOtherField },
        { "Work Phone: %1\n", WorkPhoneField }, { "Mobile Phone: %1\n", MobilePhoneField },
        { "Home Phone: %1\n", HomePhoneField }, { "Other Phone: %1\n", OtherPhoneField }, { "Fax: %1\n", FaxField },
        { "Pager: %1\n", PagerField }, { "Address: %1\n", AddressField } };
    QString details;
    for (const auto& line : lines) {
        const QString value = (first.*contactFields().at(line.field).get)();
        if (!value.isEmpty()) {
            // Each label is filled on its own before it is appended, so a "%1" inside a contact's
            // text is not taken for a place marker.
            details += QString::fromLatin1(line.label).arg(OutsideText::shown(value));
        }
    }
    // Contact texts come from received mail too: never read as markup.
    m_textBrowser->setPlainText(details);
}
