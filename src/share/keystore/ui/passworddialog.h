#pragma once

#include <QDialog>

class Ui_PasswordDialog;

// Asks the password of the keystore's server copy, or a new one when the user
// forgot it or wants to change it.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QString password() const;
    QString newPassword() const { return m_newPassword; }
    bool isForgotPassword() const;
    bool isChangePassword() const;
    void setForgotPasswordEnabled(bool enabled) const;
    void setChangePasswordEnabled(bool enabled) const;

private slots:
    void processUserChoice();
    void onForgotPasswordChecked(bool checked);
    void onChangePasswordClicked(bool checked);

private:
    bool refuseEmptyPassword(const QString& password);

    Ui_PasswordDialog* m_ui;
    QString m_newPassword;
};
