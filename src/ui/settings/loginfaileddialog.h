#pragma once

#include <QDialog>
#include <QList>

class QLabel;

// Asked when a server refuses an account's login: retry, store a new password, or leave it.
// At most one per account is open at a time (isDialogOpenFor).
class LoginFailedDialog : public QDialog
{
    Q_OBJECT

public:
    LoginFailedDialog(int profileId, QWidget* parent = nullptr);
    ~LoginFailedDialog() override;

    static bool isDialogOpenFor(int profileId);
    void setEmailLabel();

private slots:
    void readNewPassword();

private:
    int m_profileId;
    QLabel* m_messageLabel;

    // GUI thread only.
    static QList<int> m_openLoginFailedDialogList;
};
