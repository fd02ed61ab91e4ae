#pragma once

#include <QWidget>

class QLabel;

// The right-hand page shown for an account row of the tree, or when there is no account.
class AccountStartPage : public QWidget
{
    Q_OBJECT

public:
    explicit AccountStartPage(QWidget* parent = nullptr);

    void updatePage(int profileId);
    QString title() const;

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

private:
    QLabel* m_titleLabel;
};
