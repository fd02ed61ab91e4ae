// The file attachments of the previewed message: listing, opening and saving them.
#include "database/attachment.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/common.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QMenu>
#include <QStandardItemModel>

namespace {
const char kResourceIconAttachment[] = ":/res/images/attachment.png";
} // namespace

void MainWindow::connectAttachments()
{
    QTreeView* tree = m_ui->attachmentsTreeView;
    // Qt emits this signal only while the tree's context menu policy is CustomContextMenu.
    connect(tree, &QWidget::customContextMenuRequested, this, &MainWindow::contextMenuOfAttachmentsTree);
    connect(tree, &QTreeView::doubleClicked, this, &MainWindow::openAttachmentWithDefaultProgram);
    connect(tree->header(), &QHeaderView::sectionClicked, this, &MainWindow::toggleAttachmentsTreeVisibility);
}

void MainWindow::fillAttachmentsTree(const QList<Attachment>& attachments)
{
    // Removes the rows only; the model's clear() would take the header labels too.
    m_attachmentsModel->removeRows(0, m_attachmentsModel->rowCount());
    m_ui->attachmentsTreeView->setVisible(!attachments.isEmpty());
    for (const Attachment& attachment : attachments) {
        addAttachmentToTree(attachment);
    }
}

void MainWindow::addAttachmentToTree(const Attachment& attachment)
{
    auto* item = new QStandardItem(attachmentRowText(attachment));
    // An editable item would open an editor on the double click that is meant to open the
    // attachment.
    item->setEditable(false);
    item->setIcon(QIcon(QLatin1String(kResourceIconAttachment)));
    // The id ties the row to its stored attachment; the row's text is for display only.
    item->setData(attachment.id(), AttachmentIdRole);
    m_attachmentsModel->appendRow(item);
}

void MainWindow::contextMenuOfAttachmentsTree(const QPoint& pos)
{
    const QModelIndex index = m_ui->attachmentsTreeView->indexAt(pos);
    // A click below the last row gives an invalid index, and no menu is shown.
    if (!index.isValid() || !m_attachmentsModel->itemFromIndex(index)) {
        return;
    }
    const QModelIndexList selected = m_ui->attachmentsTreeView->selectionModel()->selectedRows(0);
    QMenu menu(this);
    // Stays null unless exactly one row is selected. A dismissed menu returns null as well, so
    // chosen is tested first, or null would equal null and open the attachment.
    QAction* open = nullptr;
    if (selected.size() == 1) {
        open = menu.addAction(tr("Open"));
        QFont font = open->font();
        font.setBold(true);
        open->setFont(font);
    }
    QAction* save = menu.addAction(tr("Save..."));
    // For a scroll area the position is in the viewport's coordinates, so it is mapped from there
    // and not from the tree.
    const QAction* chosen = menu.exec(m_ui->attachmentsTreeView->viewport()->mapToGlobal(pos));
    if (chosen && chosen == open) {
        openAttachmentWithDefaultProgram(index);
    } else if (chosen && chosen == save) {
        // With no row or one selected, the row under the pointer is saved; from two on, all the
        // selected rows are.
        if (selected.size() < 2) {
            showSaveAttachmentDialog(m_attachmentsModel, index);
        } else {
            showSaveAttachmentsDialog(m_attachmentsModel, selected);
        }
    }
}

// Serves both the double click and the menu's Open; an index without an item is ignored.
void MainWindow::openAttachmentWithDefaultProgram(const QModelIndex& index)
{
    QStandardItem* item = m_attachmentsModel->itemFromIndex(index);
    if (!item) {
        return;
    }
    openAttachmentOrSay(this, item);
}

// A click on the pane's header changes nothing.
void MainWindow::toggleAttachmentsTreeVisibility(int logicalIndex)
{
    Q_UNUSED(logicalIndex)
}
