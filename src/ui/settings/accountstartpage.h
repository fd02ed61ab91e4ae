#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QToolButton;

// The right-hand page shown for an account row of the tree, or when there is no account:
// the account's common actions as large buttons. The page acts on nothing itself; every
// button asks the main window through a signal.
class AccountStartPage : public QWidget
{
    Q_OBJECT

public:
    explicit AccountStartPage(QWidget* parent = nullptr);

    QString title() const;
    int profileId() const { return m_profileId; }

public slots:
    void updatePage(int profileId);

signals:
    void viewMessagesRequested(int profileId);
    void composeRequested(int profileId);
    void editAccountRequested(int profileId);
    void removeAccountRequested(int profileId);
    void addBrevantAccountRequested();
    void addExternalAccountRequested();
    void createFolderRequested(int profileId);
    void renameFolderRequested(int profileId, int customFolderId);
    void deleteFolderRequested(int profileId, int customFolderId);

private slots:
    void slotViewMessagesButtonClicked();
    void slotComposeButtonClicked();
    void slotEditAccountButtonClicked();
    void slotAddBrevantAccountButtonClicked();
    void slotAddExternalAccountButtonClicked();
    void slotRemoveAccountButtonClicked();
    void slotCreateFolderButtonClicked();
    void slotRenameFolderButtonClicked();
    void slotDeleteFolderButtonClicked();

private:
    QLabel* sectionLabel(const QString& name, const QString& text);
    QToolButton* actionButton(const QString& name, const QString& text, const QString& icon);
    void updateUi();
    // The custom folder the user picks for the account, 0 when none was picked.
    int pickCustomFolder() const;

    int m_profileId = 0;
    QLabel* m_labelAccountTitle = nullptr;
    QGroupBox* m_groupBoxWrapper = nullptr;
    QToolButton* m_buttonEditAccount = nullptr;
    QToolButton* m_buttonRemoveAccount = nullptr;
    QToolButton* m_buttonRenameFolder = nullptr;
    QToolButton* m_buttonDeleteFolder = nullptr;
};
