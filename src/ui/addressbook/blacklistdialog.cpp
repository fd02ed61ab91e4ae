/*
 * Shows the blocked sender addresses as checkable rows and writes each change to the Manager store
 * at once, so there is no OK step. The free functions own the row layout: addAddress writes a row,
 * and checkedAddresses reads back the text that removal uses as its key. Adding a sender appends
 * one row after the store succeeds, while removing senders reloads the whole tree. Both actions
 * can also move stored messages, and spamUpdated is emitted only when such a move succeeded.
 */
#include "ui/addressbook/blacklistdialog.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/addressbook/contactfields.h"
#include "ui/common/storefailure.h"
#include "utils.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Column positions shared by the row functions and the header setup; the column count and the
// header labels set in the constructor have to agree with them.
const int kAddressColumn = 0;
const int kSelectedColumn = 1;

void setAllItems(QTreeWidget* tree, Qt::CheckState state)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        // Rows already in the wanted state are skipped, so the tree emits no change signal for
        // them.
        if (item->checkState(kSelectedColumn) != state) {
            item->setCheckState(kSelectedColumn, state);
        }
    }
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& text)
{
    return DialogSeam::messageBox(parent, QMessageBox::Question, QCoreApplication::applicationName(), text,
        QMessageBox::Yes | QMessageBox::No);
}

void warn(QWidget* parent, const QString& text)
{
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

// Builds the row completely before handing it to the tree, which then owns it. With sorting
// switched on, the tree decides the final position, so callers can't assume the new row is the
// last one.
void addAddress(QTreeWidget* tree, const SpamAddress& address, Qt::CheckState state)
{
    auto* item = new QTreeWidgetItem();
    // The fallback tests for null, not for empty: an original that is empty but not null would be
    // shown as a blank row. The text chosen here is also what checkedAddresses later returns.
    item->setText(kAddressColumn, address.emailOriginal().isNull() ? address.email() : address.emailOriginal());
    item->setData(kAddressColumn, Qt::UserRole, address.id());
    item->setCheckState(kSelectedColumn, state);
    tree->addTopLevelItem(item);
}

void selectAllItems(QTreeWidget* tree)
{
    setAllItems(tree, Qt::Checked);
}

void clearAllItems(QTreeWidget* tree)
{
    setAllItems(tree, Qt::Unchecked);
}

// Collects the visible address text of the checked rows, in the order the rows have now; the id
// under Qt::UserRole is not used. An empty list means nothing is checked.
QStringList checkedAddresses(QTreeWidget* tree)
{
    QStringList addresses;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->checkState(kSelectedColumn) == Qt::Checked) {
            addresses << item->text(kAddressColumn);
        }
    }
    return addresses;
}

BlackListDialog::BlackListDialog(QWidget* parent)
    : QDialog(parent)
    , m_spamAddressTreeWidget(new QTreeWidget(this))
    , m_selectAllBtn(new QPushButton(tr("Select All"), this))
    , m_clearAllBtn(new QPushButton(tr("Clear All"), this))
    , m_addAddressBtn(new QPushButton(tr("Add address"), this))
    , m_removeAddressBtn(new QPushButton(tr("Remove selected"), this))
{
    setWindowTitle(tr("Blacklist Dialog"));
    resize(523, 369);
    m_spamAddressTreeWidget->setObjectName(QStringLiteral("spamAddressTreeWidget"));
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_clearAllBtn->setObjectName(QStringLiteral("clearAllBtn"));
    m_addAddressBtn->setObjectName(QStringLiteral("addAddressBtn"));
    m_removeAddressBtn->setObjectName(QStringLiteral("removeAddressBtn"));

    auto* intro = new QLabel(tr("Here you can find the addresses that are in your blacklist. Messages from specific "
                                "senders automatically fall into the spam folder. You can manually add the address "
                                "to the blacklist or remove any of these here."),
        this);
    intro->setWordWrap(true);
    auto* selectRow = new QHBoxLayout;
    selectRow->addStretch();
    selectRow->addWidget(m_selectAllBtn);
    selectRow->addWidget(m_clearAllBtn);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(m_addAddressBtn);
    editRow->addWidget(m_removeAddressBtn);
    editRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(selectRow);
    layout->addWidget(m_spamAddressTreeWidget);
    layout->addLayout(editRow);

    m_spamAddressTreeWidget->setColumnCount(2);
    m_spamAddressTreeWidget->setHeaderLabels({ tr("Email Address"), tr("Selected") });
    m_spamAddressTreeWidget->setRootIsDecorated(false);
    // Rows keep the order they were stored in until a header is clicked.
    m_spamAddressTreeWidget->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the header's current indicator, so the section of -1
    // has to be set before this call.
    m_spamAddressTreeWidget->setSortingEnabled(true);
    m_spamAddressTreeWidget->header()->setSortIndicatorShown(true);
    // The last section would otherwise take up the spare width; with this off, the address column
    // stretches and the check box column stays as narrow as its content.
    m_spamAddressTreeWidget->header()->setStretchLastSection(false);
    m_spamAddressTreeWidget->header()->setSectionResizeMode(kAddressColumn, QHeaderView::Stretch);
    m_spamAddressTreeWidget->header()->setSectionResizeMode(kSelectedColumn, QHeaderView::ResizeToContents);

    // Columns and header are configured by now, and the rows come in unchecked.
    loadSpamAddresses();
    connect(m_selectAllBtn, &QPushButton::clicked, this, &BlackListDialog::selectAllAddresses);
    connect(m_clearAllBtn, &QPushButton::clicked, this, &BlackListDialog::clearAllAddresses);
    connect(m_addAddressBtn, &QPushButton::clicked, this, &BlackListDialog::addSpamAddress);
    connect(m_removeAddressBtn, &QPushButton::clicked, this, &BlackListDialog::removeSpamAddresses);
}

// Appends the stored entries without clearing the tree, so a caller that reloads must empty it
// first. If the read fails, no row is added and no message is shown.
void BlackListDialog::loadSpamAddresses()
{
    bool ok = false;
    const BlackList entries = Manager::instance()->blackList(&ok);
    if (!ok) {
        return;
    }
    for (const SpamAddress& entry : entries) {
        addAddress(m_spamAddressTreeWidget, entry, Qt::Unchecked);
    }
}

void BlackListDialog::selectAllAddresses()
{
    selectAllItems(m_spamAddressTreeWidget);
}

void BlackListDialog::clearAllAddresses()
{
    clearAllItems(m_spamAddressTreeWidget);
}

// Runs its checks from cheap to costly: cancelled or empty input ends silently, a malformed or
// already listed address ends with a warning, and only then are messages or the list touched.
void BlackListDialog::addSpamAddress()
{
    bool accepted = false;
    const QString text = DialogSeam::getText(
        this, tr("Add spam address"), tr("Enter valid email address:"), QLineEdit::Normal, QString(), &accepted);
    if (!accepted || text.isEmpty()) {
        return;
    }
    if (!isWholeEmailAddress(text)) {
        warn(this, tr("Email address is invalid. Please, input valid email address to add into blacklist"));
        return;
    }
    Manager* manager = Manager::instance();
    // Tested before the question about messages, so that a duplicate address changes nothing in
    // the store.
    if (manager->containsSpamAddress(text)) {
        warn(this, tr("This email address is already in blacklist"));
        return;
    }
    // This answer decides only about messages already stored. With No, or when the move fails, the
    // address is still added to the list below.
    if (ask(this, tr("Do you want to move in spam all messages with this sender?")) == QMessageBox::Yes) {
        if (manager->moveAllMessagesToSpam({ text })) {
            emit spamUpdated();
        } else {
            showStoreFailure(this, tr("The messages from %1 could not be moved to spam.").arg(text));
        }
    }
    // The entry carries both the form without dots and the text as typed. It is passed to the
    // store by pointer and read only afterwards, so the row takes the id that the entry holds
    // after the call.
    SpamAddress entry(emailAddressWithoutDots(text), text);
    if (manager->addToBlackList(&entry)) {
        addAddress(m_spamAddressTreeWidget, entry, Qt::Unchecked);
    } else {
        showStoreFailure(this, tr("%1 could not be added to the blacklist.").arg(text));
    }
}

// Removes the checked addresses after two questions: the first can stop the whole action, the
// second only chooses whether stored messages leave the spam folder as well.
void BlackListDialog::removeSpamAddresses()
{
    // The texts are copied out before anything changes, because the same list serves both the
    // message move and the removal, and the rows themselves are destroyed at the end.
    const QStringList addresses = checkedAddresses(m_spamAddressTreeWidget);
    if (addresses.isEmpty()) {
        warn(this,
            tr("Selected addresses is empty. Please, select at least one address to remove from blacklist"));
        return;
    }
    if (ask(this, tr("Do you want to remove selected addresses from blacklist?")) != QMessageBox::Yes) {
        // Declining also drops the selection, so the user starts again with no row checked.
        clearAllItems(m_spamAddressTreeWidget);
        return;
    }
    Manager* manager = Manager::instance();
    // Failing to move the messages is reported but does not stop the removal from the list.
    if (ask(this, tr("Do you want to remove from spam all messages with this sender(s)?")) == QMessageBox::Yes) {
        if (manager->removeAllMessagesFromSpam(addresses)) {
            emit spamUpdated();
        } else {
            showStoreFailure(this, tr("The messages from the selected addresses could not be taken out of spam."));
        }
    }
    if (!manager->removeFromBlackList(addresses)) {
        showStoreFailure(this, tr("The selected addresses could not be removed from the blacklist."));
    }
    // The tree is rebuilt from the store whether or not the removal worked, so it shows what is
    // really stored. Clearing removes the rows but keeps the header labels and the sort column the
    // user chose.
    m_spamAddressTreeWidget->clear();
    loadSpamAddresses();
}
