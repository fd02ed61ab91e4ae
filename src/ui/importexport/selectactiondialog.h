#pragma once

#include <QDialog>

class QRadioButton;

// Chooses one of the three data operations; OK opens its wizard as a window of its own
// (parent: the window that opened this dialog), which deletes itself when closed.
class SelectActionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectActionDialog(QWidget* parent);

private slots:
    void onOkButtonClicked();

private:
    QWidget* m_parent;
    QRadioButton* m_radioExportData;
    QRadioButton* m_radioImportData;
    QRadioButton* m_radioImportExternalMessages;
};
