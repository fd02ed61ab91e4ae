#pragma once

#include <QDialog>

class QComboBox;

// Lets the user pick one custom folder of one account; the folders are read at construction.
class SelectCustomFolderDialog : public QDialog
{
    Q_OBJECT

public:
    SelectCustomFolderDialog(int profileId, QWidget* parent);

    // 0 when the account has no custom folder (OK is accepted all the same).
    int selectedFolderId() const;

private:
    int m_profileId;
    QComboBox* m_foldersComboBox;
};
