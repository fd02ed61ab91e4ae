/*
 * Wraps a one-line name field: the caller may fill it before running the dialog and reads it while
 * the dialog object still exists.
 */
#include "ui/signatures/signaturenamedialog.h"

#include "ui_signaturenamedialog.h"

SignatureNameDialog::SignatureNameDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::SignatureNameDialog)
{
    m_ui->setupUi(this);
}

SignatureNameDialog::~SignatureNameDialog()
{
    delete m_ui;
}

void SignatureNameDialog::setSignatureName(const QString& name)
{
    m_ui->lineEditName->setText(name);
}

QString SignatureNameDialog::signatureName() const
{
    return m_ui->lineEditName->text();
}
