#pragma once

#include <QDialog>

// The welcome prompt of the first start: accepted when the user chooses to import contacts.
class ImportContactsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportContactsDialog(QWidget* parent = nullptr);
};
