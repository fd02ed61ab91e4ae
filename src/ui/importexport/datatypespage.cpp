/*
 * Offers mailboxes and contacts as a tree with check marks and keeps the resulting choice in
 * m_boxes and m_needContacts. The tree is built from the database by setDataTypes() or from a
 * folder on disk by readDataTypes(), with every item ticked at first. Each click first brings
 * parent and mailbox ticks into line, then rebuilds the choice from the tree, then announces
 * whether anything is ticked. The tree is the source of truth, so code that changes ticks must
 * call updateSelectedDataTypes() afterwards.
 */
#include "ui/importexport/datatypespage.h"

#include "database/customfolder.h"
#include "database/emailenums.h"
#include "engine/manager.h"
#include "importexport/importexportutils.h"
#include "share/tools/log/logger.h"

#include <QDir>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
Log::Logger l("DataTypesPage");
}

using namespace ImportExportUtils;

DataTypesPage::DataTypesPage(bool forExport, QWidget* parent)
    : QWizardPage(parent)
    , m_tree(new QTreeWidget(this))
{
    m_tree->setObjectName(QStringLiteral("dataTypesTree"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    setTitle(tr("Data types"));
    setSubTitle(forExport ? tr("Select what to export") : tr("Select what to import"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemClicked, this, &DataTypesPage::onItemClicked);
}

QTreeWidgetItem* DataTypesPage::addTopLevelItem(const QString& name, int kind)
{
    auto* item = new QTreeWidgetItem(QStringList { name });
    // The kind tells the click handler and the selection update what an item is, independent of
    // its text. kKindRole must differ from Qt::UserRole, which carries a mailbox's name on disk.
    item->setData(0, kKindRole, kind);
    item->setCheckState(0, Qt::Checked);
    m_tree->addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* DataTypesPage::addChildItem(QTreeWidgetItem* parent, const QString& name, int kind)
{
    auto* item = new QTreeWidgetItem(parent, QStringList { name });
    item->setData(0, kKindRole, kind);
    item->setCheckState(0, Qt::Checked);
    return item;
}

// Lists only mailboxes that hold messages, and returns false when there is neither a message nor a
// contact item to offer.
bool DataTypesPage::setDataTypes(int profileId)
{
    m_tree->clear();
    Manager* manager = Manager::instance();
    if (isThereMessageToExport(profileId)) {
        QTreeWidgetItem* messages = addTopLevelItem(QLatin1String(kTopLevelFolderMessages), MessagesItem);
        const QString noSearch;
        const QList<QPair<const char*, EmailType>> standard { { kFolderInbox, Inbox }, { kFolderDrafts, Drafts },
            { kFolderSent, Sent } };
        for (const auto& box : standard) {
            // The last argument is true for the built-in mailbox types and false further down,
            // where the second argument is a custom folder's id.
            if (manager->emailsCount(profileId, box.second, noSearch, nullptr, true) > 0) {
                addChildItem(messages, QLatin1String(box.first), MailboxItem);
            }
        }
        if (manager->spamEmailsCount(profileId, noSearch) > 0) {
            addChildItem(messages, QLatin1String(kFolderSpam), MailboxItem);
        }
        if (manager->deletedEmailsCount(profileId, noSearch) > 0) {
            addChildItem(messages, QLatin1String(kFolderTrash), MailboxItem);
        }
        bool ok = false;
        const QList<CustomFolder> folders = manager->customFoldersList(profileId, &ok);
        if (!ok) {
            // Not fatal: the standard mailboxes found so far stay in the tree.
            l.error(this) << "Failed to read custom folders list from DB";
        }
        for (const CustomFolder& folder : folders) {
            if (manager->emailsCount(profileId, folder.id(), noSearch, nullptr, false) > 0) {
                addChildItem(messages, folder.name(), MailboxItem);
            }
        }
    }
    if (isThereContactToExport()) {
        addTopLevelItem(QLatin1String(kTopLevelFolderContacts), ContactsItem);
    }
    m_tree->expandAll();
    // Filling the tree emits no itemClicked, so the choice is computed here; selectionChanged is
    // not emitted either.
    updateSelectedDataTypes();
    return m_tree->topLevelItemCount() > 0;
}

void DataTypesPage::readDataTypes(const QString& dir)
{
    m_tree->clear();
    QDir root(dir);
    // A copy, because cd() changes the object it is called on and root must keep pointing at the
    // chosen folder for the contacts check.
    QDir messagesDir(root);
    if (root.exists(QLatin1String(kTopLevelFolderMessages))) {
        l.debug(this) << "Read contents of" << kTopLevelFolderMessages;
        if (!messagesDir.cd(QLatin1String(kTopLevelFolderMessages))) {
            l.error(this) << "Failed to open dir:" << kTopLevelFolderMessages;
        } else {
            const QStringList boxes
                = messagesDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            // Without any mailbox folder the top-level item is left out too, so no empty branch
            // appears.
            if (!boxes.isEmpty()) {
                QTreeWidgetItem* messages = addTopLevelItem(QLatin1String(kTopLevelFolderMessages), MessagesItem);
                for (const QString& box : boxes) {
                    // The item shows the folder's own name; its data keeps the name on disk.
                    QTreeWidgetItem* child = addChildItem(messages, folderNameFromPathComponent(box), MailboxItem);
                    child->setData(0, Qt::UserRole, box);
                }
            }
        }
    }
    QDir contactsDir(root);
    if (root.exists(QLatin1String(kTopLevelFolderContacts))) {
        l.debug(this) << "Read contents of" << kTopLevelFolderContacts;
        if (!contactsDir.cd(QLatin1String(kTopLevelFolderContacts))) {
            l.error(this) << "Failed to open dir:" << kTopLevelFolderContacts;
        } else if (contactsDir.exists(QLatin1String(kContactsCsvFileName))) {
            addTopLevelItem(QLatin1String(kTopLevelFolderContacts), ContactsItem);
        }
    }
    m_tree->expandAll();
    updateSelectedDataTypes();
}

// Follows the ticks as of the last update: page 3 with contacts ticked, otherwise page 4.
int DataTypesPage::nextId() const
{
    return m_needContacts ? 3 : 4;
}

Qt::CheckState DataTypesPage::itemCheckStateByChilds(QTreeWidgetItem* item)
{
    int checked = 0;
    for (int i = 0; i < item->childCount(); ++i) {
        checked += item->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    // Tested first so that an item without children yields Unchecked; the comparison below would
    // see 0 == 0 and yield Checked. With three children, two ticks give PartiallyChecked and three
    // give Checked.
    if (checked == 0) {
        return Qt::Unchecked;
    }
    return checked == item->childCount() ? Qt::Checked : Qt::PartiallyChecked;
}

void DataTypesPage::onItemClicked(QTreeWidgetItem* item, int column)
{
    const int kind = item->data(0, kKindRole).toInt();
    // Ticking or clearing the parent applies to all its mailboxes. A partly ticked parent is left
    // out, since a click on its text leaves it in that state and copying it down would overwrite
    // the individual ticks.
    if (kind == MessagesItem && item->checkState(column) != Qt::PartiallyChecked) {
        for (int i = 0; i < item->childCount(); ++i) {
            item->child(i)->setCheckState(0, item->checkState(column));
        }
    } else if (kind == MailboxItem && item->parent()) {
        // The other direction: the parent's mark is derived from its mailboxes. These
        // setCheckState() calls emit no itemClicked, so the handler does not call itself again.
        item->parent()->setCheckState(0, itemCheckStateByChilds(item->parent()));
    }
    // Comes before the signal so that a directly connected receiver finds m_boxes and
    // m_needContacts up to date.
    updateSelectedDataTypes();
    emit selectionChanged(isSomethingSelected());
}

void DataTypesPage::updateSelectedDataTypes()
{
    m_boxes.clear();
    m_needContacts = false;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        // A partly ticked parent passes this test, and its children are then checked one by one.
        if (item->checkState(0) == Qt::Unchecked) {
            continue;
        }
        if (item->data(0, kKindRole).toInt() == ContactsItem) {
            m_needContacts = true;
            continue;
        }
        for (int c = 0; c < item->childCount(); ++c) {
            QTreeWidgetItem* child = item->child(c);
            if (child->checkState(0) == Qt::Checked) {
                // Items from readDataTypes() carry the folder name on disk, which can differ from
                // the text shown. Items from setDataTypes() have no such data, so their text is
                // used.
                const QVariant onDisk = child->data(0, Qt::UserRole);
                m_boxes << (onDisk.isValid() ? onDisk.toString() : child->text(0));
            }
        }
    }
}

bool DataTypesPage::isSomethingSelected() const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        // PartiallyChecked counts as selected, since at least one mailbox below is ticked.
        if (m_tree->topLevelItem(i)->checkState(0) != Qt::Unchecked) {
            return true;
        }
    }
    return false;
}
