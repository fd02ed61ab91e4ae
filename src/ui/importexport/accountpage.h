#pragma once

#include <QList>
#include <QWizardPage>

class QComboBox;
class QLabel;

// Picks the account to export from or to import into: one entry per account (its address,
// its id as data), those of `types` only when given. With `refillOnEntry` the list is read
// again each time the page is entered and the page is complete only with an account.
class AccountPage : public QWizardPage
{
    Q_OBJECT
public:
    AccountPage(const QString& title, const QString& subTitle, const QList<int>& types, bool refillOnEntry,
        QWidget* parent = nullptr);

    int currentProfileId() const;
    // Shown on the page while it lists no account: which accounts would be listed, and why
    // Next is off.
    void setNoAccountText(const QString& text);
    void initializePage() override;
    bool isComplete() const override;

signals:
    void currentAccountChanged(int profileId);

private slots:
    void onCurrentIndexChanged();

private:
    void fillAccounts();

    QComboBox* m_comboBox;
    QLabel* m_noAccountLabel;
    QList<int> m_types;
    bool m_refillOnEntry;
};
