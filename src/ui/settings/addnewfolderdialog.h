#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Asks for the name of a custom folder, new or renamed. Only names that start with a word
// character and go on with word characters or blanks can be typed, the standard folders'
// names are refused, and the name comes back simplified. The caller checks the account's
// other folders and stores the folder.
class AddNewFolderDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddNewFolderDialog(QWidget* parent);

    // Rename mode: the current name, selected; OK waits for an edit.
    void setName(const QString& name);
    QString getName() const { return m_name; }

private slots:
    void readNameFromUi();
    void activateOkButton();

private:
    QString m_name;
    QLineEdit* m_lineEdit;
    QPushButton* m_okBtn;
    QPushButton* m_cancelBtn;
};
