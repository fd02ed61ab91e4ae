#pragma once

#include "database/connectionsettings.h"

#include <QWizardPage>

class QLabel;

// The server settings as the import will use them; the password is not shown.
class PreviewSettingsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit PreviewSettingsPage(QWidget* parent = nullptr);

    void setConnectionSettings(const ConnectionSettings& settings);
    int nextId() const override { return 4; }

private:
    QLabel* m_labelServerValue;
    QLabel* m_labelPortValue;
    QLabel* m_labelSecurityValue;
    QLabel* m_labelUsernameValue;
};
