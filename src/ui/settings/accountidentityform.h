#pragma once

#include "database/profile.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

// An account's display name, the holder's names, the address and the password. The settings
// dialog fills it from a stored account; the external-account wizard starts from an empty one.
class AccountIdentityForm : public QWidget
{
    Q_OBJECT

public:
    explicit AccountIdentityForm(QWidget* parent = nullptr);

    void fillUi();
    void readFromUi(Profile* profile);
    bool validateFilledData();
    bool isConfigureAutomatically() const;
    QString email() const;
    QString password() const;
    // The address before its first "@" and after it; the whole text when it has none.
    QString username() const;
    QString domain() const;

signals:
    void inputDataChanged(int profileId, int widgetId);
    void autoConfigureStateChanged(int state);

public slots:
    void setChangedStatus();
    bool validateEmail();
    void fillUiByProfile(const Profile& profile);
    void onShowPassword(int state);

private:
    void setupUi();

    Profile m_profile;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_firstNameEdit = nullptr;
    QLineEdit* m_lastNameEdit = nullptr;
    QLineEdit* m_emailEdit = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_passwordLineEdit = nullptr;
    QCheckBox* m_showPasswordCheckBox = nullptr;
    QCheckBox* m_autoConfigureCheckBox = nullptr;
};
