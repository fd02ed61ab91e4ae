#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the application password: in set mode the user chooses a new one (or none),
// in enter mode the user types the one in use, checked against the password checker.
class AppPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AppPasswordDialog(bool setMode, QWidget* parent = nullptr);

    QString password() const;
    bool isSavePassword() const;
    void hideSavePassword();
    // True: the stored data predates the current password scheme, so set mode does not
    // compare the new password with the one in use.
    void setDbVersion(bool beforeHipaa);

private slots:
    void processPassword();
    void checkPassword();
    void processPasswordChanged(const QString& text);

private:
    void showBox(int icon, const QString& text);

    QLabel* m_titleLabel;
    QLineEdit* m_passwordLineEdit;
    // Set mode only: the password typed a second time, so that a typo cannot lock the data away.
    QLineEdit* m_confirmLineEdit = nullptr;
    QCheckBox* m_savePasswordCheckBox;
    QPushButton* m_okBtn;
    QPushButton* m_cancelBtn;
    bool m_dbVersionBeforeHipaa = false;
};
