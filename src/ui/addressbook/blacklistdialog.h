#pragma once

#include "database/spamaddress.h"

#include <QDialog>
#include <QStringList>

class QPushButton;
class QTreeWidget;

// The block list: senders whose incoming mail is filed as spam. Every change is stored at once;
// on request the messages already stored from those senders are moved into Spam or out of it.
class BlackListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BlackListDialog(QWidget* parent);

signals:
    // Stored messages were moved into Spam or out of it.
    void spamUpdated();

private slots:
    void selectAllAddresses();
    void clearAllAddresses();
    void addSpamAddress();
    void removeSpamAddresses();

private:
    void loadSpamAddresses();

    QTreeWidget* m_spamAddressTreeWidget;
    QPushButton* m_selectAllBtn;
    QPushButton* m_clearAllBtn;
    QPushButton* m_addAddressBtn;
    QPushButton* m_removeAddressBtn;
};

// Rows of a block-list tree: the address in column 0 (record id under Qt::UserRole), a check box
// in column 1.
void addAddress(QTreeWidget* tree, const SpamAddress& address, Qt::CheckState state);
void selectAllItems(QTreeWidget* tree);
void clearAllItems(QTreeWidget* tree);
QStringList checkedAddresses(QTreeWidget* tree);
