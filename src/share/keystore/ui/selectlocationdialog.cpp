/*
 * Builds the dialog from its generated form, ties OK and Cancel to accept and reject, and reads
 * the choice from the radio button; the form object has no parent, so the destructor deletes it.
 */
#include "selectlocationdialog.h"

#include "ui_selectlocationdialog.h"

#include <QPushButton>

SelectLocationDialog::SelectLocationDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_SelectLocationDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
}

SelectLocationDialog::~SelectLocationDialog()
{
    delete m_ui;
}

bool SelectLocationDialog::useCloud() const
{
    return m_ui->cloudRadioButton->isChecked();
}
