/*
 * Offers three radio buttons and turns the checked one into a wizard when OK is clicked. The click
 * has two effects: the button box closes the dialog, and onOkButtonClicked() creates and shows the
 * wizard. Cancel only closes the dialog.
 */
#include "ui/importexport/selectactiondialog.h"

#include "ui/importexport/exportdatawizard.h"
#include "ui/importexport/importdatawizard.h"
#include "ui/importexport/importmessageswizard.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SelectActionDialog::SelectActionDialog(QWidget* parent)
    : QDialog(parent)
    , m_parent(parent)
    , m_radioExportData(new QRadioButton(tr("Export account data")))
    , m_radioImportData(new QRadioButton(tr("Import account data")))
    , m_radioImportExternalMessages(new QRadioButton(tr("Import messages from external account")))
{
    setObjectName(QStringLiteral("SelectActionDialog"));
    setWindowTitle(tr("Import and Export"));
    resize(382, 143);
    setAttribute(Qt::WA_DeleteOnClose);
    m_radioExportData->setObjectName(QStringLiteral("radioExportData"));
    m_radioImportData->setObjectName(QStringLiteral("radioImportData"));
    m_radioImportExternalMessages->setObjectName(QStringLiteral("radioImportExternalMessages"));
    m_radioExportData->setChecked(true);
    auto* groupBox = new QGroupBox(tr("Actions"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* group = new QVBoxLayout(groupBox);
    // The buttons were created without a parent; the group box's layout gives them one, and
    // sharing that parent makes them exclude each other.
    group->addWidget(m_radioExportData);
    group->addWidget(m_radioImportData);
    group->addWidget(m_radioImportExternalMessages);
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupBox);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box connected to this click first, so accept() has already run when the slot
    // does. The slot can still read the radio buttons because WA_DeleteOnClose deletes the dialog
    // through deleteLater(), not at once.
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
        &SelectActionDialog::onOkButtonClicked);
}

void SelectActionDialog::onOkButtonClicked()
{
    QWizard* wizard = nullptr;
    if (m_radioExportData->isChecked()) {
        // The parent is m_parent and not this dialog, which is about to be deleted and would take
        // a child wizard with it.
        wizard = new ExportDataWizard(m_parent);
    } else if (m_radioImportData->isChecked()) {
        wizard = new ImportDataWizard(m_parent);
    } else if (m_radioImportExternalMessages->isChecked()) {
        wizard = new ImportMessagesWizard(m_parent);
    }
    if (wizard) {
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        wizard->show();
    }
}
