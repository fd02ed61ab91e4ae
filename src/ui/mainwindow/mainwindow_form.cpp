// The form completed in code: initial visibility, styles, fonts, the tool-bar tabs and
// the message buttons of the shown folder.
#include "ui/common/common.h"
#include "ui/common/utilswidgets.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QKeySequence>
#include <QStandardItemModel>

void MainWindow::initUiElements()
{
    m_ui->mainToolBar->hide();
    m_ui->menuBar->hide();
    m_ui->widget->hide();
    m_ui->composeButton->setEnabled(false);
    m_ui->updateToolButton->setEnabled(false);
    applyWindowsStyleForButtons();
    m_ui->accountStartPageWrapper->show();
    m_ui->splitter_rightPanel->hide();
    m_ui->toolbarWidget->hide();
    m_ui->splitterLeftRightPanels->setStretchFactor(0, 0);
    m_ui->splitterLeftRightPanels->setStretchFactor(1, 2);
    // The remote-content banner wraps its text: in one line it widened the preview, and the
    // splitter then kept the wider preview for every message after.
    m_ui->blockedContentLabel->setWordWrap(true);
    setFontSizeForButtons();
}

void MainWindow::applyWindowsStyleForButtons()
{
    for (QWidget* button : { static_cast<QWidget*>(m_ui->composeButton), static_cast<QWidget*>(m_ui->appSettingsButton),
             static_cast<QWidget*>(m_ui->replyButton), static_cast<QWidget*>(m_ui->replyAllButton),
             static_cast<QWidget*>(m_ui->forwardButton), static_cast<QWidget*>(m_ui->printButton2) }) {
        applyWindowsStyleForButton(button);
    }
    applyWindowsStyleForButtonWithMenu(m_ui->updateToolButton);
}

void MainWindow::setFontSizeForButtons()
{
    for (QWidget* button : { m_ui->composeButton, m_ui->updateToolButton, m_ui->appSettingsButton,
             m_ui->addressBookButton, m_ui->inviteBtn, m_ui->blacklistBtn, m_ui->settingsButton,
             m_ui->importExportButton, m_ui->replyButton, m_ui->replyAllButton, m_ui->forwardButton,
             m_ui->printButton2 }) {
        setFontSizeForWidget(button, FontSize13);
    }
}

void MainWindow::initToolBar()
{
    // Close to the tab's frame, but never closer than the buttons' own size: the tab widget's
    // fixed height follows its pages, and a page smaller than its buttons cut their texts in half.
    for (QBoxLayout* page : { m_ui->horizontalLayout_5, m_ui->horizontalLayout_7 }) {
        page->setContentsMargins(2, 1, 2, 1);
    }
    m_ui->tabWidgetToolBar->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: left; }"));
    applyWindowsStyleForButton(m_ui->tabHome);
    applyWindowsStyleForButton(m_ui->tabAccounts);
    applyWindowsStyleForButton(m_ui->tabSendReport);
    m_currentTabIndex = m_ui->tabWidgetToolBar->currentIndex();
}

void MainWindow::setToolTipsForHotkeys()
{
    m_ui->tabWidgetToolBar->setTabToolTip(2, toolTipWithKeys(tr("Help"), QKeySequence(Qt::Key_F1)));
    m_ui->composeButton->setToolTip(toolTipWithKeys(tr("Compose new message"), QKeySequence(Qt::CTRL | Qt::Key_N)));
    m_ui->updateToolButton->setToolTip(toolTipWithKeys(tr("Update all"), QKeySequence(Qt::CTRL | Qt::Key_U)));
    m_ui->tabWidgetToolBar->setTabToolTip(3, toolTipWithKeys(tr("Send Report"), QKeySequence(Qt::CTRL | Qt::Key_R)));
}

// The Help and Send Report tabs act as buttons: the last Home or Accounts tab stays selected.
void MainWindow::slotCurrentTabChanged(int index)
{
    if (index == 2 || index == 3) {
        m_ui->tabWidgetToolBar->setCurrentIndex(m_currentTabIndex);
        if (index == 2) {
            showHelp();
        } else {
            onSendReportBtnClicked();
        }
        return;
    }
    m_currentTabIndex = index;
}

void MainWindow::setupUi()
{
    const QStandardItem* item = m_accountsTreeModel->itemFromIndex(m_ui->accountsTreeView->currentIndex());
    if (!item || item->data(TreeItemKindRole).toInt() != FolderTreeItem) {
        return;
    }
    const QIcon trashIcon(QStringLiteral(":/res/images/delete.png"));
    if (item->data(TreeFolderTypeRole).toInt() != StandartFolderType) {
        m_ui->deleteButton->setToolTip(tr("Move to Trash"));
        m_ui->deleteButton->setIcon(trashIcon);
        m_ui->deletePermanentlyButton->hide();
        return;
    }
    const int folderId = item->data(TreeItemIdRole).toInt();
    const bool spamFolder = folderId == 5;
    const bool trashFolder = folderId == 6;
    m_ui->spamButton->setVisible(folderId < 2 || folderId > 4);
    m_ui->spamButton->setToolTip(spamFolder ? tr("Not Spam") : tr("Move to Spam"));
    m_ui->deleteButton->setToolTip(trashFolder ? tr("Restore") : tr("Move to Trash"));
    m_ui->deleteButton->setIcon(trashFolder ? QIcon(QStringLiteral(":/res/images/undelete.png")) : trashIcon);
    m_ui->deletePermanentlyButton->setVisible(trashFolder);
}
