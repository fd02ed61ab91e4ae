/*
 * Shows contacts as table rows with a check mark, taken either from the database or from a CSV
 * file. Both ways start with initContactsTable(), which replaces the model, then fill the new
 * model and finally attach it to the view. The two buttons write check states straight into the
 * model, the same object that contactsTableModel() hands out. A pointer obtained from there is
 * therefore invalid after the next fill and must be fetched again.
 */
#include "ui/importexport/contactspage.h"

#include "database/contact.h"
#include "engine/manager.h"
#include "importexport/importexportutils.h"
#include "importexport/qxtcsvmodel.h"
#include "share/tools/log/logger.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
Log::Logger l("ContactsPage");
}

using namespace ImportExportUtils;

ContactsPage::ContactsPage(QWidget* parent)
    : QWizardPage(parent)
    , m_selectAllButton(new QPushButton(tr("Select All"), this))
    , m_unselectAllButton(new QPushButton(tr("Unselect All"), this))
    , m_contactsTableView(new QTableView(this))
{
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    m_unselectAllButton->setObjectName(QStringLiteral("unselectAllButton"));
    m_contactsTableView->setObjectName(QStringLiteral("contactsTableView"));
    m_contactsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_contactsTableView->setAlternatingRowColors(true);
    m_contactsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_contactsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_selectAllButton);
    row->addWidget(m_unselectAllButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_contactsTableView);
    connect(m_selectAllButton, &QPushButton::clicked, this, &ContactsPage::onSelectAllClicked);
    connect(m_unselectAllButton, &QPushButton::clicked, this, &ContactsPage::onUnselectAllClicked);
}

void ContactsPage::initContactsTable()
{
    // The view lets go of the old model before it is deleted. On the first call m_model is null
    // and the delete does nothing.
    m_contactsTableView->setModel(nullptr);
    delete m_model;
    m_model = new QxtCsvModel(this);
    m_model->insertColumns(0, ContactsTableColumnCount);
    m_model->setHeaderData(contactsTableHeader());
    l.debug(this) << "Model initialized";
}

void ContactsPage::fillContactsTable()
{
    initContactsTable();
    bool ok = false;
    const QList<Contact> contacts = Manager::instance()->contactsList(&ok);
    if (!ok) {
        l.error(this) << "Can't read contacts list from Db";
        // Leaves the view without a model, while m_model is already the new one with no rows.
        return;
    }
    l.debug(this) << "Contacts count:" << contacts.size();
    for (const Contact& contact : contacts) {
        const int row = m_model->rowCount();
        m_model->insertRow(row);
        m_model->setRowCheckState(row, Qt::Checked);
        const QStringList fields = contactFields(contact);
        // The check column has no entry in the field list, so each table column takes the field
        // one place before it: column 2 shows fields.at(1). contactFields() must return at least
        // ContactsTableColumnCount - 1 strings, because at() does not tolerate an index out of
        // range.
        for (int col = ColumnEmailHome; col < ContactsTableColumnCount; ++col) {
            m_model->setData(m_model->index(row, col), fields.at(col - 1), Qt::EditRole);
        }
    }
    // Attached after the loop, so the view need not follow each inserted row.
    setModelToTable();
    l.debug(this) << "model count:" << m_model->rowCount();
}

void ContactsPage::setImportDir(const QString& dir)
{
    initContactsTable();
    // Unlike fillContactsTable(), this sets no check states itself; they are left to the model.
    m_model->setSource(dir + QLatin1Char('/') + QLatin1String(kTopLevelFolderContacts) + QLatin1Char('/')
            + QLatin1String(kContactsCsvFileName),
        true, QLatin1Char(','), nullptr);
    setModelToTable();
}

void ContactsPage::setModelToTable()
{
    if (!m_model) {
        l.error(this) << "Failed to set model to contacts table view. Model is null";
        return;
    }
    m_contactsTableView->setModel(m_model);
    // Has to follow setModel(): the width applies to an existing column, and every fill brings a
    // new model.
    m_contactsTableView->setColumnWidth(ColumnCheck, 25);
}

void ContactsPage::setAllRows(Qt::CheckState state)
{
    // The buttons can be clicked before the first fill, when there is no model yet.
    if (!m_model) {
        return;
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_model->setRowCheckState(row, state);
    }
}

void ContactsPage::onSelectAllClicked()
{
    setAllRows(Qt::Checked);
}

void ContactsPage::onUnselectAllClicked()
{
    setAllRows(Qt::Unchecked);
}
