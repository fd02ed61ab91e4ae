// The compose window's attachments pane: the files chosen, dropped or carried over from a
// stored message, opened, added and removed from the pane.
#include "ui/compose/sendmailform.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/compose/ui_sendmailform.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QStandardItemModel>
#include <QUrl>

static Log::Logger l("SendMailForm");

namespace {

const char kResourcePrefixOfImages[] = ":/res/images/";
const char kResourceIconAttachment[] = "attachment.png";

// Starts at 1 because an action without data reads as 0, which processAttachmentsMenuAction()
// ignores.
enum AttachmentsMenuEntry : int { OpenEntry = 1, AddEntry = 2, DeleteEntry = 3 };

} // namespace

// The pane starts hidden, and showHideAttachmentsTree() reveals it once it has a row. Without the
// custom menu policy the view would not emit the signal that opens the context menu.
void SendMailForm::initAttachmentsTree()
{
    m_attachmentsModel = new QStandardItemModel(this);
    m_ui->treeViewAttachments->setModel(m_attachmentsModel);
    m_attachmentsModel->setHorizontalHeaderLabels({ tr("Attachments") });
    m_ui->treeViewAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui->treeViewAttachments->hide();
}

QString SendMailForm::getFileNameFromPath(const QString& path)
{
    // A path that ends in a slash gives an empty name.
    return QFileInfo(path).fileName();
}

void SendMailForm::addAttachmentsToTree()
{
    attachFiles(DialogSeam::getOpenFileNames(this, tr("Select Files"), QString(), tr("All Files (*.*)")));
}

// One unreadable file does not stop the rest: failures are collected and told in a single message
// at the end. Of three paths with one unreadable, two become rows and the singular text names the
// third.
void SendMailForm::attachFiles(const QStringList& paths)
{
    QStringList unread;
    // Each file is read (and encrypted) now, which may take a while for a large one.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& path : paths) {
        if (!addAttachmentToTree(getFileNameFromPath(path), path, false, 0)) {
            unread << OutsideText::shown(getFileNameFromPath(path));
        }
    }
    // Override cursors stack, so each set needs its restore. It comes before the message box,
    // which would otherwise show under the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (unread.isEmpty()) {
        return;
    }
    const QString text = unread.size() == 1
        ? tr("The file \"%1\" could not be attached: it could not be read.").arg(unread.first())
        : tr("These files could not be attached, they could not be read:\n%1").arg(unread.join(QLatin1Char('\n')));
    DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(), text,
        tr("Check that the file is there and that you may read it."), QMessageBox::Ok, QMessageBox::Ok);
}

// The shared way into the pane for new and stored files. The copy is made before anything else, so
// a failed read leaves the pane, the modified mark and the draft button as they were.
bool SendMailForm::addAttachmentToTree(const QString& name, const QString& path, bool isStored, int attachmentId)
{
    // Read when attached: a later change or deletion of the original costs the letter nothing.
    QString copy;
    if (!isStored) {
        copy = m_attachedCopies.add(path);
        if (copy.isEmpty()) {
            return false;
        }
    }
    // A forwarded attachment's name is the sender's: its real extension shows.
    auto* item = new QStandardItem(
        QIcon(QLatin1String(kResourcePrefixOfImages) + QLatin1String(kResourceIconAttachment)),
        OutsideText::shown(name));
    // The row's text has passed through OutsideText::shown(), so the unaltered name is kept in its
    // own role.
    item->setData(name, AttachmentNameRole);
    // A new file's row carries no id at all; the 0 that attachFiles() passes is dropped here.
    if (isStored) {
        item->setData(attachmentId, AttachmentIdRole);
    }
    item->setData(path, AttachmentPathRole);
    item->setData(isStored, AttachmentStoredRole);
    // Only new files have a copy. A stored row lacks this role and is known by its path and id.
    if (!copy.isEmpty()) {
        item->setData(copy, AttachmentCopyRole);
    }
    // The model owns the item from here on and deletes it with its row.
    m_attachmentsModel->appendRow(item);
    // Runs for stored rows too, so carrying over a stored attachment also marks the window
    // modified and enables saving as a draft.
    setWindowModified(true);
    m_ui->saveToDraftButton->setEnabled(true);
    showHideAttachmentsTree();
    return true;
}

bool SendMailForm::addStoredAttachmentToTree(const Attachment& attachment)
{
    const QString path = getAttachmentAbsolutePath(attachment.relativeFilePath());
    // Its file gone (a draft kept at an end after the file could not be read): left off the list,
    // so that storing the message again drops its row.
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    return addAttachmentToTree(attachment.name(), path, true, attachment.id());
}

void SendMailForm::tellMissingAttachments(int emailId, const QStringList& names)
{
    if (names.isEmpty()) {
        return;
    }
    l.warn(this) << "Attachments without their files left out of message" << emailId << names;
    // Once the window shows: its opener fills it first.
    QMetaObject::invokeMethod(
        this,
        [this, names] {
            DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
                tr("The file of %1 is missing, so the message is shown without it.").arg(attachmentNames(names)),
                QMessageBox::Ok, QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

// For empty space the index is invalid and the menu offers only adding. Bold marks Open as the
// default, the same action a double click runs. The window is the menu's parent, but the caller
// deletes the menu after use, or menus would pile up until the window closes.
QMenu* SendMailForm::createAttachmentsMenu(const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    if (index.isValid()) {
        QAction* open = menu->addAction(tr("Open"));
        open->setData(OpenEntry);
        QFont bold = open->font();
        bold.setBold(true);
        open->setFont(bold);
    }
    menu->addAction(tr("Add Attachment"))->setData(AddEntry);
    if (index.isValid()) {
        menu->addAction(tr("Delete Attachment"))->setData(DeleteEntry);
    }
    return menu;
}

void SendMailForm::processAttachmentsMenuAction(QAction* action, const QModelIndex& index)
{
    // The menu was dismissed without a choice.
    if (!action) {
        return;
    }
    switch (action->data().toInt()) {
    case OpenEntry:
        openAttachmentWithDefaultProgram(index);
        break;
    case AddEntry:
        addAttachmentsToTree();
        break;
    case DeleteEntry:
        deleteAttachmentFromTree(index);
        break;
    default:
        break;
    }
}

void SendMailForm::contextMenuOfAttachmentsTree(const QPoint& pos)
{
    // A persistent index: the menu's loop may change the rows before the choice is acted on.
    const QPersistentModelIndex index = m_ui->treeViewAttachments->indexAt(pos);
    // exec() runs its own event loop, in which the window may be destroyed and its child menu with
    // it. The guarded pointer is then null, and the method returns without touching any member.
    QPointer<QMenu> menu = createAttachmentsMenu(index);
    QAction* chosen = menu->exec(m_ui->treeViewAttachments->mapToGlobal(pos));
    if (!menu) {
        return;
    }
    processAttachmentsMenuAction(chosen, index);
    delete menu;
}

void SendMailForm::openAttachmentWithDefaultProgram(const QModelIndex& index)
{
    // Gives null for an invalid index, which is also what the persistent index becomes when its
    // row was removed while the menu was open.
    QStandardItem* item = m_attachmentsModel->itemFromIndex(index);
    if (!item) {
        return;
    }
    // A stored attachment is opened through its item, whereas a new file is opened from the path
    // it was chosen at, not from the window's copy.
    if (item->data(AttachmentStoredRole).toBool()) {
        openAttachmentOrSay(this, item);
        return;
    }
    openFileOrSay(this, item->data(AttachmentPathRole).toString());
}

void SendMailForm::deleteAttachmentFromTree(const QModelIndex& index)
{
    if (index.isValid()) {
        if (const QStandardItem* item = m_attachmentsModel->itemFromIndex(index)) {
            // Must precede removeRow(), which deletes the item that holds the copy's path. For a
            // stored row the role is unset and the path passed is empty.
            m_attachedCopies.remove(item->data(AttachmentCopyRole).toString());
        }
        m_attachmentsModel->removeRow(index.row());
    }
    showHideAttachmentsTree();
}

void SendMailForm::showHideAttachmentsTree()
{
    // Follows the row count, so it has to be called after each change to the rows, as adding and
    // deleting do.
    m_ui->treeViewAttachments->setVisible(m_attachmentsModel->rowCount() > 0);
}
