// The windows the main window opens: address book, block list, data import and export.
#include "share/tools/controls/dialogseam.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/addressbook/blacklistdialog.h"
#include "ui/importexport/selectactiondialog.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QStandardItem>

void MainWindow::connectWindows()
{
    connect(m_ui->blacklistBtn, &QAbstractButton::clicked, this, &MainWindow::showBlackList);
    connect(m_ui->importExportButton, &QAbstractButton::clicked, this, &MainWindow::importExportActionDialog);
    connect(m_ui->addressBookAction, &QAction::triggered, this, &MainWindow::showAddressBookWindow);
    connect(m_ui->addressBookButton, &QAbstractButton::clicked, this, &MainWindow::showAddressBookWindow);
}

// Compose follows whether any account exists; an open address book follows it too.
void MainWindow::setComposeAvailable(bool available)
{
    m_ui->composeButton->setEnabled(available);
    m_ui->updateToolButton->setEnabled(available);
    if (m_addressBookWindow && m_addressBookWindow->isVisible()) {
        m_addressBookWindow->setComposeEnabled(available);
    }
}

void MainWindow::showAddressBookWindow()
{
    if (!m_addressBookWindow) {
        m_addressBookWindow = new AddressBookWindow(this);
        connect(m_addressBookWindow, &QObject::destroyed, this, &MainWindow::onAddressBookDestroyed);
    } else {
        m_addressBookWindow->setComposeEnabled(m_ui->composeButton->isEnabled());
    }
    m_addressBookWindow->show();
    m_addressBookWindow->activateWindow();
}

void MainWindow::onAddressBookDestroyed()
{
    m_addressBookWindow = nullptr;
}

void MainWindow::importExportActionDialog()
{
    auto* dialog = new SelectActionDialog(this);
    dialog->show();
}

void MainWindow::showBlackList()
{
    BlackListDialog dialog(nullptr);
    connect(&dialog, &BlackListDialog::spamUpdated, this, &MainWindow::processSpamUpdated);
    DialogSeam::exec(&dialog);
}

// A block-list change may have moved received mail between Inbox and Spam.
void MainWindow::processSpamUpdated()
{
    bool ok = false;
    const QList<Profile> accounts = Manager::instance()->activeProfilesList(&ok);
    if (!ok) {
        return;
    }
    for (const Profile& account : accounts) {
        QStandardItem* accountRow = profileItem(account.id());
        QStandardItem* spam = folderItem(accountRow, StandartFolderSpam, true);
        QStandardItem* inbox = folderItem(accountRow, StandartFolderInbox, true);
        if (spam && inbox) {
            updateUnreadEmailsCount(accountRow, spam);
            updateUnreadEmailsCount(accountRow, inbox);
        }
    }
    selectMailbox();
}
