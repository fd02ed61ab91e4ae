#pragma once

#include <QDialog>

class QCheckBox;

// The question before a custom folder that still holds messages is deleted: Yes or No, and
// whether its messages go to Trash (ticked) or back to their standard folders.
class DeleteCustomFolderDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DeleteCustomFolderDialog(QWidget* parent = nullptr);

    bool deleteItemsInside() const;

private:
    QCheckBox* m_checkBox;
};
