#pragma once

#include <QDialog>

namespace Ui {
class SignatureNameDialog;
}

// Asks for the name of a signature; the caller reads it back after acceptance.
class SignatureNameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignatureNameDialog(QWidget* parent);
    ~SignatureNameDialog() override;

    void setSignatureName(const QString& name);
    // Exactly as typed, blanks kept.
    QString signatureName() const;

private:
    Ui::SignatureNameDialog* m_ui;
};
