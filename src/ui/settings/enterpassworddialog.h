#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for an account's new login password; OK only while something is typed.
class EnterPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EnterPasswordDialog(QWidget* parent = nullptr);

    void setEmail(const QString& email);
    QString password() const;

private slots:
    void setOkButtonStatus();

private:
    QLabel* m_label;
    QLineEdit* m_passwordLineEdit;
    QPushButton* m_okButton;
};
